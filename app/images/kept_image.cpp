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

QImage withoutText(QImage image) {
    if (image.textKeys().isEmpty())
        return image;
    // QImage has no way to remove text, and copies keep it: the pixels go into an image made without any.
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

} // namespace vl
