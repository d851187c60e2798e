#include "app/images/picture_input.h"

#include <QByteArrayView>
#include <QScopeGuard>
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
    static constexpr char kSignature[] = "\x89PNG\r\n\x1A\n";
    if (!png.startsWith(QByteArrayView(kSignature, 8)))
        return png;
    const uchar* data = unsignedBytesOf(png);
    const qint64 size = png.size();
    Pruned pruned(png);
    for (qint64 at = 8; at + 8 <= size;) {
        const quint32 length = qFromBigEndian<quint32>(data + at);
        const qint64 dataEnd = at + 8 + qint64(length);
        if (length > 0x7FFFFFFFu || dataEnd > size)
            return std::nullopt;
        // A CRC cut short ends the file; a reader reads an end chunk without one.
        const qint64 end = std::min(dataEnd + 4, size);
        const QByteArrayView type(png.constData() + at + 4, 4);
        if (type == "tEXt" || type == "zTXt" || type == "iTXt")
            pruned.leaveOut(at, end);
        at = end;
        if (type == "IEND")
            break;
    }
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
        const qint64 end = at + length;
        if (length < 2 || end > size)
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

} // namespace vl
