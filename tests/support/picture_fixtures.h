#pragma once
// Pictures a hostile member could post, made in the test itself: text chunks that inflate, JPEG scans
// repeated, a compressed SVG that inflates far past its file.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace vl::test {

// One PNG chunk with its CRC, as a reader checks it.
inline QByteArray pngChunk(const char* type, const QByteArray& data) {
    QByteArray chunk(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), chunk.data());
    chunk.append(type, 4);
    chunk.append(data);
    const uLong crc =
        crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(chunk.constData() + 4), uInt(chunk.size() - 4));
    QByteArray tail(4, '\0');
    qToBigEndian<quint32>(quint32(crc), tail.data());
    return chunk + tail;
}

// `size` bytes of one letter, compressed in the zlib format (as PNG text chunks hold them).
inline QByteArray zlibOfRepeated(qint64 size, char letter = 'a') {
    z_stream stream{};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    const QByteArray block(1 << 20, letter);
    QByteArray out;
    std::vector<Bytef> buffer(1 << 16);
    qint64 left = size;
    int flush = Z_NO_FLUSH;
    do {
        const auto now = uInt(std::min<qint64>(left, block.size()));
        left -= now;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.constData()));
        stream.avail_in = now;
        do {
            stream.next_out = buffer.data();
            stream.avail_out = uInt(buffer.size());
            deflate(&stream, flush);
            out.append(reinterpret_cast<const char*>(buffer.data()), qsizetype(buffer.size() - stream.avail_out));
        } while (stream.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&stream);
    return out;
}

// A text chunk of each kind, the compressed ones inflating to `size` bytes.
inline QByteArray pngTextChunk(const char* type, qint64 size) {
    const QByteArray kind(type);
    if (kind == "tEXt")
        return pngChunk("tEXt", QByteArray("Comment") + '\0' + QByteArray(int(size), 'a'));
    if (kind == "zTXt")
        return pngChunk("zTXt", QByteArray("Comment") + '\0' + '\0' + zlibOfRepeated(size));
    // iTXt: compressed, no language, no translated keyword.
    return pngChunk("iTXt", QByteArray("Comment") + '\0' + '\1' + '\0' + '\0' + '\0' + zlibOfRepeated(size));
}

// A PNG with `before` put after its header chunk and `after` before its end chunk.
inline QByteArray pngWithChunks(const QByteArray& png, const QByteArray& before, const QByteArray& after = {}) {
    const qsizetype headerEnd = 8 + 25;    // the signature and IHDR
    const qsizetype end = png.size() - 12; // IEND
    return png.left(headerEnd) + before + png.mid(headerEnd, end - headerEnd) + after + png.mid(end);
}

// A JPEG made by Qt's writer, progressive or not, with comments when `comment` is given.
inline QByteArray writtenJpeg(const QImage& image, bool progressive, const QString& comment = {}) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    if (!comment.isEmpty())
        writer.setText(QStringLiteral("Description"), comment);
    writer.write(image);
    return bytes;
}

// Where each scan's part of a JPEG from Qt's writer ends (its tables, its header and its data), after where
// the first scan's header starts.
inline std::vector<qsizetype> jpegScanEnds(const QByteArray& jpeg) {
    std::vector<qsizetype> ends;
    const auto byte = [&jpeg](qsizetype at) { return uchar(jpeg[at]); };
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && byte(at) == 0xFF) {
        const uchar marker = byte(at + 1);
        if (marker == 0xD9)
            break;
        const qsizetype length = byte(at + 2) << 8 | byte(at + 3);
        if (marker == 0xDA && ends.empty())
            ends.push_back(at);
        at += 2 + length;
        if (marker == 0xDA) {
            while (at + 1 < jpeg.size() &&
                   !(byte(at) == 0xFF && byte(at + 1) != 0 && !(byte(at + 1) >= 0xD0 && byte(at + 1) <= 0xD7)))
                ++at;
            ends.push_back(at);
        }
    }
    return ends;
}

// A progressive JPEG of `image` whose last scan is repeated until it has `scans` scans (at least as many as
// the writer makes), with `between` before each repeat: a reader reads every one, warning of each repeat.
inline QByteArray jpegOfScans(const QImage& image, int scans, const QByteArray& between = {}) {
    const QByteArray jpeg = writtenJpeg(image, true);
    const std::vector<qsizetype> ends = jpegScanEnds(jpeg);
    const qsizetype lastEnd = ends.back();
    const qsizetype lastStart = ends[ends.size() - 2];
    QByteArray out = jpeg.left(lastEnd);
    const QByteArray last = jpeg.mid(lastStart, lastEnd - lastStart);
    for (int i = int(ends.size()) - 1; i < scans; ++i)
        out += between + last;
    return out + jpeg.mid(lastEnd);
}

// `bytes` compressed as gzip.
inline QByteArray gzipped(const QByteArray& bytes) {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&stream, uLong(bytes.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// A compressed SVG of a red square whose comment makes it `plainSize` bytes once inflated, compressed a block
// at a time (a bomb of a GiB is never held inflated).
inline QByteArray svgzOfSize(qint64 plainSize, int side = 40) {
    const QByteArray length = QByteArray::number(side);
    const QByteArray head = "<svg xmlns='http://www.w3.org/2000/svg' width='" + length + "' height='" + length +
                            "'><rect width='" + length + "' height='" + length + "' fill='red'/><!--";
    const QByteArray tail = "--></svg>";
    const qint64 comment = std::max<qint64>(0, plainSize - head.size() - tail.size());
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out;
    std::vector<Bytef> buffer(1 << 16);
    const auto feed = [&](const QByteArray& piece, int flush) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.constData()));
        stream.avail_in = uInt(piece.size());
        do {
            stream.next_out = buffer.data();
            stream.avail_out = uInt(buffer.size());
            deflate(&stream, flush);
            out.append(reinterpret_cast<const char*>(buffer.data()), qsizetype(buffer.size() - stream.avail_out));
        } while (stream.avail_out == 0);
    };
    feed(head, Z_NO_FLUSH);
    const QByteArray block(1 << 20, ' ');
    for (qint64 left = comment; left > 0; left -= block.size())
        feed(block.left(int(std::min<qint64>(left, block.size()))), Z_NO_FLUSH);
    feed(tail, Z_FINISH);
    deflateEnd(&stream);
    return out;
}

} // namespace vl::test
