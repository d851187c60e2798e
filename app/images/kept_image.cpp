#include "app/images/kept_image.h"

#include <QColorSpace>

#include <algorithm>
#include <cstring>

namespace vl {

qint64 keptBytes(const QImage& image) {
    qint64 bytes = image.sizeInBytes();
    for (const QString& key : image.textKeys())
        bytes += (qint64(key.size()) + image.text(key).size()) * qint64(sizeof(QChar));
    return bytes;
}

qint64 keptBytes(const QPixmap& pixmap) {
    return qint64(pixmap.width()) * pixmap.height() * std::max(pixmap.depth(), 1) / 8;
}

namespace {

// A profile no larger is kept with an sRGB image rather than its pixels copied to let it go.
constexpr qsizetype kPlainProfileBytes = 4096;

// The pixels in an image made without text: QImage has no way to remove text, and copies keep it.
QImage bareCopy(const QImage& image) {
    QImage bare(image.size(), image.format());
    if (bare.isNull())
        return {};
    const auto line = std::size_t(std::min(image.bytesPerLine(), bare.bytesPerLine()));
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(bare.scanLine(y), image.constScanLine(y), line);
    if (image.colorCount() > 0)
        bare.setColorTable(image.colorTable());
    bare.setDevicePixelRatio(image.devicePixelRatio());
    bare.setDotsPerMeterX(image.dotsPerMeterX());
    bare.setDotsPerMeterY(image.dotsPerMeterY());
    bare.setOffset(image.offset());
    bare.setColorSpace(image.colorSpace());
    return bare;
}

} // namespace

QImage withoutText(QImage image) {
    if (!image.textKeys().isEmpty())
        image = bareCopy(image);
    const QColorSpace space = image.colorSpace();
    if (space == QColorSpace()) // what most pictures carry: nothing
        return image;
    // Plain sRGB, as every image kept already is: left as it is, so that shared pixels are not copied. The
    // profile Qt makes for a space it names is under 1 KB.
    if (space == QColorSpace::SRgb && space.iccProfile().size() <= kPlainProfileBytes)
        return image;
    // The profile a picture was read with can be megabytes, and an sRGB one compares equal to plain sRGB, so
    // it goes first. A profile the reader could not use leaves the pixels as they are, in no known space.
    const bool known = space.isValid();
    if (known)
        image.convertToColorSpace(QColorSpace::SRgb);
    image.setColorSpace(QColorSpace());
    if (known)
        image.setColorSpace(QColorSpace::SRgb);
    return image;
}

} // namespace vl
