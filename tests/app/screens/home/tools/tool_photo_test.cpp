// Photos as they are uploaded: turned upright by their EXIF orientation, shrunk, and stripped of metadata.
#include "app/screens/home/tools/tool_press_runner.h"
#include "tests/support/await.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <functional>

namespace vl {
namespace {

// Four flat colours in the quadrants: every one of the eight orientations gives a different picture.
QImage quadrants(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(0, 0, w / 2, h / 2, QColor(220, 30, 30));
    p.fillRect(w / 2, 0, w - w / 2, h / 2, QColor(30, 200, 40));
    p.fillRect(0, h / 2, w / 2, h - h / 2, QColor(30, 40, 220));
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, QColor(240, 240, 240));
    return image;
}

QByteArray jpegOf(const QImage& image, int quality = 95) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return bytes;
}

// The JPEG with an EXIF block (APP1) holding only the orientation tag, right after the start marker.
QByteArray withOrientation(const QByteArray& jpeg, int orientation) {
    QByteArray tiff("MM\0*\0\0\0\x08", 8);
    tiff += QByteArray("\0\x01", 2);                                          // one entry
    tiff += QByteArray("\x01\x12\0\x03\0\0\0\x01", 8);                        // orientation, SHORT, count 1
    tiff += char(0) + QByteArray(1, char(orientation)) + QByteArray(2, '\0'); // value, padded
    tiff += QByteArray(4, '\0');                                              // no next directory
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    const int length = int(payload.size()) + 2;
    QByteArray app1("\xFF\xE1", 2);
    app1 += char(length >> 8);
    app1 += char(length & 0xFF);
    app1 += payload;
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

// How a viewer shows the stored picture for each EXIF orientation.
QImage upright(const QImage& s, int orientation) {
    const int w = s.width(), h = s.height();
    const bool swap = orientation >= 5;
    QImage d(swap ? h : w, swap ? w : h, QImage::Format_RGB32);
    const std::function<QPoint(int, int)> from[] = {
        [&](int x, int y) { return QPoint(x, y); },
        [&](int x, int y) { return QPoint(w - 1 - x, y); },
        [&](int x, int y) { return QPoint(w - 1 - x, h - 1 - y); },
        [&](int x, int y) { return QPoint(x, h - 1 - y); },
        [&](int x, int y) { return QPoint(y, x); },
        [&](int x, int y) { return QPoint(y, h - 1 - x); },
        [&](int x, int y) { return QPoint(w - 1 - y, h - 1 - x); },
        [&](int x, int y) { return QPoint(w - 1 - y, x); },
    };
    for (int y = 0; y < d.height(); ++y)
        for (int x = 0; x < d.width(); ++x)
            d.setPixel(x, y, s.pixel(from[orientation - 1](x, y)));
    return d;
}

QImage decode(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false); // what is stored, not what a tag would make of it
    return reader.read().convertToFormat(QImage::Format_RGB32);
}

TEST(ShrinkPhoto, EveryOrientationComesOutUpright) {
    const QImage source = quadrants(96, 48);
    const QByteArray plain = jpegOf(source);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const auto shrunk = test::await(shrinkPhotoInWorker(withOrientation(plain, orientation)));
        ASSERT_TRUE(shrunk) << orientation;
        EXPECT_FALSE(shrunk->contains("Exif")) << orientation;
        EXPECT_FALSE(shrunk->contains(QByteArray("\xFF\xE1", 2))) << orientation;
        const QImage out = decode(*shrunk);
        const QImage expected = upright(source, orientation);
        ASSERT_EQ(out.size(), expected.size()) << orientation;
        int wrong = 0;
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x) {
                // JPEG blurs the colour edges; everything away from them must match.
                if (std::abs(x - out.width() / 2) < 6 || std::abs(y - out.height() / 2) < 6)
                    continue;
                const QColor a(out.pixel(x, y)), b(expected.pixel(x, y));
                if (std::abs(a.red() - b.red()) > 40 || std::abs(a.green() - b.green()) > 40 ||
                    std::abs(a.blue() - b.blue()) > 40)
                    ++wrong;
            }
        EXPECT_EQ(wrong, 0) << "orientation " << orientation;
    }
}

TEST(ShrinkPhoto, SizesAndUnreadableInput) {
    const auto portrait = shrinkPhoto(jpegOf(quadrants(3000, 4000), 60));
    ASSERT_TRUE(portrait);
    EXPECT_EQ(decode(*portrait).size(), QSize(1200, 1600));
    const auto landscape = shrinkPhoto(withOrientation(jpegOf(quadrants(4000, 1000), 60), 1));
    ASSERT_TRUE(landscape);
    EXPECT_EQ(decode(*landscape).size(), QSize(1600, 400));
    // Within the limit: the size stays, the metadata goes.
    const QByteArray tagged = withOrientation(jpegOf(quadrants(1600, 1200), 60), 1);
    const auto kept = shrinkPhoto(tagged);
    ASSERT_TRUE(kept);
    EXPECT_EQ(decode(*kept).size(), QSize(1600, 1200));
    EXPECT_FALSE(kept->contains("Exif"));
    // A PNG is re-encoded as JPEG.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    quadrants(40, 20).save(&buffer, "PNG");
    const auto fromPng = shrinkPhoto(png);
    ASSERT_TRUE(fromPng);
    EXPECT_TRUE(fromPng->startsWith(QByteArray("\xFF\xD8", 2)));

    EXPECT_FALSE(shrinkPhoto(QByteArray("not an image")));
    EXPECT_FALSE(shrinkPhoto(jpegOf(quadrants(64, 64)).left(20)));
}

} // namespace
} // namespace vl
