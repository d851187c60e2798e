#include "app/images/picture_decode.h"

#include "app/images/kept_image.h"
#include "app/images/picture_input.h"

#include <QBuffer>
#include <QImageIOHandler>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

namespace vl {

namespace {

// Within a pixel of rounding.
bool coversSize(QSize have, QSize want) {
    return have.width() + 1 >= want.width() && have.height() + 1 >= want.height();
}

qint64 pixelsOf(QSize size) { return qint64(size.width()) * size.height(); }

// The canvas a reader produces where it is larger than the size it reports: a GIF's logical screen (bytes 6 to
// 9 of its header), which the reader returns whole around a smaller first frame.
QSize canvasOf(const QByteArray& bytes, const QByteArray& format, QSize stored) {
    if (format != "gif" || bytes.size() < 10)
        return stored;
    const auto word = [&bytes](int at) { return int(uchar(bytes[at])) | int(uchar(bytes[at + 1])) << 8; };
    return stored.expandedTo(QSize(word(6), word(8)));
}

QRect centred(QSize part, QSize whole) {
    return QRect(QPoint((whole.width() - part.width()) / 2, (whole.height() - part.height()) / 2), part);
}

DecodedImage decodeWith(const QByteArray& fetched, QByteArray format, QSize box, Qt::AspectRatioMode mode) {
    // What the reader is handed: what the pre-checks of its format leave of the bytes.
    std::optional<ReaderInput> handed = readerInput(fetched, format, {kMaxSvgBytes, kMaxJpegScans});
    if (!handed)
        return {};
    const QByteArray bytes = std::move(handed->bytes);
    format = std::move(handed->format);
    const int scans = handed->scans;
    QBuffer input;
    input.setData(bytes);
    if (!input.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&input, format);
    reader.setAutoTransform(true);
    // The header alone: a reader that cannot tell the size before decoding everything is not trusted with it.
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty())
        return {};
    const QSize canvas = canvasOf(bytes, format, stored);
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    const auto upright = [turned](QSize size) { return turned ? size.transposed() : size; };
    const QSize own = upright(canvas);
    if (pixelsOf(canvas) > kMaxImagePixels || scans > kMaxJpegScans)
        return {QImage(), own};
    const QSize shown = decodedSize(own, box, mode);
    const QSize kept = keptSize(own, box, mode);
    // The reader scales and cuts before it turns the picture upright.
    if (shown != own)
        reader.setScaledSize(upright(shown));
    if (kept != shown)
        reader.setScaledClipRect(centred(upright(kept), upright(shown)));
    QImage image = reader.read();
    if (image.isNull())
        return {QImage(), own};
    // What the reader produced, whatever its header said: past the bound it is refused, larger than asked it is
    // scaled and cut here.
    if (pixelsOf(image.size()) > kMaxImagePixels)
        return {QImage(), own};
    image = withoutText(std::move(image));
    // Four bytes a pixel at most (a 16-bit PNG reads as eight), so that the bounds in bytes hold.
    if (image.depth() > 32)
        image =
            image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (!coversSize(kept, image.size())) {
        const QSize real = shown == own ? image.size() : own;
        const QSize scaled = decodedSize(image.size(), box, mode);
        if (scaled != image.size())
            image = image.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const QSize part = keptSize(image.size(), box, mode);
        if (part != image.size())
            image = image.copy(centred(part, image.size()));
        return {image, real};
    }
    // Within a pixel of rounding, but never past the box.
    if (image.width() > kept.width() || image.height() > kept.height())
        image = image.copy(centred(image.size().boundedTo(kept), image.size()));
    return {image, own};
}

} // namespace

QSize decodedSize(QSize own, QSize box, Qt::AspectRatioMode mode) {
    if (own.isEmpty())
        return own;
    const bool wide = box.width() > 0;
    const bool high = box.height() > 0;
    if (!wide && !high)
        return own;
    const double across = wide ? double(box.width()) / own.width() : 0;
    const double down = high ? double(box.height()) / own.height() : 0;
    double factor = wide ? across : down;
    if (wide && high)
        factor = mode == Qt::KeepAspectRatioByExpanding ? std::max(across, down) : std::min(across, down);
    if (factor >= 1.0)
        return own;
    // A hair under the exact product, so that a side the box gives is not rounded one pixel past it.
    const auto side = [factor](int length) {
        return std::clamp(static_cast<int>(std::ceil(length * factor - 1e-6)), 1, length);
    };
    return {side(own.width()), side(own.height())};
}

QSize keptSize(QSize own, QSize box, Qt::AspectRatioMode mode) {
    const QSize scaled = decodedSize(own, box, mode);
    if (mode != Qt::KeepAspectRatioByExpanding || scaled.isEmpty())
        return scaled;
    return {box.width() > 0 ? std::min(scaled.width(), box.width()) : scaled.width(),
            box.height() > 0 ? std::min(scaled.height(), box.height()) : scaled.height()};
}

DecodedImage decodeImageNow(const QByteArray& bytes, QSize box, Qt::AspectRatioMode mode) {
    // A picture within the pixel bound is read at up to eight bytes a pixel (a 16-bit PNG), past what Qt's
    // readers allocate by default (128 MiB, four bytes a pixel).
    static const bool allocatable = [] {
        QImageReader::setAllocationLimit(int((kMaxImagePixels * 8) >> 20));
        return true;
    }();
    Q_UNUSED(allocatable);
    return decodeWith(bytes, pictureFormat(bytes), box, mode);
}

void loadPictureReaders() {
    for (const QByteArray& format : QImageReader::supportedImageFormats()) {
        QBuffer empty;
        empty.open(QIODevice::ReadOnly);
        QImageReader reader(&empty, format);
        reader.canRead();
    }
}

bool decodesInSlowLane(const QByteArray& bytes) {
    // The raster formats' own first bytes; anything else may be an SVG (or a compressed one), or a format of
    // another plug-in.
    static const QByteArray kStarts[] = {QByteArrayLiteral("\x89PNG\r\n\x1a\n"),
                                         QByteArrayLiteral("\xff\xd8\xff"),
                                         QByteArrayLiteral("GIF87a"),
                                         QByteArrayLiteral("GIF89a"),
                                         QByteArrayLiteral("BM"),
                                         QByteArrayLiteral("\0\0\1\0"),
                                         QByteArrayLiteral("\0\0\2\0"),
                                         QByteArrayLiteral("#define")};
    const auto starts = [&bytes](const QByteArray& start) { return bytes.startsWith(start); };
    if (std::any_of(std::begin(kStarts), std::end(kStarts), starts))
        return false;
    // PBM, PGM and PPM: P1 to P6, then a space.
    const bool netpbm = bytes.size() > 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '6' &&
                        QByteArrayView(" \t\r\n").contains(bytes[2]);
    return !netpbm;
}

// Anything else (SVG, and whatever other plug-in reads the bytes) goes to the slow lane.
bool isRasterPictureFormat(const QByteArray& format) {
    static const QByteArray kRaster[] = {"png", "jpeg", "jpg", "gif", "bmp", "ico", "cur", "ppm", "pgm", "pbm", "xbm"};
    return format.isEmpty() || std::find(std::begin(kRaster), std::end(kRaster), format) != std::end(kRaster);
}

} // namespace vl
