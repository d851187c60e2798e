#pragma once
// The bytes of a plain PNG of one colour, as an image service would answer them.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>

namespace vl::test {

inline QByteArray pngBytes(const QColor& color, QSize size = {8, 8}) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace vl::test
