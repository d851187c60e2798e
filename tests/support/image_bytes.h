#pragma once
// Pictures encoded the way a service sends them, made in the test itself.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

namespace vl::test {

inline QByteArray encodedImage(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A small PNG of the given size and colour.
inline QByteArray pngBytes(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return encodedImage(image, "PNG");
}

} // namespace vl::test
