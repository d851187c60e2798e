// Small hostile pictures against the decoder: text that would inflate in memory, JPEG scans repeated, a
// compressed SVG that inflates far past its file, the same one wrapper away (an icon, a picture inside an
// SVG, gzip inside gzip), SVG references to the member's files, colour profiles kept with the pixels, and an
// exit while a raster picture is being read.
#include "app/images/image_decoder.h"
#include "app/images/kept_image.h"
#include "app/images/picture_input.h"
#include "app/images/picture_worker.h"
#include "tests/support/image_bytes.h"
#include "tests/support/picture_fixtures.h"
#include "tests/support/wrapped_pictures.h"

#include <QColorSpace>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>

namespace vl::test {
namespace {

// An icon of the given pictures (PNGs here), each entry naming its bytes.
QByteArray iconOf(const QList<QByteArray>& pictures) {
    QByteArray icon(6, '\0');
    qToLittleEndian<quint16>(1, icon.data() + 2);
    qToLittleEndian<quint16>(quint16(pictures.size()), icon.data() + 4);
    qint64 offset = 6 + 16 * pictures.size();
    for (const QByteArray& picture : pictures) {
        QByteArray entry(16, '\0');
        entry[0] = entry[1] = 16;                       // its size
        qToLittleEndian<quint16>(1, entry.data() + 4);  // planes
        qToLittleEndian<quint16>(32, entry.data() + 6); // bits a pixel
        qToLittleEndian<quint32>(quint32(picture.size()), entry.data() + 8);
        qToLittleEndian<quint32>(quint32(offset), entry.data() + 12);
        icon += entry;
        offset += picture.size();
    }
    for (const QByteArray& picture : pictures)
        icon += picture;
    return icon;
}

// A 40 x 40 SVG of a red square with an image over its top left quarter, named by `href`.
QByteArray svgWithImage(const QByteArray& href, const QByteArray& attribute = "xlink:href") {
    return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='40' "
           "height='40'><rect width='40' height='40' fill='red'/><image x='0' y='0' width='20' height='20' " +
           attribute + "='" + href + "'/></svg>";
}

QByteArray dataPicture(const QByteArray& bytes, const char* type = "image/png") {
    return "data:" + QByteArray(type) + ";base64," + bytes.toBase64();
}

// The pictures an SVG handed to the renderer holds, as the renderer reads them.
QList<QByteArray> dataPicturesIn(const QByteArray& svg) {
    QList<QByteArray> pictures;
    static const QRegularExpression data(QStringLiteral("href=\"data:[^,\"]*;base64,([^\"]*)\""));
    for (auto match = data.globalMatch(QString::fromUtf8(svg)); match.hasNext();)
        pictures.append(QByteArray::fromBase64(match.next().captured(1).toLatin1()));
    return pictures;
}

// A 1 x 1 PNG whose text chunk claims 2 GiB and holds a few bytes.
QByteArray pngClaiming2GiB() {
    return pngBytes(1, 1, Qt::red).left(33) + QByteArray::fromHex("7FFFFFF0") + "zTXt" + "Comment";
}

constexpr PictureBounds kBounds{kMaxSvgBytes, kMaxJpegScans};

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
        // A segment length under 2 is read as no data, and the reader goes on to every scan after it.
        {"scans behind an APP segment of length 0",
         [&] {
             const QByteArray many = jpegOfScans(image, 1000);
             return many.left(2) + QByteArray::fromHex("FFE30000") + many.mid(2);
         }(),
         1000, false},
        {"scans behind a comment of length 1",
         [&] {
             const QByteArray many = jpegOfScans(image, kMaxJpegScans + 1);
             return many.left(2) + QByteArray::fromHex("FFFE0001") + many.mid(2);
         }(),
         kMaxJpegScans + 1, false},
        {"a baseline JPEG behind an APP segment of length 0",
         baseline.left(2) + QByteArray::fromHex("FFE30000") + baseline.mid(2), 1, true},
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

// The PNGs an icon holds are read by the PNG reader: their text is left out of its way too (in place, so that
// no entry moves), and one that claims more than it holds is refused, whichever entry it is.
TEST(PictureInputTest, ThePngsOfAnIconAreCheckedAsPngsAre) {
    const QByteArray red = pngBytes(16, 16, Qt::red);
    const QByteArray withText = pngWithChunks(red, pngTextChunk("zTXt", 20 << 20) + pngTextChunk("iTXt", 1000));
    const struct {
        const char* name;
        QByteArray icon;
        bool handed; // false: refused before any reader sees it
    } cases[] = {
        {"a PNG", iconOf({red}), true},
        {"a PNG with compressed text", iconOf({withText}), true},
        {"text in the second PNG", iconOf({red, withText}), true},
        {"a PNG claiming 2 GiB", iconOf({pngClaiming2GiB()}), false},
        {"the second PNG claiming 2 GiB", iconOf({red, pngClaiming2GiB()}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.icon.size(), 100 * 1024);
        ASSERT_EQ(pictureFormat(c.icon), "ico");
        const std::optional<ReaderInput> input = readerInput(c.icon, "ico", kBounds);
        EXPECT_EQ(input.has_value(), c.handed);
        const DecodedImage decoded = decodeImageNow(c.icon, {}, Qt::KeepAspectRatio);
        EXPECT_EQ(decoded.image.isNull(), !c.handed);
        if (!input)
            continue;
        EXPECT_EQ(input->bytes.size(), c.icon.size());
        for (const char* text : {"zTXt", "iTXt", "tEXt"})
            EXPECT_FALSE(input->bytes.contains(text)) << text;
        ASSERT_EQ(decoded.image.size(), QSize(16, 16));
        EXPECT_EQ(decoded.image.pixelColor(8, 8), QColor(Qt::red));
    }
}

// A picture inside an SVG is read as if it came alone: each one passes the pre-checks of its own format, and a
// refused one refuses the SVG. The renderer reads exactly what was checked.
TEST(PictureInputTest, PicturesInsideAnSvgAreCheckedAsTheirOwnFormat) {
    const QByteArray green = pngBytes(10, 10, Qt::green);
    const QByteArray withText = pngWithChunks(green, pngTextChunk("zTXt", 20 << 20));
    const QImage gradient = gradientImage(64, 48);
    const QByteArray nested = svgWithImage(dataPicture(withText));
    const struct {
        const char* name;
        QByteArray svg;
        bool decoded;
        QList<QByteArray> held; // the pictures the renderer is handed, when decoded
    } cases[] = {
        {"a PNG", svgWithImage(dataPicture(green)), true, {green}},
        {"a PNG with compressed text", svgWithImage(dataPicture(withText)), true, {green}},
        {"a PNG claiming 2 GiB", svgWithImage(dataPicture(pngClaiming2GiB())), false, {}},
        {"an icon of a PNG claiming 2 GiB",
         svgWithImage(dataPicture(iconOf({pngClaiming2GiB()}), "image/x-icon")),
         false,
         {}},
        {"a JPEG past the scans", svgWithImage(dataPicture(jpegOfScans(gradient, 1000), "image/jpeg")), false, {}},
        {"a JPEG within them",
         svgWithImage(dataPicture(jpegOfScans(gradient, 12), "image/jpeg")),
         true,
         {jpegOfScans(gradient, 12)}},
        {"an SVG holding a PNG with text", svgWithImage(dataPicture(nested, "image/svg+xml")), true, {}},
        {"three levels deep",
         svgWithImage(dataPicture(svgWithImage(dataPicture(nested, "image/svg+xml")), "image/svg+xml")),
         false,
         {}},
        {"any media type, as the renderer tells the picture from its bytes",
         svgWithImage(dataPicture(pngClaiming2GiB(), "text/plain")),
         false,
         {}},
        {"a media type in capitals", svgWithImage("DATA:IMAGE/PNG;BASE64," + green.toBase64()), true, {green}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.svg.size(), 100 * 1024);
        const std::optional<ReaderInput> input = readerInput(c.svg, "svg", kBounds);
        EXPECT_EQ(input.has_value(), c.decoded);
        const DecodedImage decoded = decodeImageNow(c.svg, {40, 40}, Qt::KeepAspectRatio);
        EXPECT_EQ(decoded.image.isNull(), !c.decoded);
        if (!input || decoded.image.isNull())
            continue;
        if (!c.held.isEmpty()) {
            EXPECT_EQ(dataPicturesIn(input->bytes), c.held);
        }
        EXPECT_FALSE(input->bytes.contains(pngTextChunk("zTXt", 20 << 20).toBase64().left(40)));
        EXPECT_EQ(decoded.image.pixelColor(30, 30), QColor(Qt::red));
        EXPECT_NE(decoded.image.pixelColor(5, 5), QColor(Qt::red)) << "the picture inside is drawn";
    }
    // The SVG inside, checked in turn: its PNG is handed without text.
    const std::optional<ReaderInput> outer =
        readerInput(svgWithImage(dataPicture(nested, "image/svg+xml")), "svg", kBounds);
    ASSERT_TRUE(outer);
    ASSERT_EQ(dataPicturesIn(outer->bytes).size(), 1);
    EXPECT_EQ(dataPicturesIn(dataPicturesIn(outer->bytes).front()), QList<QByteArray>{green});
}

// Every layer of compression is bounded: a gzip stream that inflates to another one is refused (the renderer
// inflates the next layer itself, without a bound), and so is a compressed SVG inside a plain one that
// inflates past the bound. All the inflating of one picture shares the bound.
TEST(PictureInputTest, EveryLayerOfACompressedSvgIsInflatedWithinTheBound) {
    const QByteArray small = svgzOfSize(1000);
    const QByteArray large = svgzOfSize(kMaxSvgBytes * 3 / 4);
    const struct {
        const char* name;
        QByteArray bytes;
        bool decoded;
    } cases[] = {
        {"gzip inside gzip", gzipped(small), false},
        {"gzip inside gzip past the bound", gzipped(svgzOfSize(qint64(64) << 20)), false},
        {"a compressed SVG inside a plain one", svgWithImage(dataPicture(small, "image/svg+xml")), true},
        {"a compressed SVG inside a plain one past the bound",
         svgWithImage(dataPicture(svgzOfSize(qint64(64) << 20), "image/svg+xml")), false},
        {"gzip inside gzip inside a plain SVG", svgWithImage(dataPicture(gzipped(small), "image/svg+xml")), false},
        {"two inside a compressed one that together inflate past the bound",
         gzipped("<svg xmlns='http://www.w3.org/2000/svg' width='40' height='40'><rect width='40' height='40' "
                 "fill='red'/><image width='20' height='20' href='" +
                 dataPicture(large) + "'/><image width='20' height='20' href='" + dataPicture(large) + "'/></svg>"),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.bytes.size(), 2 * 1024 * 1024);
        const QByteArray format = pictureFormat(c.bytes);
        ASSERT_TRUE(format == "svg" || format == "svgz") << format.constData();
        const std::optional<ReaderInput> input = readerInput(c.bytes, format, kBounds);
        EXPECT_EQ(input.has_value(), c.decoded);
        if (input) {
            EXPECT_FALSE(isGzip(input->bytes));
        }
        const DecodedImage decoded = decodeImageNow(c.bytes, {40, 40}, Qt::KeepAspectRatio);
        EXPECT_EQ(decoded.image.isNull(), !c.decoded);
    }
}

// The files an SVG opened for it: inotify on the folder they are in.
class FolderWatch {
public:
    explicit FolderWatch(const QString& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_OPEN | IN_ACCESS);
    }
    ~FolderWatch() { close(fd_); }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    QStringList opened() {
        QStringList names;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t got; (got = read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                names.append(event->len > 0 ? QString::fromLocal8Bit(event->name) : QStringLiteral("the folder"));
                at += sizeof(inotify_event) + event->len;
            }
        }
        return names;
    }

private:
    int fd_;
};

// A picture from outside reads no file of the member's computer: no image names a path (absolute, relative to
// the working folder, a FIFO that would block the reader for good) and no style sheet is read from one, and
// what a reference within the document draws still draws.
TEST(PictureInputTest, AnSvgReadsNoFileOfTheMembersComputer) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString local = folder.filePath(QStringLiteral("local.png"));
    QFile png(local);
    ASSERT_TRUE(png.open(QIODevice::WriteOnly));
    png.write(pngBytes(10, 10, Qt::green));
    png.close();
    QFile passwd(folder.filePath(QStringLiteral("passwd")));
    ASSERT_TRUE(passwd.open(QIODevice::WriteOnly));
    passwd.write("root:x:0:0:root:/root:/bin/bash\n");
    passwd.close();
    QFile css(folder.filePath(QStringLiteral("style.css")));
    ASSERT_TRUE(css.open(QIODevice::WriteOnly));
    css.write("rect { fill: #00ff00 }");
    css.close();
    const QByteArray path = QFile::encodeName(local);
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    const auto back = qScopeGuard([&before] { QDir::setCurrent(before); });

    const QByteArray withinDocument =
        "<svg xmlns='http://www.w3.org/2000/svg' "
        "xmlns:xlink='http://www.w3.org/1999/xlink' width='40' height='40'><defs>"
        "<rect id='square' width='40' height='40' fill='red'/></defs>"
        "<use xlink:href='#square'/><image width='20' height='20' "
        "xlink:href='#square'/></svg>";
    const struct {
        const char* name;
        QByteArray svg;
        QByteArray named; // what the bytes handed to the renderer must not name
    } cases[] = {
        {"a local picture", svgWithImage(path), path},
        {"one relative to the working folder", svgWithImage("local.png"), "local.png"},
        {"one named by a plain href", svgWithImage(path, "href"), path},
        {"one named under another prefix",
         svgWithImage(path, "l:href").replace("<svg ", "<svg xmlns:l='http://www.w3.org/1999/xlink' "), path},
        {"one named by an entity", "<!DOCTYPE svg [<!ENTITY f '" + path + "'>]>" + svgWithImage("&f;"), path},
        {"the system's passwords", svgWithImage("/etc/passwd"), "/etc/passwd"},
        {"a text file", svgWithImage(QFile::encodeName(passwd.fileName())), QFile::encodeName(passwd.fileName())},
        {"a file address", svgWithImage("file://" + path), path},
        {"a style sheet",
         "<?xml-stylesheet type=\"text/css\" href=\"" + QFile::encodeName(css.fileName()) + "\"?>" +
             svgWithImage(dataPicture(pngBytes(10, 10, Qt::red))),
         "style.css"},
        {"a reference within the document", withinDocument, "#square'/></svg>"},
    };
    FolderWatch watch(folder.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ReaderInput> input = readerInput(c.svg, "svg", kBounds);
        ASSERT_TRUE(input);
        EXPECT_FALSE(input->bytes.contains(c.named)) << input->bytes.constData();
        const DecodedImage decoded = decodeImageNow(c.svg, {40, 40}, Qt::KeepAspectRatio);
        ASSERT_EQ(decoded.image.size(), QSize(40, 40));
        EXPECT_EQ(decoded.image.pixelColor(5, 5), QColor(Qt::red)) << "nothing of the member's drawn";
        EXPECT_EQ(decoded.image.pixelColor(30, 30), QColor(Qt::red));
        EXPECT_EQ(watch.opened(), QStringList()) << "files opened";
    }
    EXPECT_TRUE(readerInput(withinDocument, "svg", kBounds)->bytes.contains("xlink:href=\"#square\""));

    // A FIFO opened for reading blocks until something writes to it: the decode returns at once, or (before
    // anything guarded it) is let go here by a writer that comes and goes.
    const QByteArray fifo = QFile::encodeName(folder.filePath(QStringLiteral("fifo")));
    ASSERT_EQ(mkfifo(fifo.constData(), 0600), 0);
    for (const QByteArray& named : {fifo, QByteArray("fifo")}) {
        SCOPED_TRACE(named.constData());
        auto decoding = std::async(std::launch::async, [svg = svgWithImage(named)] {
            return decodeImageNow(svg, {40, 40}, Qt::KeepAspectRatio);
        });
        const bool returned = decoding.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        const int writer = open(fifo.constData(), O_WRONLY | O_NONBLOCK); // fails unless a reader has it open
        if (writer >= 0)
            close(writer);
        EXPECT_TRUE(returned) << "the decode waited on the FIFO";
        EXPECT_LT(writer, 0) << "the FIFO was opened";
        const DecodedImage decoded = decoding.get();
        EXPECT_EQ(decoded.image.pixelColor(30, 30), QColor(Qt::red));
    }
}

// A colour profile read with a picture (megabytes in a file of a few KB, held with every image read from it)
// is not kept: the pixels are turned into sRGB, the space they are shown in, and carry no profile.
TEST(KeptImageTest, KeepsNoColourProfile) {
    QByteArray profile = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
    ASSERT_GT(profile.size(), 128);
    profile.append(QByteArray((4 << 20) - profile.size(), '\0'));
    qToBigEndian<quint32>(quint32(profile.size()), profile.data()); // the size its header gives
    const QColorSpace large = QColorSpace::fromIccProfile(profile);
    ASSERT_TRUE(large.isValid());
    QImage drawn(20, 10, QImage::Format_RGB32);
    drawn.fill(QColor(40, 160, 90));
    drawn.setColorSpace(large);
    const QByteArray file = encodedImage(drawn, "PNG");
    ASSERT_LT(file.size(), 64 * 1024);
    ASSERT_TRUE(file.contains("iCCP"));

    const QImage read = QImage::fromData(file, "PNG");
    ASSERT_EQ(read.colorSpace().iccProfile().size(), profile.size()) << "what a reader keeps with the image";
    const QImage shown = read.convertedToColorSpace(QColorSpace::SRgb);
    for (const QImage& kept : {withoutText(read), decodeImageNow(file, {}, Qt::KeepAspectRatio).image}) {
        EXPECT_EQ(kept.colorSpace(), QColorSpace(QColorSpace::SRgb));
        EXPECT_LT(kept.colorSpace().iccProfile().size(), 4096);
        EXPECT_EQ(kept.pixel(3, 3), shown.pixel(3, 3));
        EXPECT_NE(kept.pixel(3, 3), read.pixel(3, 3)) << "the pixels turned into sRGB";
    }

    // A profile the reader could not use is not kept either, and the pixels stay as they are.
    QImage unknown = drawn;
    unknown.setColorSpace(QColorSpace::fromIccProfile(QByteArray(1 << 20, 'x')));
    ASSERT_EQ(unknown.colorSpace().iccProfile().size(), 1 << 20);
    const QImage kept = withoutText(unknown);
    EXPECT_TRUE(kept.colorSpace().iccProfile().isEmpty());
    EXPECT_EQ(kept.pixel(3, 3), drawn.pixel(3, 3));

    // Pictures with no profile, most of them, and those kept already are kept as they are: the same image, not
    // a copy.
    QImage plain(20, 10, QImage::Format_RGB32);
    plain.fill(Qt::red);
    EXPECT_EQ(withoutText(plain).cacheKey(), plain.cacheKey());
    const QImage once = withoutText(read);
    EXPECT_EQ(withoutText(once).cacheKey(), once.cacheKey());
}

// Run by the test below in a process of its own: starts raster pictures that take a while to read, and quits.
TEST(PictureInputQuitTest, DISABLED_QuitsWhileARasterPictureIsRead) {
    PictureWorkerBounds unending; // only the exit ends them
    unending.cpuTime = std::chrono::hours(1);
    unending.backstop = std::chrono::hours(1);
    setPictureWorkerBounds(unending);
    // As many scans as are allowed, on a canvas at the pixel bound: a second or more each.
    const QByteArray slow = jpegOfScans(gradientImage(8192, 4096), kMaxJpegScans);
    for (int i = 0; i < 3; ++i) {
        auto* picture = new ScaledPicture; // left to the exit, as a view's would be
        picture->setBytes(slow);
        picture->show({400, 400}, Qt::KeepAspectRatio);
    }
    ASSERT_TRUE(QTest::qWaitFor([] { return rasterDecodesRunning() > 0; }, 30000));
    std::printf("quitting with raster decodes running\n");
    std::fflush(stdout);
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
    // It quit with pictures given an hour still being read, and ended with its own status rather than waiting:
    // whether by its exit handlers, or cut short by the one that ends an exit finding a decode (registered again
    // as each lane runs its first, so it may come before any handler the test adds).
    EXPECT_TRUE(output.contains(QStringLiteral("quitting with raster decodes running"))) << output.toStdString();
}

} // namespace
} // namespace vl::test
