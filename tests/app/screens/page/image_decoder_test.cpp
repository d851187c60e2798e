// The one decoder of pictures fetched over the network: the size read from the header, the pixel bound, the
// size shown, the EXIF orientation, the work done off the window's thread, and a picture that grows with its
// view.
#include "app/images/image_decoder.h"
#include "tests/support/await.h"
#include "tests/support/image_bytes.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace vl::test {
namespace {

TEST(ImageDecoderTest, DecodesAtTheSizeShownAndNeverLarger) {
    const QByteArray png = pngBytes(400, 200, Qt::red);
    const struct {
        QSize box;
        Qt::AspectRatioMode mode;
        QSize decoded;
    } cases[] = {
        {{100, 100}, Qt::KeepAspectRatio, {100, 50}},        {{100, 100}, Qt::KeepAspectRatioByExpanding, {200, 100}},
        {{100, 0}, Qt::KeepAspectRatio, {100, 50}},          // the width alone
        {{0, 20}, Qt::KeepAspectRatioByExpanding, {40, 20}}, // the height alone
        {{333, 0}, Qt::KeepAspectRatio, {333, 167}},         // rounded up, never past the box's side
        {{800, 800}, Qt::KeepAspectRatio, {400, 200}},       // never larger than the picture
        {{0, 0}, Qt::KeepAspectRatio, {400, 200}},           // no bound: its own size
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.box.width()).arg(c.box.height()).toStdString());
        const DecodedImage decoded = decodeImageNow(png, c.box, c.mode);
        EXPECT_EQ(decoded.image.size(), c.decoded);
        EXPECT_EQ(decoded.size, QSize(400, 200));
        EXPECT_EQ(decoded.image.pixelColor(decoded.image.width() / 2, decoded.image.height() / 2), QColor(Qt::red));
    }
}

TEST(ImageDecoderTest, RefusesUnreadableBytesAndCanvasesPastTheBound) {
    // The bound is the app's own, whatever Qt's readers are allowed to allocate.
    const int qtLimit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(0);
    const auto restore = qScopeGuard([qtLimit] { QImageReader::setAllocationLimit(qtLimit); });
    // One row past the bound, in a file of kilobytes: refused from its header, before anything is decoded.
    ASSERT_EQ(kMaxImagePixels, 8192 * 4096);
    const QByteArray past = plainPngBytes(8192, 4097, QImage::Format_Mono);
    ASSERT_LT(past.size(), 1024 * 1024);
    const DecodedImage refused = decodeImageNow(past, {400, 400}, Qt::KeepAspectRatio);
    EXPECT_TRUE(refused.image.isNull());
    EXPECT_EQ(refused.size, QSize(8192, 4097));
    // The bound itself still passes.
    const DecodedImage within =
        decodeImageNow(plainPngBytes(8192, 4096, QImage::Format_Mono), {400, 400}, Qt::KeepAspectRatio);
    EXPECT_EQ(within.image.size(), QSize(400, 200));

    for (const QByteArray& junk :
         {QByteArray(), QByteArrayLiteral("not a picture"), pngBytes(40, 30, Qt::red).left(30)})
        EXPECT_TRUE(decodeImageNow(junk, {100, 100}, Qt::KeepAspectRatio).image.isNull());
}

TEST(ImageDecoderTest, TurnsAPhotoUprightBeforeFittingIt) {
    // A camera's photo stored sideways: 200 x 100 pixels whose EXIF data says to turn it a quarter.
    QImage stored(200, 100, QImage::Format_RGB32);
    stored.fill(Qt::green);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(stored));
    const DecodedImage decoded = decodeImageNow(jpeg, {50, 50}, Qt::KeepAspectRatio);
    EXPECT_EQ(decoded.size, QSize(100, 200));
    EXPECT_EQ(decoded.image.size(), QSize(25, 50));
}

TEST(ImageDecoderTest, DecodesOffTheWindowsThread) {
    const QByteArray large = plainPngBytes(5600, 5600);
    kit::LifeGuard guard;
    // The window's thread keeps serving its timer while the picture is read.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(1);
    const DecodedImage decoded = await(decodeImage(large, QSize(560, 0), Qt::KeepAspectRatio, guard.token()));
    timer.stop();
    EXPECT_EQ(decoded.image.size(), QSize(560, 560));
    EXPECT_GT(ticks, 0);

    // Work whose owner is gone before a worker takes it is skipped.
    kit::LifeGuard gone;
    const kit::LifeToken dead = gone.token();
    gone.revoke();
    EXPECT_TRUE(await(decodeImage(large, QSize(560, 0), Qt::KeepAspectRatio, dead)).image.isNull());
}

TEST(ScaledPictureTest, DecodesAgainOnlyWhenShownLargerAndNeverPastItsOwnSize) {
    ScaledPicture picture;
    QSignalSpy changed(&picture, &ScaledPicture::changed);
    picture.show({100, 100}, Qt::KeepAspectRatio); // no bytes yet: nothing to decode
    picture.setBytes(pngBytes(800, 400, Qt::red));
    picture.show({100, 0}, Qt::KeepAspectRatio);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picture.decoded(); }, 5000));
    EXPECT_EQ(picture.size(), QSize(800, 400));
    EXPECT_EQ(picture.image().size(), QSize(100, 50));

    picture.show({80, 40}, Qt::KeepAspectRatio); // smaller than the image held: drawn scaled down
    picture.show({200, 100}, Qt::KeepAspectRatio);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picture.image().width() > 100; }, 5000));
    EXPECT_EQ(picture.image().size(), QSize(250, 125)) << "a little ahead of the size shown";
    EXPECT_EQ(changed.count(), 2) << "the smaller view asked for nothing";

    picture.show({4000, 4000}, Qt::KeepAspectRatio);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picture.image().width() > 250; }, 5000));
    EXPECT_EQ(picture.image().size(), QSize(800, 400));

    ScaledPicture past;
    past.setBytes(plainPngBytes(8192, 4097, QImage::Format_Mono));
    past.show({400, 0}, Qt::KeepAspectRatio);
    ASSERT_TRUE(QTest::qWaitFor([&] { return past.decoded(); }, 5000));
    EXPECT_TRUE(past.refused());
}

} // namespace
} // namespace vl::test
