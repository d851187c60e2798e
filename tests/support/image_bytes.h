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

// A PNG of one colour on a canvas of any size: the file stays small however large the canvas. An RGB canvas
// decodes to four bytes a pixel; a one-bit canvas (Format_Mono) is also small in memory while it is made.
inline QByteArray plainPngBytes(int width, int height, QImage::Format format = QImage::Format_RGB32) {
    QImage image(width, height, format);
    if (format == QImage::Format_Mono) {
        image.setColorTable({qRgb(255, 255, 255), qRgb(0x0E, 0xA5, 0xE9)});
        image.fill(1u);
    } else {
        image.fill(QColor(0x0E, 0xA5, 0xE9));
    }
    return encodedImage(image, "PNG");
}

} // namespace vl::test
