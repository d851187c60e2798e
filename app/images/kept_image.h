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

// The image with its pixels, colours and scale but no text, and its pixels in sRGB, the space they are shown
// in, with no colour profile: the app shows pictures and never reads their text, so nothing it keeps carries
// any, and a profile (megabytes in a small file) would be held with every image read from it. The same image,
// not a copy, when it has neither.
QImage withoutText(QImage image);

} // namespace vl
