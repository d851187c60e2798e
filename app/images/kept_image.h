#pragma once

#include <QImage>
#include <QPixmap>

namespace vl {

// What a kept image really holds, in bytes: its pixels and any text on it. Readers put a picture's text
// (PNG text chunks, a few bytes compressed and megabytes expanded) on the image, and scaling, cutting and
// converting carry it on; every holder of decoded pictures counts its images with this.
qint64 keptBytes(const QImage& image);
// A pixmap's pixels: pixmaps here are made from images kept without text.
qint64 keptBytes(const QPixmap& pixmap);

// The image with its pixels, colours, scale and colour space but no text: the app shows pictures and never
// reads their text, so nothing it keeps carries any. The same image, not a copy, when it has none.
QImage withoutText(QImage image);

} // namespace vl
