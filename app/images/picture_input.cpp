#include "app/images/picture_input.h"

#include <QBuffer>
#include <QByteArrayView>
#include <QImageReader>
#include <QScopeGuard>
#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace vl {

namespace {

const uchar* unsignedBytesOf(const QByteArray& bytes) { return reinterpret_cast<const uchar*>(bytes.constData()); }

// Copies what lies between the parts left out, once the first one is found.
class Pruned {
public:
    explicit Pruned(const QByteArray& source) : source_(source) {}

    void leaveOut(qint64 from, qint64 to) {
        if (!pruned_)
            out_.reserve(source_.size());
        pruned_ = true;
        out_.append(source_.constData() + kept_, from - kept_);
        kept_ = to;
    }

    QByteArray result() && {
        if (!pruned_)
            return source_;
        out_.append(source_.constData() + kept_, source_.size() - kept_);
        return std::move(out_);
    }

private:
    const QByteArray& source_;
    QByteArray out_;
    qint64 kept_ = 0;
    bool pruned_ = false;
};

// A PNG's first bytes.
constexpr QByteArrayView kPngSignature("\x89PNG\r\n\x1A\n", 8);

// Calls `visit(at, end, text)` for each chunk of the PNG of `size` bytes at `data` up to its end chunk (`end`
// past its CRC; `text` for tEXt, zTXt and iTXt); false when a chunk claims more bytes than the PNG holds: a
// reader refuses such a file in the end, but first sets aside what the chunk claims.
template <typename Visit>
bool forEachPngChunk(const uchar* data, qint64 size, Visit&& visit) {
    for (qint64 at = 8; at + 8 <= size;) {
        const quint32 length = qFromBigEndian<quint32>(data + at);
        const qint64 dataEnd = at + 8 + qint64(length);
        if (length > 0x7FFFFFFFu || dataEnd > size)
            return false;
        // A CRC cut short ends the file; a reader reads an end chunk without one.
        const qint64 end = std::min(dataEnd + 4, size);
        const QByteArrayView type(reinterpret_cast<const char*>(data) + at + 4, 4);
        const bool last = type == "IEND";
        visit(at, end, type == "tEXt" || type == "zTXt" || type == "iTXt");
        at = end;
        if (last)
            break;
    }
    return true;
}

// Where the next JPEG marker's code is, as a reader finds it: past any bytes that are no marker (entropy-coded
// data, stuffed zeros, restart markers within a scan) and fill bytes; -1 at the end.
qint64 nextJpegMarker(const uchar* data, qint64 size, qint64 from) {
    for (qint64 at = from; at < size;) {
        const void* found = std::memchr(data + at, 0xFF, size_t(size - at));
        if (found == nullptr)
            return -1;
        at = static_cast<const uchar*>(found) - data + 1;
        while (at < size && data[at] == 0xFF)
            ++at;
        if (at >= size)
            return -1;
        const uchar code = data[at];
        if (code != 0x00 && !(code >= 0xD0 && code <= 0xD7) && code != 0x01)
            return at;
    }
    return -1;
}

} // namespace

std::optional<QByteArray> pngWithoutText(const QByteArray& png) {
    if (!png.startsWith(kPngSignature))
        return png;
    Pruned pruned(png);
    const bool whole = forEachPngChunk(unsignedBytesOf(png), png.size(), [&pruned](qint64 at, qint64 end, bool text) {
        if (text)
            pruned.leaveOut(at, end);
    });
    if (!whole)
        return std::nullopt;
    return std::move(pruned).result();
}

JpegWalk walkJpeg(const QByteArray& jpeg) {
    const uchar* data = unsignedBytesOf(jpeg);
    const qint64 size = jpeg.size();
    if (size < 2 || data[0] != 0xFF || data[1] != 0xD8)
        return {jpeg, 0};
    int scans = 0;
    Pruned pruned(jpeg);
    for (qint64 from = 2, code = nextJpegMarker(data, size, from); code >= 0;) {
        const uchar marker = data[code];
        if (marker == 0xD9 || marker == 0xD8) // the end, or a second start the reader refuses
            break;
        const qint64 at = code + 1;
        if (at + 2 > size)
            break;
        const qint64 length = qint64(data[at]) << 8 | data[at + 1];
        // A length under 2 is read as a segment of no data: the reader goes on right after the length.
        const qint64 end = at + std::max<qint64>(length, 2);
        if (end > size)
            break;
        if (marker == 0xFE) {
            // With its fill bytes, so that what precedes and what follows join as the reader would read them.
            qint64 first = code - 1;
            while (first > from && data[first - 1] == 0xFF)
                --first;
            pruned.leaveOut(first, end);
        } else if (marker == 0xDA) {
            ++scans;
        }
        from = end;
        code = nextJpegMarker(data, size, from);
    }
    return {std::move(pruned).result(), scans};
}

bool isGzip(const QByteArray& bytes) { return bytes.size() >= 2 && uchar(bytes[0]) == 0x1F && uchar(bytes[1]) == 0x8B; }

std::optional<QByteArray> inflateGzip(const QByteArray& gzip, qint64 cap) {
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return std::nullopt;
    const auto end = qScopeGuard([&stream] { inflateEnd(&stream); });
    const auto* in = reinterpret_cast<const Bytef*>(gzip.constData());
    qint64 unread = gzip.size();
    QByteArray out;
    constexpr qint64 kStep = 256 * 1024;
    for (;;) {
        if (stream.avail_in == 0 && unread > 0) {
            stream.next_in = const_cast<Bytef*>(in);
            stream.avail_in = uInt(std::min<qint64>(unread, UINT_MAX));
            in += stream.avail_in;
            unread -= stream.avail_in;
        }
        // One byte past the cap tells a stream that goes on from one that ends there.
        const qint64 room = std::min(kStep, cap + 1 - out.size());
        if (room <= 0)
            return std::nullopt;
        const qint64 had = out.size();
        out.resize(had + room);
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + had);
        stream.avail_out = uInt(room);
        const int status = inflate(&stream, Z_NO_FLUSH);
        out.resize(out.size() - stream.avail_out);
        if (status == Z_STREAM_END)
            return out.size() <= cap ? std::optional(std::move(out)) : std::nullopt;
        if (status != Z_OK) // damaged, or cut short (no progress left to make)
            return std::nullopt;
    }
}

QByteArray pictureFormat(const QByteArray& bytes) {
    QBuffer input;
    input.setData(bytes);
    if (!input.open(QIODevice::ReadOnly))
        return {};
    return QImageReader::imageFormat(&input).toLower();
}

namespace {

// A picture in an SVG in an SVG, and no deeper.
constexpr int kMaxPictureDepth = 2;

// The distinct PNGs an icon may hold: a real one holds a size or two in a few depths.
constexpr int kMaxIconPngs = 64;

// What one entity reference may expand to, as the XML reader allows by default.
constexpr qint64 kEntityExpansion = 4096;

// What an unknown ancillary chunk is called: a reader skips it without reading it into memory.
constexpr char kSkippedChunk[] = "skIp";

// One picture's pre-checks with the pictures it holds.
struct Checking {
    const PictureBounds& bounds;
    qint64 inflatable; // what inflating may still produce, across every picture held
};

std::optional<ReaderInput> checked(const QByteArray& bytes, QByteArray format, Checking& checking, int depth);

// Walks the PNGs an icon holds (an entry that starts with a PNG's signature goes to the PNG reader, as far
// as its length reaches): false when one claims more than its entry holds, or holds text and `renamed` is
// null. Otherwise the text chunks are renamed in `renamed` to a chunk a reader skips, in place so that no
// entry's offset moves.
bool walkIcon(const QByteArray& icon, QByteArray* renamed) {
    const uchar* data = unsignedBytesOf(icon);
    const qint64 size = icon.size();
    if (size < 6)
        return true;
    QSet<std::pair<qint64, qint64>> seen;
    const int count = qFromLittleEndian<quint16>(data + 4);
    for (int i = 0; i < count && 6 + qint64(i + 1) * 16 <= size; ++i) {
        const uchar* entry = data + 6 + i * 16;
        const qint64 offset = qFromLittleEndian<quint32>(entry + 12);
        if (offset >= size || !QByteArrayView(icon).sliced(offset).startsWith(kPngSignature))
            continue;
        const qint64 held = std::min<qint64>(qFromLittleEndian<quint32>(entry + 8), size - offset);
        if (seen.contains({offset, held}))
            continue;
        if (seen.size() >= kMaxIconPngs)
            return false;
        seen.insert({offset, held});
        bool clean = true;
        const bool whole = forEachPngChunk(data + offset, held, [&](qint64 at, qint64 end, bool text) {
            if (!text)
                return;
            if (renamed == nullptr) {
                clean = false;
                return;
            }
            char* chunk = renamed->data() + offset + at;
            std::memcpy(chunk + 4, kSkippedChunk, 4);
            const qint64 length = end - at - 12;
            if (length < 0) // its CRC cut short: a reader refuses it either way
                return;
            const uLong crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(chunk + 4), uInt(length + 4));
            qToBigEndian<quint32>(quint32(crc), chunk + 8 + length);
        });
        if (!whole || !clean)
            return false;
    }
    return true;
}

// The icon with no text in the PNGs it holds; nothing when one claims more than it holds. Renaming a chunk can
// change what overlapping entries (or a directory that overlaps them) read, so what is handed on is walked
// again as the reader will see it.
std::optional<QByteArray> iconForReader(const QByteArray& icon) {
    QByteArray out = icon;
    if (!walkIcon(icon, &out))
        return std::nullopt;
    if (out.isSharedWith(icon))
        return out;
    if (!walkIcon(out, nullptr))
        return std::nullopt;
    return out;
}

// What an SVG reference becomes: the same, a `data:` picture after its own pre-checks, or a null text when it
// is left out; nothing when the picture it holds is refused. The renderer opens any other address of an
// image as a file of the member's computer (a path, relative to the working folder when not absolute), and
// reads only a `data:` picture in base 64.
std::optional<QString> checkedReference(const QString& value, bool image, Checking& checking, int depth) {
    const QStringView address = QStringView(value).trimmed();
    if (address.startsWith(u'#') && !image) // an element of the same document
        return value;
    if (!address.startsWith(u"data:", Qt::CaseInsensitive))
        return QString();
    const qsizetype comma = address.indexOf(u',');
    const QStringView header = address.sliced(5, comma < 0 ? 0 : comma - 5);
    if (comma < 0 || !header.endsWith(u";base64", Qt::CaseInsensitive))
        return QString();
    const QByteArray picture = QByteArray::fromBase64(address.sliced(comma + 1).toLatin1());
    const QByteArray format = pictureFormat(picture);
    if (format.isEmpty()) // no reader reads it
        return QString();
    if (depth >= kMaxPictureDepth)
        return std::nullopt;
    const std::optional<ReaderInput> input = checked(picture, format, checking, depth + 1);
    if (!input || input->scans > checking.bounds.jpegScans)
        return std::nullopt;
    // Written out again, so that the renderer reads exactly what was checked, however it tells the picture
    // (it finds "base64," in lower case only).
    return QStringLiteral("data:") + header.toString().toLower() + u',' + QString::fromLatin1(input->bytes.toBase64());
}

// The SVG as the renderer reads it (the same XML reader, without namespaces), written out again without
// what could read a file; nothing when it is not well formed, holds a refused picture or grows past the
// bound. The renderer reads up to the end of the root element and ignores what follows.
std::optional<QByteArray> svgForReader(const QByteArray& svg, Checking& checking, int depth) {
    QXmlStreamReader reader(svg);
    reader.setNamespaceProcessing(false);
    reader.setEntityExpansionLimit(int(kEntityExpansion));
    QByteArray out;
    QXmlStreamWriter writer(&out);
    const qint64 cap = checking.bounds.svgBytes;
    int open = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            // Entities declared here expand wherever they are named: bounded by how often that can be.
            if (!reader.entityDeclarations().isEmpty() && svg.count('&') > cap / kEntityExpansion)
                return std::nullopt;
            break;
        case QXmlStreamReader::StartElement: {
            writer.writeStartElement(reader.qualifiedName().toString());
            const bool image = reader.name() == u"image" || reader.name() == u"feImage";
            for (const QXmlStreamAttribute& attribute : reader.attributes()) {
                QString value = attribute.value().toString();
                if (attribute.name() == u"href") { // under any prefix: the renderer reads "xlink:href" and "href"
                    std::optional<QString> kept = checkedReference(value, image, checking, depth);
                    if (!kept)
                        return std::nullopt;
                    if (kept->isNull())
                        continue;
                    value = std::move(*kept);
                }
                writer.writeAttribute(attribute.qualifiedName().toString(), value);
            }
            ++open;
            break;
        }
        case QXmlStreamReader::EndElement:
            writer.writeEndElement();
            if (--open == 0)
                return out.size() <= cap ? std::optional(std::move(out)) : std::nullopt;
            break;
        case QXmlStreamReader::Characters:
            if (open == 0)
                break;
            if (reader.isCDATA())
                writer.writeCDATA(reader.text().toString());
            else
                writer.writeCharacters(reader.text().toString());
            break;
        default: // processing instructions (a style sheet names a file the renderer reads), comments, the DTD
            break;
        }
        if (out.size() > cap)
            return std::nullopt;
    }
    return std::nullopt; // not well formed, or cut short
}

std::optional<ReaderInput> checked(const QByteArray& bytes, QByteArray format, Checking& checking, int depth) {
    if (format == "png") {
        std::optional<QByteArray> handed = pngWithoutText(bytes);
        if (!handed)
            return std::nullopt;
        return ReaderInput{std::move(*handed), format};
    }
    if (format == "jpeg" || format == "jpg") {
        JpegWalk walk = walkJpeg(bytes);
        return ReaderInput{std::move(walk.bytes), format, walk.scans};
    }
    if (format == "ico" || format == "cur") {
        std::optional<QByteArray> handed = iconForReader(bytes);
        if (!handed)
            return std::nullopt;
        return ReaderInput{std::move(*handed), format};
    }
    if (format == "svg" || format == "svgz") {
        QByteArray plain = bytes;
        if (isGzip(bytes)) {
            std::optional<QByteArray> inflated = inflateGzip(bytes, checking.inflatable);
            // The renderer inflates again what inflates to another gzip stream, without a bound.
            if (!inflated || isGzip(*inflated))
                return std::nullopt;
            checking.inflatable -= inflated->size();
            plain = std::move(*inflated);
        }
        std::optional<QByteArray> handed = svgForReader(plain, checking, depth);
        if (!handed)
            return std::nullopt;
        return ReaderInput{std::move(*handed), "svg"};
    }
    return ReaderInput{bytes, format};
}

} // namespace

std::optional<ReaderInput> readerInput(const QByteArray& bytes, const QByteArray& format, const PictureBounds& bounds) {
    Checking checking{bounds, bounds.svgBytes};
    return checked(bytes, format, checking, 0);
}

} // namespace vl
