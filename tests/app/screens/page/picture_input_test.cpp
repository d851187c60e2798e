// Small hostile pictures against the decoder: text that would inflate in memory, JPEG scans repeated, a
// compressed SVG that inflates far past its file, and an exit while a raster picture is being read.
#include "app/images/image_decoder.h"
#include "app/images/picture_input.h"
#include "app/images/picture_worker.h"
#include "tests/support/image_bytes.h"
#include "tests/support/picture_fixtures.h"

#include <QCoreApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace vl::test {
namespace {

QImage gradientImage(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, Qt::red);
    gradient.setColorAt(1, Qt::blue);
    painter.fillRect(image.rect(), gradient);
    return image;
}

TEST(PictureInputTest, NoTextOfAPngReachesTheReaderOrTheImage) {
    const QByteArray plain = pngBytes(40, 30, Qt::red);
    const QByteArray tiny = pngBytes(1, 1, Qt::red);
    const struct {
        const char* name;
        QByteArray png;
        QByteArray without; // what the reader is handed
    } cases[] = {
        {"plain text", pngWithChunks(plain, pngTextChunk("tEXt", 100)), plain},
        {"compressed text", pngWithChunks(plain, pngTextChunk("zTXt", 100)), plain},
        {"international text", pngWithChunks(plain, pngTextChunk("iTXt", 100)), plain},
        {"text after the pixels", pngWithChunks(plain, {}, pngTextChunk("zTXt", 100)), plain},
        // A 1 x 1 picture of a few KB whose text inflates to 20 MB.
        {"many chunks of 1 MB each",
         pngWithChunks(tiny, pngTextChunk("zTXt", 1 << 20).repeated(10), pngTextChunk("iTXt", 1 << 20).repeated(10)),
         tiny},
        // Every other chunk stays as it was, in its place.
        {"beside other chunks",
         pngWithChunks(plain, pngChunk("gAMA", QByteArray::fromHex("0000B18F")) + pngTextChunk("zTXt", 100) +
                                  pngChunk("prVt", "kept as it was")),
         pngWithChunks(plain, pngChunk("gAMA", QByteArray::fromHex("0000B18F")) + pngChunk("prVt", "kept as it was"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.png.size(), 100 * 1024);
        EXPECT_EQ(pngWithoutText(c.png), std::optional(c.without));
        const QSize own = c.without.size() == tiny.size() ? QSize(1, 1) : QSize(40, 30);
        // Whole and scaled while read: the image carries no text either way.
        for (const QSize box : {QSize(), QSize(20, 20)}) {
            const DecodedImage decoded = decodeImageNow(c.png, box, Qt::KeepAspectRatio);
            ASSERT_FALSE(decoded.image.isNull());
            EXPECT_EQ(decoded.size, own);
            EXPECT_EQ(decoded.image.pixelColor(0, 0), QColor(Qt::red));
            EXPECT_TRUE(decoded.image.textKeys().isEmpty()) << decoded.image.textKeys().join(',').toStdString();
            EXPECT_TRUE(decoded.image.scaled(10, 10).textKeys().isEmpty());
        }
    }
}

TEST(PictureInputTest, APngThatClaimsMoreThanItHoldsIsRefused) {
    const QByteArray plain = pngBytes(40, 30, Qt::red);
    const QByteArray withText = pngWithChunks(plain, pngTextChunk("zTXt", 1000));
    const QByteArray trailing = plain + pngTextChunk("zTXt", 100);
    const auto claiming = [&plain](const char* length, const char* type) {
        return plain.left(33) + QByteArray::fromHex(length) + type + "Comment";
    };
    const struct {
        const char* name;
        QByteArray bytes;
        std::optional<QByteArray> handed; // nothing: refused before any reader sees it
        bool decoded;
    } cases[] = {
        // A reader set 2 GiB aside for this text chunk of a few bytes before it gave up, for seconds.
        {"a text chunk claiming 2 GiB", claiming("7FFFFFF0", "zTXt"), std::nullopt, false},
        {"another chunk claiming 2 GiB", claiming("7FFFFFF0", "abCd"), std::nullopt, false},
        {"a length out of range", claiming("FFFFFFF0", "zTXt"), std::nullopt, false},
        {"cut inside a text chunk", withText.left(33 + 20), std::nullopt, false},
        {"cut inside the pixels", withText.left(withText.size() - 30), std::nullopt, false},
        // A reader reads these as ever.
        {"no CRC after the end chunk", withText.chopped(4), plain.chopped(4), true},
        {"text past the end chunk", trailing, trailing, true},
        {"not a PNG", QByteArray("GIF89a") + withText.mid(6), QByteArray("GIF89a") + withText.mid(6), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pngWithoutText(c.bytes), c.handed);
        const DecodedImage decoded = decodeImageNow(c.bytes, {}, Qt::KeepAspectRatio);
        EXPECT_EQ(decoded.image.isNull(), !c.decoded);
        EXPECT_TRUE(decoded.image.textKeys().isEmpty());
    }
}

TEST(PictureInputTest, AJpegKeepsNoCommentsAsText) {
    const QImage image = gradientImage(40, 30);
    for (const bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        const QByteArray jpeg = writtenJpeg(image, progressive, QStringLiteral("a comment the client never shows"));
        ASSERT_TRUE(jpeg.contains("a comment the client never shows"));
        const JpegWalk walk = walkJpeg(jpeg);
        EXPECT_FALSE(walk.bytes.contains("a comment the client never shows"));
        EXPECT_EQ(walk.bytes, writtenJpeg(image, progressive)) << "only the comment left out";
        const DecodedImage decoded = decodeImageNow(jpeg, {20, 20}, Qt::KeepAspectRatio);
        ASSERT_EQ(decoded.image.size(), QSize(20, 15));
        EXPECT_TRUE(decoded.image.textKeys().isEmpty()) << decoded.image.textKeys().join(',').toStdString();
    }
}

TEST(PictureInputTest, AJpegOfMoreScansThanAnEncoderWritesIsRefused) {
    const QImage image = gradientImage(64, 48);
    const QByteArray baseline = writtenJpeg(image, false);
    const QByteArray progressive = writtenJpeg(image, true);
    // Bytes a reader skips before the next marker, and a comment: a scan behind them still counts.
    const QByteArray junk = QByteArray::fromHex("0102FF00FFD0");
    const QByteArray comment = QByteArray::fromHex("FFFE0006") + "abcd";
    const struct {
        const char* name;
        QByteArray jpeg;
        int scans;
        bool decoded;
    } cases[] = {
        {"baseline", baseline, 1, true},
        {"progressive", progressive, 10, true},
        {"at the bound", jpegOfScans(image, kMaxJpegScans), kMaxJpegScans, true},
        {"one past the bound", jpegOfScans(image, kMaxJpegScans + 1), kMaxJpegScans + 1, false},
        {"a thousand scans", jpegOfScans(image, 1000), 1000, false},
        {"scans behind junk", jpegOfScans(image, kMaxJpegScans + 1, junk), kMaxJpegScans + 1, false},
        {"scans behind comments", jpegOfScans(image, kMaxJpegScans + 1, comment), kMaxJpegScans + 1, false},
        // A progressive thumbnail inside the EXIF data is skipped with its segment.
        {"a thumbnail's scans",
         baseline.left(2) + QByteArray::fromHex("FFE1") +
             [&] {
                 const QByteArray exif = QByteArray("Exif\0\0", 6) + jpegOfScans(image, kMaxJpegScans + 1);
                 QByteArray length(2, '\0');
                 qToBigEndian<quint16>(quint16(exif.size() + 2), length.data());
                 return length + exif;
             }() +
             baseline.mid(2),
         1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(walkJpeg(c.jpeg).scans, c.scans);
        const DecodedImage decoded = decodeImageNow(c.jpeg, {32, 32}, Qt::KeepAspectRatio);
        EXPECT_EQ(decoded.size, QSize(64, 48)) << "the size is still told";
        EXPECT_EQ(decoded.image.isNull(), !c.decoded);
        if (c.decoded) {
            EXPECT_EQ(decoded.image.size(), QSize(32, 24));
        }
    }
}

TEST(PictureInputTest, ACompressedSvgIsInflatedWithinItsBoundBeforeItIsRendered) {
    const struct {
        const char* name;
        QByteArray svgz;
        bool decoded;
    } cases[] = {
        {"small", svgzOfSize(1000), true},
        {"at the bound", svgzOfSize(kMaxSvgBytes), true},
        {"one byte past the bound", svgzOfSize(kMaxSvgBytes + 1), false},
        {"64 MiB", svgzOfSize(qint64(64) << 20), false},
        {"cut short", svgzOfSize(1000).chopped(12), false},
        {"damaged",
         [] {
             QByteArray damaged = svgzOfSize(1000);
             damaged[20] = char(~damaged[20]);
             return damaged;
         }(),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.svgz.size(), 2 * 1024 * 1024);
        EXPECT_TRUE(decodesInSlowLane(c.svgz));
        const DecodedImage decoded = decodeImageNow(c.svgz, {20, 20}, Qt::KeepAspectRatio);
        if (c.decoded) {
            ASSERT_EQ(decoded.image.size(), QSize(20, 20));
            EXPECT_EQ(decoded.image.pixelColor(10, 10), QColor(Qt::red));
        } else {
            EXPECT_TRUE(decoded.image.isNull());
        }
    }
    // Inflating stops at the cap, whatever the stream holds.
    EXPECT_EQ(inflateGzip(gzipped("0123456789"), 10), QByteArray("0123456789"));
    EXPECT_EQ(inflateGzip(gzipped("0123456789"), 9), std::nullopt);
    EXPECT_EQ(inflateGzip(gzipped({}), 0), QByteArray());
}

// Run by the test below in a process of its own: starts raster pictures that take a while to read, and quits.
TEST(PictureInputQuitTest, DISABLED_QuitsWhileARasterPictureIsRead) {
    PictureWorkerBounds unending; // only the exit ends them
    unending.decodeTime = std::chrono::hours(1);
    setPictureWorkerBounds(unending);
    // As many scans as are allowed, on a canvas at the pixel bound: a second or more each.
    const QByteArray slow = jpegOfScans(gradientImage(8192, 4096), kMaxJpegScans);
    for (int i = 0; i < 3; ++i) {
        auto* picture = new ScaledPicture; // left to the exit, as a view's would be
        picture->setBytes(slow);
        picture->show({400, 400}, Qt::KeepAspectRatio);
    }
    ASSERT_TRUE(QTest::qWaitFor([] { return rasterDecodesRunning() > 0; }, 30000));
    // Once the application has gone: whether the exit waited for the pictures.
    std::atexit([] {
        std::printf("raster decodes at exit: %d\n", rasterDecodesRunning());
        std::fflush(stdout);
    });
}

TEST(PictureInputQuitTest, QuittingDoesNotWaitForARasterPicture) {
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=PictureInputQuitTest.DISABLED_QuitsWhileARasterPictureIsRead"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForFinished(150000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    const QRegularExpressionMatch running =
        QRegularExpression(QStringLiteral("raster decodes at exit: (\\d+)")).match(output);
    // Counted or not (the exit may come after their lanes found the workers ended with the app), the exit
    // ran its handlers and did not wait for decodes given an hour.
    ASSERT_TRUE(running.hasMatch()) << output.toStdString();
}

} // namespace
} // namespace vl::test
