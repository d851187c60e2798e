#pragma once
// Pictures that take long or hide one picture in another, made in the test itself: a gradient to encode, an
// SVG that renders for seconds, a PNG that claims 2 GiB, a PNG as the entry of an ICO, a picture as an SVG
// data: picture.

#include "tests/support/image_bytes.h"

#include <QByteArray>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QtEndian>

namespace vl::test {

inline QImage gradientImage(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, Qt::red);
    gradient.setColorAt(1, Qt::blue);
    painter.fillRect(image.rect(), gradient);
    return image;
}

// An SVG of one closed path of many long segments, stroked: seconds to render at a few hundred pixels.
inline QByteArray slowSvgBytes(int segments, int side) {
    QByteArray path = "M 0 0";
    QRandomGenerator random(7);
    for (int i = 0; i < segments; ++i)
        path += " L " + QByteArray::number(random.bounded(side)) + " " + QByteArray::number(random.bounded(side));
    const QByteArray length = QByteArray::number(side);
    return "<svg xmlns='http://www.w3.org/2000/svg' width='" + length + "' height='" + length +
           "'><path fill='black' stroke='red' stroke-width='3' d='" + path + " Z'/></svg>";
}

// A 1 x 1 PNG cut short after the header of a text chunk that claims 2 GiB.
inline QByteArray pngClaiming2GiB() {
    return pngBytes(1, 1, Qt::red).left(8 + 25) + QByteArray::fromHex("7FFFFFF0") + "zTXt";
}

// One PNG as the single entry of an ICO, which the ICO reader hands to the PNG reader whole.
inline QByteArray icoOfPng(const QByteArray& png) {
    QByteArray ico = QByteArray::fromHex("000001000100"); // reserved, type icon, one entry
    ico += QByteArray::fromHex("0101000001002000");       // 1 x 1, no palette, one plane, 32 bits
    QByteArray sizes(8, '\0');
    qToLittleEndian<quint32>(quint32(png.size()), sizes.data());
    qToLittleEndian<quint32>(quint32(ico.size() + 8), sizes.data() + 4);
    return ico + sizes + png;
}

// A plain 40 x 40 SVG drawing `picture` (of the MIME type given) as a data: picture.
inline QByteArray svgWithDataPicture(const QByteArray& type, const QByteArray& picture) {
    return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='40' "
           "height='40'><image width='40' height='40' xlink:href='data:" +
           type + ";base64," + picture.toBase64() + "'/></svg>";
}

} // namespace vl::test
