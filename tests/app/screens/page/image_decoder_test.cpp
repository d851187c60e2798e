// The one decoder of pictures fetched over the network: the size read from the header, the pixel bound, the
// size shown, the EXIF orientation, the work done off the window's thread, a picture that grows with its
// view, what all pictures hold at once (text included, and never at the cost of what is on screen), and slow
// pictures that hold up neither the others nor quitting.
#include "app/images/image_decoder.h"
#include "app/images/kept_image.h"
#include "app/images/picture_worker.h"
#include "tests/support/await.h"
#include "tests/support/image_bytes.h"
#include "tests/support/picture_fixtures.h"
#include "tests/support/png_text_chunk.h"
#include "tests/support/wrapped_pictures.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace vl::test {
namespace {

// A GIF of one 1 x 1 frame on a logical screen of the given size: 35 bytes whatever the screen.
QByteArray gifOnScreen(int width, int height) {
    QByteArray gif("GIF89a");
    const auto word = [&gif](int value) {
        gif.append(char(value & 0xFF));
        gif.append(char((value >> 8) & 0xFF));
    };
    word(width);
    word(height);
    gif.append(QByteArray::fromHex("800000000000FFFFFF")); // a table of two colours: black and white
    gif.append(char(0x2C));                                // the frame: at 0, 0, 1 x 1
    word(0);
    word(0);
    word(1);
    word(1);
    gif.append(QByteArray::fromHex("000202440100")); // its one pixel
    gif.append(char(0x3B));
    return gif;
}

// A tall PNG in three bands, red, green and blue from the top: its centre is green.
QByteArray bandedPngBytes(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width, height / 3, Qt::red);
    painter.fillRect(0, height / 3, width, height - 2 * (height / 3), Qt::green);
    painter.fillRect(0, height - height / 3, width, height / 3, Qt::blue);
    painter.end();
    return encodedImage(image, "PNG");
}

TEST(ImageDecoderTest, DecodesAtTheSizeShownAndNeverLarger) {
    const QByteArray png = pngBytes(400, 200, Qt::red);
    const struct {
        QSize box;
        Qt::AspectRatioMode mode;
        QSize decoded;
    } cases[] = {
        {{100, 100}, Qt::KeepAspectRatio, {100, 50}},
        {{100, 100}, Qt::KeepAspectRatioByExpanding, {100, 100}}, // covering: only what the box shows
        {{100, 0}, Qt::KeepAspectRatio, {100, 50}},               // the width alone
        {{0, 20}, Qt::KeepAspectRatioByExpanding, {40, 20}},      // the height alone
        {{333, 0}, Qt::KeepAspectRatio, {333, 167}},              // rounded up, never past the box's side
        {{800, 800}, Qt::KeepAspectRatio, {400, 200}},            // never larger than the picture
        {{0, 0}, Qt::KeepAspectRatio, {400, 200}},                // no bound: its own size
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

// Of one colour: a small file (an image not filled holds whatever memory held).
QImage plainImage(int width, int height, QImage::Format format) {
    QImage image(width, height, format);
    image.fill(Qt::darkCyan);
    return image;
}

TEST(ImageDecoderTest, BoundsAndScalesTheCanvasTheReaderProduces) {
    // A GIF's size is its first frame's, yet the reader returns its whole logical screen; a 16-bit PNG reads
    // as eight bytes a pixel.
    const struct {
        const char* name;
        QByteArray bytes;
        QSize box;
        Qt::AspectRatioMode mode;
        QSize decoded; // empty: refused
    } cases[] = {
        {"screen at the bound, fitted", gifOnScreen(8192, 4095), {40, 40}, Qt::KeepAspectRatio, {40, 20}},
        {"screen at the bound, covered", gifOnScreen(8192, 4095), {40, 40}, Qt::KeepAspectRatioByExpanding, {40, 40}},
        {"screen at the bound, by width", gifOnScreen(8192, 4095), {64, 0}, Qt::KeepAspectRatio, {64, 32}},
        {"screen past the bound", gifOnScreen(8192, 4097), {40, 40}, Qt::KeepAspectRatio, {}},
        {"screen far past the bound", gifOnScreen(60000, 60000), {40, 40}, Qt::KeepAspectRatio, {}},
        {"screen as large as the frame", gifOnScreen(1, 1), {40, 40}, Qt::KeepAspectRatio, {1, 1}},
        // Eight bytes a pixel as read, four as kept.
        {"16-bit PNG",
         encodedImage(plainImage(64, 64, QImage::Format_RGBA64), "PNG"),
         {64, 64},
         Qt::KeepAspectRatio,
         {64, 64}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.bytes.size(), 1024);
        const DecodedImage decoded = decodeImageNow(c.bytes, c.box, c.mode);
        if (c.decoded.isEmpty()) {
            EXPECT_TRUE(decoded.image.isNull());
        } else {
            EXPECT_EQ(decoded.image.size(), c.decoded);
            EXPECT_LE(decoded.image.sizeInBytes(), 4 * 64 * 64);
        }
    }
}

TEST(ImageDecoderTest, ACoverBoxKeepsTheCentreOfATallPictureNotAStrip) {
    // Inside the pixel bound, yet whole it would be a strip of megabytes for a box of a few thousand pixels.
    const QByteArray tall = bandedPngBytes(120, 24000);
    const struct {
        QSize box;
        Qt::AspectRatioMode mode;
        QSize decoded;
    } cases[] = {
        {{60, 60}, Qt::KeepAspectRatioByExpanding, {60, 60}},
        {{90, 40}, Qt::KeepAspectRatioByExpanding, {90, 40}},
        {{400, 300}, Qt::KeepAspectRatioByExpanding, {120, 300}}, // never above its own size
        {{60, 60}, Qt::KeepAspectRatio, {1, 60}},                 // fitted: all of it, small
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.box.width()).arg(c.box.height()).toStdString());
        const DecodedImage decoded = decodeImageNow(tall, c.box, c.mode);
        EXPECT_EQ(decoded.size, QSize(120, 24000));
        ASSERT_EQ(decoded.image.size(), c.decoded);
        if (c.mode == Qt::KeepAspectRatioByExpanding) {
            // The middle of the picture, top to bottom.
            EXPECT_EQ(decoded.image.pixelColor(c.decoded.width() / 2, 0), QColor(Qt::green));
            EXPECT_EQ(decoded.image.pixelColor(c.decoded.width() / 2, c.decoded.height() - 1), QColor(Qt::green));
        }
    }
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
    // The asking thread gets its task back before the picture is read: the answer reaches it only through its
    // own loop, so a decode that ran on it, or a wait on it for the worker, would hand back a task already done.
    QCoro::Task<DecodedImage> decoding = decodeImage(large, QSize(560, 0), Qt::KeepAspectRatio, guard.token());
    EXPECT_FALSE(decoding.isReady()) << "the picture was read before the asking thread had its task back";
    const DecodedImage decoded = await(std::move(decoding));
    EXPECT_EQ(decoded.image.size(), QSize(560, 560));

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
    ASSERT_TRUE(QTest::qWaitFor([&] { return picture.decoded(); }, 60000));
    EXPECT_EQ(picture.size(), QSize(800, 400));
    EXPECT_EQ(picture.image().size(), QSize(100, 50));

    picture.show({80, 40}, Qt::KeepAspectRatio); // smaller than the image held: drawn scaled down
    picture.show({200, 100}, Qt::KeepAspectRatio);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picture.image().width() > 100; }, 60000));
    EXPECT_EQ(picture.image().size(), QSize(250, 125)) << "a little ahead of the size shown";
    EXPECT_EQ(changed.count(), 2) << "the smaller view asked for nothing";

    picture.show({4000, 4000}, Qt::KeepAspectRatio);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picture.image().width() > 250; }, 60000));
    EXPECT_EQ(picture.image().size(), QSize(800, 400));

    ScaledPicture past;
    past.setBytes(plainPngBytes(8192, 4097, QImage::Format_Mono));
    past.show({400, 0}, Qt::KeepAspectRatio);
    ASSERT_TRUE(QTest::qWaitFor([&] { return past.decoded(); }, 60000));
    EXPECT_TRUE(past.refused());
}

TEST(ScaledPictureTest, CoveringViewsHoldTheCentreTheyShow) {
    ScaledPicture picture;
    picture.setBytes(bandedPngBytes(200, 20000));
    picture.show({100, 100}, Qt::KeepAspectRatioByExpanding);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picture.decoded(); }, 60000));
    EXPECT_EQ(picture.size(), QSize(200, 20000));
    EXPECT_EQ(picture.image().size(), QSize(100, 100)) << "not a strip of 100 x 10,000";

    // A second view, narrower and taller: one decode holds what both show, at the larger scale.
    QSignalSpy changed(&picture, &ScaledPicture::changed);
    picture.show({50, 200}, Qt::KeepAspectRatioByExpanding);
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() == 1; }, 60000));
    EXPECT_EQ(picture.image().size(), QSize(100, 400));
    EXPECT_EQ(picture.image().pixelColor(50, 0), QColor(Qt::green));
    picture.show({100, 100}, Qt::KeepAspectRatioByExpanding);
    picture.show({50, 200}, Qt::KeepAspectRatioByExpanding);
    QTest::qWait(50);
    EXPECT_EQ(changed.count(), 1) << "each view shown again asks nothing";
}

TEST(ScaledPictureTest, AllPicturesHoldAtMostTheBudgetAndDecodeAgainWhatIsShownAgain) {
    // 64 MiB each once decoded, shown whole in a fitted box of its width.
    const QByteArray tall = plainPngBytes(256, 65536);
    const QSize box(256, 0);
    std::vector<std::unique_ptr<ScaledPicture>> pictures;
    const auto held = [&pictures] {
        qint64 bytes = 0;
        for (const auto& picture : pictures)
            bytes += picture->image().sizeInBytes();
        return bytes;
    };
    for (int i = 0; i < 5; ++i) {
        auto& picture = pictures.emplace_back(std::make_unique<ScaledPicture>());
        picture->setBytes(tall);
        picture->show(box, Qt::KeepAspectRatio);
        ASSERT_TRUE(QTest::qWaitFor([&] { return picture->decoded(); }, 120000));
        EXPECT_EQ(picture->image().size(), QSize(256, 65536));
        EXPECT_LE(held(), kDecodedPictureBudget) << "after picture " << i;
    }
    EXPECT_EQ(ScaledPicture::heldBytes(), held());
    // The first went for the others; it keeps its size and is not refused.
    ScaledPicture& first = *pictures.front();
    EXPECT_TRUE(first.image().isNull());
    EXPECT_FALSE(first.decoded());
    EXPECT_FALSE(first.refused());
    EXPECT_EQ(first.size(), QSize(256, 65536));

    // Shown again (as a view does when it paints), it is decoded again; what goes is what was shown least
    // recently, not what was decoded first.
    pictures[3]->show(box, Qt::KeepAspectRatio);
    first.show(box, Qt::KeepAspectRatio);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.decoded(); }, 120000));
    EXPECT_EQ(first.image().size(), QSize(256, 65536));
    EXPECT_FALSE(pictures[3]->image().isNull());
    EXPECT_TRUE(pictures[4]->image().isNull());
    EXPECT_LE(held(), kDecodedPictureBudget);

    pictures.clear();
    EXPECT_EQ(ScaledPicture::heldBytes(), 0);
}

// Text on an image is counted with its pixels, and what is kept carries none: everything else stays.
TEST(KeptImageTest, CountsTextAndKeepsNoneOfIt) {
    QImage indexed(6, 4, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(255, 0, 0), qRgb(0, 0, 255)});
    indexed.fill(1);
    QImage wide(9, 5, QImage::Format_ARGB32_Premultiplied);
    wide.fill(QColor(0x0E, 0xA5, 0xE9));
    wide.setDevicePixelRatio(2);
    wide.setDotsPerMeterX(5000);
    for (QImage* image : {&indexed, &wide}) {
        const QImage bare = *image;
        image->setText(QStringLiteral("Comment"), QString(1000, QLatin1Char('x')));
        image->setText(QStringLiteral("Author"), QStringLiteral("me"));
        EXPECT_EQ(keptBytes(*image), image->sizeInBytes() + (7 + 1000 + 6 + 2) * qint64(sizeof(QChar)));
        const QImage kept = withoutText(*image);
        EXPECT_TRUE(kept.textKeys().isEmpty());
        EXPECT_EQ(keptBytes(kept), kept.sizeInBytes());
        EXPECT_EQ(kept, bare) << "pixels, format and colours";
        EXPECT_EQ(kept.devicePixelRatio(), image->devicePixelRatio());
        EXPECT_EQ(kept.dotsPerMeterX(), image->dotsPerMeterX());
        EXPECT_EQ(withoutText(bare).cacheKey(), bare.cacheKey()) << "no text: the same image, not a copy";
    }
}

// A few KB of compressed text expand to megabytes on the image the reader returns, and scaling keeps them: the
// picture holds its pixels alone, and the budget counts what it holds.
TEST(ScaledPictureTest, KeepsNoTextOfThePicture) {
    const QByteArray bytes = pngWithTextChunk(pngBytes(400, 300, Qt::red), 4 * 1024 * 1024);
    ASSERT_LT(bytes.size(), 64 * 1024);
    for (const QSize box : {QSize(400, 0), QSize(100, 0)}) {
        SCOPED_TRACE(box.width());
        ScaledPicture picture;
        picture.setBytes(bytes);
        picture.show(box, Qt::KeepAspectRatio);
        ASSERT_TRUE(QTest::qWaitFor([&] { return picture.decoded(); }, 60000));
        ASSERT_FALSE(picture.image().isNull());
        EXPECT_TRUE(picture.image().textKeys().isEmpty());
        EXPECT_EQ(ScaledPicture::heldBytes(), picture.image().sizeInBytes());
    }
}

// Two pictures on screen that the budget cannot hold together: each painted in turn, neither lets the other go
// and each is decoded once. Scrolled away, a picture goes for the budget again.
TEST(ScaledPictureTest, PicturesOnScreenDoNotLetEachOtherGo) {
    // 460 x 40,000: 70 MiB each decoded, 140 MiB the two.
    const QByteArray tall = plainPngBytes(460, 40000);
    QScrollArea area;
    auto* page = new QWidget;
    page->resize(460, 80000);
    auto* upper = new QWidget(page);
    upper->setGeometry(0, 0, 460, 40000);
    auto* lower = new QWidget(page);
    lower->setGeometry(0, 40000, 460, 40000);
    area.setWidget(page);
    area.resize(480, 300);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    area.verticalScrollBar()->setValue(40000 - 150); // the join in the middle
    ASSERT_FALSE(upper->visibleRegion().isEmpty());
    ASSERT_FALSE(lower->visibleRegion().isEmpty());

    ScaledPicture first;
    ScaledPicture second;
    QSignalSpy firstDecodes(&first, &ScaledPicture::changed);
    QSignalSpy secondDecodes(&second, &ScaledPicture::changed);
    first.setBytes(tall);
    second.setBytes(tall);
    const QSize box(460, 0);
    // As their views paint: each asks when painted, and a decode's end repaints its view.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        first.show(box, Qt::KeepAspectRatio, upper);
        ASSERT_TRUE(QTest::qWaitFor([&] { return first.decoded(); }, 120000));
        second.show(box, Qt::KeepAspectRatio, lower);
        ASSERT_TRUE(QTest::qWaitFor([&] { return second.decoded(); }, 120000));
        EXPECT_FALSE(first.image().isNull()) << "the upper one went blank";
        EXPECT_FALSE(second.image().isNull()) << "the lower one went blank";
    }
    EXPECT_EQ(firstDecodes.count(), 1);
    EXPECT_EQ(secondDecodes.count(), 1);
    EXPECT_GT(ScaledPicture::heldBytes(), kDecodedPictureBudget) << "the budget gave way to what is on screen";

    // The upper one scrolled out of sight: a third picture takes its place in the budget, not the lower one's.
    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
    ASSERT_TRUE(upper->visibleRegion().isEmpty());
    ScaledPicture third;
    third.setBytes(pngBytes(460, 300, Qt::red));
    third.show(box, Qt::KeepAspectRatio);
    ASSERT_TRUE(QTest::qWaitFor([&] { return third.decoded(); }, 60000));
    EXPECT_TRUE(first.image().isNull());
    EXPECT_FALSE(second.image().isNull());
    EXPECT_LE(ScaledPicture::heldBytes(), kDecodedPictureBudget);
}

// A copy a view keeps of the image counts with it and goes with it; one that shares its pixels adds nothing.
TEST(ScaledPictureTest, AViewsCopyCountsWithTheImageAndGoesWithIt) {
    ScaledPicture picture;
    picture.setBytes(pngBytes(200, 100, Qt::red));
    picture.show({200, 0}, Qt::KeepAspectRatio);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picture.decoded(); }, 60000));
    const qint64 image = picture.image().sizeInBytes();
    picture.setViewCopy(picture.image());
    EXPECT_EQ(ScaledPicture::heldBytes(), image);
    QImage grey = picture.image().convertToFormat(QImage::Format_Grayscale8);
    grey.setText(QStringLiteral("Comment"), QStringLiteral("abc"));
    picture.setViewCopy(grey);
    EXPECT_TRUE(picture.viewCopy().textKeys().isEmpty());
    EXPECT_EQ(ScaledPicture::heldBytes(), image + grey.sizeInBytes());

    // Let go for the budget: the copy goes too.
    ScaledPicture large;
    large.setBytes(plainPngBytes(256, 65536 * 2)); // the whole budget
    large.show({256, 0}, Qt::KeepAspectRatio);
    ASSERT_TRUE(QTest::qWaitFor([&] { return large.decoded(); }, 120000));
    EXPECT_TRUE(picture.image().isNull());
    EXPECT_TRUE(picture.viewCopy().isNull());
    EXPECT_EQ(ScaledPicture::heldBytes(), large.image().sizeInBytes());
}

TEST(ImageDecoderTest, ARasterPictureIsNotHeldUpBySlowOnes) {
    const QByteArray svg = slowSvgBytes(3000, 200);
    ASSERT_TRUE(decodesInSlowLane(svg));
    const QByteArray png = pngBytes(40, 30, Qt::red);
    EXPECT_FALSE(decodesInSlowLane(png));
    // More slow pictures than there are workers, then a small raster one.
    std::array<ScaledPicture, 3> slow;
    for (auto& picture : slow) {
        picture.setBytes(svg);
        picture.show({200, 200}, Qt::KeepAspectRatio);
    }
    ScaledPicture small;
    small.setBytes(png);
    small.show({40, 30}, Qt::KeepAspectRatio);
    ASSERT_TRUE(QTest::qWaitFor([&] { return small.decoded(); }, 120000));
    EXPECT_EQ(small.image().size(), QSize(40, 30));
    int slowDone = 0;
    for (const auto& picture : slow)
        slowDone += picture.decoded() ? 1 : 0;
    EXPECT_EQ(slowDone, 0) << "the small picture waited for a slow one";
    for (auto& picture : slow)
        picture.setBytes({}); // the slow ones not started yet are skipped
}

TEST(ImageDecoderTest, TheLaneIsToldFromTheFirstBytes) {
    const QImage image = gradientImage(16, 16);
    const QByteArray svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"/>)";
    const struct {
        const char* name;
        QByteArray bytes;
        bool slow;
    } cases[] = {
        {"PNG", encodedImage(image, "PNG"), false},
        {"JPEG", encodedImage(image, "JPEG"), false},
        {"GIF", QByteArray("GIF89a\x10\0\x10\0", 10), false},
        {"BMP", encodedImage(image, "BMP"), false},
        {"ICO", encodedImage(image, "ICO"), false},
        {"PPM", encodedImage(image, "PPM"), false},
        {"PGM", encodedImage(image.convertToFormat(QImage::Format_Grayscale8), "PGM"), false},
        {"XBM", encodedImage(image.convertToFormat(QImage::Format_Mono), "XBM"), false},
        {"SVG", svg, true},
        {"SVG with an XML declaration", "<?xml version=\"1.0\"?>" + svg, true},
        {"compressed SVG", gzipped(svg), true},
        {"bytes no reader knows", QByteArray("not a picture"), true},
        {"a P that is no PPM", QByteArray("P7 hello"), true},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.bytes.isEmpty()) << c.name;
        EXPECT_EQ(decodesInSlowLane(c.bytes), c.slow) << c.name;
    }
}

TEST(ImageDecoderTest, AnSvgIsNotHeldUpByRasterPictures) {
    PictureWorkerBounds roomy; // nothing here is to be ended for its time
    roomy.cpuTime = std::chrono::minutes(10);
    roomy.backstop = std::chrono::minutes(10);
    setPictureWorkerBounds(roomy);
    endPictureWorkers();
    // As many scans as are allowed, on a canvas at the pixel bound: a second or more each, and more of them than
    // the raster lanes take at once.
    const QByteArray slow = jpegOfScans(gradientImage(8192, 4096), kMaxJpegScans);
    std::array<ScaledPicture, 6> raster;
    for (auto& picture : raster) {
        picture.setBytes(slow);
        picture.show({400, 400}, Qt::KeepAspectRatio);
    }
    ScaledPicture svg;
    svg.setBytes(R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20"><rect width="20" height="20" )"
                 R"(fill="red"/></svg>)");
    svg.show({20, 20}, Qt::KeepAspectRatio);
    ASSERT_TRUE(QTest::qWaitFor([&] { return svg.decoded(); }, 300000));
    EXPECT_EQ(svg.image().size(), QSize(20, 20));
    int rasterDone = 0;
    for (const auto& picture : raster)
        rasterDone += picture.decoded() ? 1 : 0;
    // Told on a raster lane, it would have waited until all but the last raster picture had a lane: five done.
    EXPECT_LT(rasterDone, 5) << "the SVG waited for a raster lane";
    for (auto& picture : raster)
        picture.setBytes({}); // those not started yet are skipped
    setPictureWorkerBounds({});
    endPictureWorkers();
}

// Run by the test below in a process of its own: starts a picture that renders for many minutes, and quits.
TEST(ImageDecoderQuitTest, DISABLED_QuitsWhileASlowPictureRenders) {
    PictureWorkerBounds unending; // only the exit ends it
    unending.cpuTime = std::chrono::hours(1);
    unending.backstop = std::chrono::hours(1);
    setPictureWorkerBounds(unending);
    auto* picture = new ScaledPicture; // left to the exit, as a view's would be
    picture->setBytes(slowSvgBytes(10000, 1600));
    picture->show({1600, 1600}, Qt::KeepAspectRatio);
    ASSERT_TRUE(QTest::qWaitFor([] { return slowDecodesRunning() == 1; }, 30000));
    // Once the application has gone: whether the exit waited for the picture.
    std::atexit([] {
        std::printf("slow decodes at exit: %d\n", slowDecodesRunning());
        std::fflush(stdout);
    });
}

TEST(ImageDecoderQuitTest, QuittingDoesNotWaitForASlowPicture) {
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=ImageDecoderQuitTest.DISABLED_QuitsWhileASlowPictureRenders"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    // A bound for a hung child only: the render alone takes minutes.
    ASSERT_TRUE(child.waitForFinished(150000)) << "the exit waited for the slow picture";
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // Still counted if the exit came before its lane found the worker ended with the app.
    EXPECT_TRUE(output.contains("slow decodes at exit: 1") || output.contains("slow decodes at exit: 0"))
        << output.toStdString();
}

} // namespace
} // namespace vl::test
