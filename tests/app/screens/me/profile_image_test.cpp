/*
 * Follows a profile picture from the bytes of a picked file to the request that reaches the test
 * server. The crop tests build images, pass them through cropCenterSquare and examine the result
 * with a small JPEG segment reader and a decoder that ignores orientation, so a leftover tag
 * cannot hide pixels stored sideways. The section tests share one fixture, whose route handlers
 * and picker read its fields at call time. They sign in before opening the section, set the picked
 * path or the failure flag, await the action, and then look at the recorded requests and the
 * widgets.
 */
#include "app/l10n/app_localizations.h"
#include "app/screens/me/profile_image_section.h"
#include "tests/app/screens/me/me_fixture.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPushButton>
#include <QTemporaryDir>

#include <array>
#include <vector>

namespace vl::test {
namespace {

// --- an independent reading of JPEG files: the segments before the scan

struct Segment {
    // The byte after the 0xFF, such as 0xE1 for APP1.
    quint8 marker = 0;
    // The segment's data without its two length bytes.
    QByteArray payload;
};

// The marker segments from the start of the image to the start of the scan; empty when the bytes are
// not a well-formed JPEG header.
std::vector<Segment> headerSegments(const QByteArray& jpeg) {
    std::vector<Segment> out;
    // The size is tested first, so the two start-of-image bytes can be indexed.
    if (jpeg.size() < 4 || quint8(jpeg[0]) != 0xFF || quint8(jpeg[1]) != 0xD8)
        return {};
    qsizetype at = 2;
    // A segment needs at least four bytes here: 0xFF, the marker and a two-byte length.
    while (at + 4 <= jpeg.size()) {
        if (quint8(jpeg[at]) != 0xFF)
            return {};
        while (at < jpeg.size() && quint8(jpeg[at]) == 0xFF)
            ++at; // fill bytes
        const quint8 marker = quint8(jpeg[at++]);
        // The length is big-endian and counts its own two bytes but not the marker: 00 08 means
        // six bytes of payload.
        const int length = (quint8(jpeg[at]) << 8) | quint8(jpeg[at + 1]);
        // A length below 2 cannot cover its own field, and one that runs past the end would make
        // mid() return a shortened payload without any error.
        if (length < 2 || at + length > jpeg.size())
            return {};
        // The position still stands on the length field, so the payload starts two bytes on, and
        // adding the whole length afterwards lands on the next marker.
        out.push_back({marker, jpeg.mid(at + 2, length - 2)});
        at += length;
        if (marker == 0xDA) // start of scan: the entropy-coded data follows
            return out;
    }
    // The bytes ran out before a start of scan. The segments read so far are dropped, so a caller
    // can take an empty list to mean "not a JPEG".
    return {};
}

// APP1 and comment segments count whatever they hold. APP2 to APP15 count only if they start with
// "Exif", so a colour profile in APP2 is allowed. An empty list gives false too, which is why the
// tests check that the output has segments before they trust that answer.
bool carriesMetadata(const std::vector<Segment>& segments) {
    for (const auto& s : segments) {
        if (s.marker == 0xE1 || s.marker == 0xFE) // EXIF/XMP, comments
            return true;
        if (s.marker >= 0xE2 && s.marker <= 0xEF && s.payload.startsWith("Exif"))
            return true;
    }
    return false;
}

// The masks keep the low eight bits, so callers can pass a whole number as either byte:
// be16(0x0112) passes 0x01 and 0x0112 and gets 01 12.
QByteArray bytes2(int first, int second) {
    QByteArray out;
    out.append(char(first & 0xFF));
    out.append(char(second & 0xFF));
    return out;
}
QByteArray be16(int v) { return bytes2(v >> 8, v); }
QByteArray le16(int v) { return bytes2(v, v >> 8); }
QByteArray le32(int v) { return le16(v & 0xFFFF) + le16((v >> 16) & 0xFFFF); }

// An APP1 segment with one IFD entry: the orientation.
QByteArray exifSegment(int orientation) {
    // The TIFF header: "II" for little-endian, the fixed 42, and the offset of the first
    // directory, which is 8 because it follows these eight bytes directly.
    QByteArray tiff = QByteArray("II") + le16(42) + le32(8);
    // One entry: tag 0x0112 (orientation), type 3 (a 16-bit number), count 1. The value fills the
    // first half of a four-byte slot, le16(0) pads the rest, and the last zero says that no other
    // directory follows.
    tiff += le16(1) + le16(0x0112) + le16(3) + le32(1) + le16(orientation) + le16(0) + le32(0);
    // The explicit size keeps the two zero bytes, at which a plain C string would end.
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    // The length counts itself but not the marker. The TIFF part is 8 + 18 = 26 bytes and the
    // payload 32, so 34 is written.
    return QByteArray("\xFF\xE1", 2) + be16(int(payload.size()) + 2) + payload;
}

// The default quality keeps the colours of a JPEG close to the source, which the block comparison
// depends on. The writer fills the byte array through the buffer.
QByteArray encode(const QImage& image, const char* format = "jpeg", int quality = 100) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    EXPECT_TRUE(writer.write(image));
    return bytes;
}

// The tag goes directly after the two start-of-image bytes and the rest is copied as it was, so
// inputs for different orientations hold the same stored pixels.
QByteArray withOrientation(const QByteArray& jpeg, int orientation) {
    return jpeg.left(2) + exifSegment(orientation) + jpeg.mid(2);
}

QImage decode(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false); // what is stored, not what a viewer would turn
    return reader.read();
}

// A stored picture of 5 x 3 blocks of 16 pixels, each its own colour.
constexpr int kBlock = 16;
// Columns and rows differ, so the stored picture is 80 x 48 and a quarter turn changes its shape.
constexpr int kCols = 5;
constexpr int kRows = 3;
QColor blockColor(int bx, int by) {
    static const std::array<QRgb, 15> colors = {0xE53935, 0x1E88E5, 0x43A047, 0xFDD835, 0x8E24AA,
                                                0x00ACC1, 0xFB8C00, 0x6D4C41, 0x000000, 0xFFFFFF,
                                                0x3949AB, 0xC0CA33, 0xD81B60, 0x00897B, 0x757575};
    // Row by row: block (2, 1) is entry 1 * 5 + 2 = 7, 0x6D4C41.
    return QColor(colors[by * kCols + bx]);
}
QImage blocks() {
    QImage image(kCols * kBlock, kRows * kBlock, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, blockColor(x / kBlock, y / kBlock).rgb());
    return image;
}

// Where a stored pixel appears once the orientation is applied (w x h is the stored size).
QPoint shownAt(int orientation, QPoint p, int w, int h) {
    const int x = p.x(), y = p.y();
    // Orientations 2 to 4 mirror or half-turn the picture and keep its sides. From 5 on x and y
    // trade places, so the result lies in a picture of h x w.
    switch (orientation) {
    case 2:
        return {w - 1 - x, y};
    case 3:
        return {w - 1 - x, h - 1 - y};
    case 4:
        return {x, h - 1 - y};
    case 5:
        return {y, x};
    // A quarter turn clockwise: in an 80 x 48 picture the stored corner (0, 0) appears at (47, 0),
    // the top right of the upright 48 x 80.
    case 6:
        return {h - 1 - y, x};
    case 7:
        return {h - 1 - y, w - 1 - x};
    case 8:
        return {y, w - 1 - x};
    default:
        return {x, y};
    }
}

// The tolerance of 48 levels in each channel takes up what JPEG coding does to a colour.
bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 48 && std::abs(a.green() - b.green()) < 48 &&
           std::abs(a.blue() - b.blue()) < 48;
}

TEST(CropCenterSquare, EveryExifOrientationIsTurnedUprightAndNoMetadataIsWritten) {
    const QImage stored = blocks();
    const int w = stored.width(), h = stored.height();
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const QByteArray input = withOrientation(encode(stored), orientation);
        // Without a tag in the input, finding none in the output would prove nothing.
        ASSERT_TRUE(carriesMetadata(headerSegments(input))) << "the fixture carries its orientation";
        const std::optional<QByteArray> output = cropCenterSquare(input);
        ASSERT_TRUE(output.has_value()) << orientation;
        const auto segments = headerSegments(*output);
        ASSERT_FALSE(segments.empty()) << "not a JPEG, orientation " << orientation;
        EXPECT_FALSE(carriesMetadata(segments)) << "orientation " << orientation;
        const QImage square = decode(*output);
        ASSERT_EQ(square.size(), QSize(h, h)) << orientation; // the shorter side, either way up
        // The upright picture is w x h (1-4) or h x w (5-8); the square starts half the excess in.
        const bool turned = orientation >= 5;
        const int shownW = turned ? h : w, shownH = turned ? w : h;
        // Orientation 1 shows 80 x 48, so the origin is (16, 0); orientation 6 shows 48 x 80, so
        // it is (0, 16).
        const QPoint origin((shownW - h) / 2, (shownH - h) / 2);
        int checked = 0;
        for (int by = 0; by < kRows; ++by) {
            for (int bx = 0; bx < kCols; ++bx) {
                // The centre is the point farthest from the neighbouring blocks, whose colours can
                // bleed across an edge in a JPEG.
                const QPoint centre(bx * kBlock + kBlock / 2, by * kBlock + kBlock / 2);
                const QPoint inSquare = shownAt(orientation, centre, w, h) - origin;
                // Blocks cut away by the crop are skipped, as are points within two pixels of the
                // square's edge.
                if (!QRect(2, 2, h - 4, h - 4).contains(inSquare))
                    continue;
                ++checked;
                EXPECT_TRUE(near(square.pixelColor(inSquare), blockColor(bx, by)))
                    << "orientation " << orientation << " block " << bx << "," << by << " got "
                    << square.pixelColor(inSquare).name().toStdString();
            }
        }
        // Three of the five columns fall in the square, which makes nine centres. The lower bound
        // keeps the test from passing when nearly every block was skipped.
        EXPECT_GE(checked, 6) << orientation;
    }
}

TEST(CropCenterSquare, CentredSquareCappedAt1024) {
    struct Case {
        QSize size;
        QSize out;
    };
    // The shorter side sets the size up to 1024: 2000 is scaled down, 800 is not enlarged, and
    // 1024 and 1025 stand on either side of the cap.
    for (const Case& c : {Case{{3000, 2000}, {1024, 1024}}, Case{{800, 1201}, {800, 800}},
                          Case{{1024, 1024}, {1024, 1024}}, Case{{1025, 1025}, {1024, 1024}}}) {
        QImage image(c.size, QImage::Format_RGB32);
        image.fill(Qt::white);
        const auto out = cropCenterSquare(encode(image, "png"));
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(decode(*out).size(), c.out) << c.size.width() << "x" << c.size.height();
    }
    // 800 x 1201: the square starts at y = 200 (half of 401, rounded down): rows 199 and 200 differ.
    QImage tall(800, 1201, QImage::Format_RGB32);
    tall.fill(Qt::black);
    // The white band is exactly the 800 rows, 200 to 999, that the square should take.
    for (int y = 200; y < 1000; ++y)
        for (int x = 0; x < 800; ++x)
            tall.setPixel(x, y, qRgb(255, 255, 255));
    const QImage square = decode(*cropCenterSquare(encode(tall, "png")));
    // Rows 2 and 797 of the square are rows 202 and 997 of the picture. A square that starts three
    // rows too high or too low has a black row at one of these two places.
    EXPECT_GT(square.pixelColor(400, 2).lightness(), 200) << "row 200 is the first row";
    EXPECT_GT(square.pixelColor(400, 797).lightness(), 200) << "row 999 is the last row";
}

TEST(CropCenterSquare, BytesThatAreNoImageGiveNothing) {
    EXPECT_FALSE(cropCenterSquare(QByteArray("not an image at all")).has_value());
    EXPECT_FALSE(cropCenterSquare(QByteArray()).has_value());
}

// The image part of a multipart upload: its header block and bytes.
struct UploadedPart {
    // The text between the delimiter line and the blank line, without the line break that ends it.
    QByteArray headers;
    QByteArray bytes;
};
std::optional<UploadedPart> imagePart(const RecordedRequest& request) {
    const QByteArray type = request.header("Content-Type").value_or(QByteArray());
    const qsizetype at = type.indexOf("boundary=");
    if (at < 0)
        return std::nullopt;
    // 9 is the length of "boundary=".
    QByteArray boundary = type.mid(at + 9);
    // A quoted boundary loses its quotes: in "abc" the closing quote is at 4, so three characters
    // are taken from position 1.
    if (boundary.startsWith('"'))
        boundary = boundary.mid(1, boundary.indexOf('"', 1) - 1);
    const QByteArray delimiter = "--" + boundary;
    const QByteArray& body = request.body;
    qsizetype from = 0;
    while ((from = body.indexOf(delimiter, from)) >= 0) {
        // The 2 steps over the line break after the delimiter. After the last delimiter it steps
        // over the closing "--" instead; no header block follows there and the loop ends.
        const qsizetype headerStart = from + delimiter.size() + 2;
        const qsizetype headerEnd = body.indexOf("\r\n\r\n", headerStart);
        if (headerEnd < 0)
            break;
        // The line break before a delimiter belongs to the delimiter. Searching for both together
        // keeps two stray bytes off the end of the image.
        const qsizetype next = body.indexOf("\r\n" + delimiter, headerEnd);
        if (next < 0)
            break;
        UploadedPart found{body.mid(headerStart, headerEnd - headerStart),
                           body.mid(headerEnd + 4, next - headerEnd - 4)};
        if (found.headers.contains("name=\"image\""))
            return found;
        // Skipping only the line break leaves the position on the delimiter just found, which
        // opens the next part.
        from = next + 2;
    }
    return std::nullopt;
}

class ProfileImageSectionTest : public MeTest {
protected:
    void SetUp() override {
        MeTest::SetUp();
        ASSERT_TRUE(files.isValid());
        auto answer = [this](const RecordedRequest&) {
            // The flag is read for each request, so a test can set it after the routes are in
            // place.
            if (failUpload)
                return refusal(413, "PAYLOAD_TOO_LARGE");
            // The member record changes along with the answer, so both give the same address.
            member.profileImage = QStringLiteral("/api/profile/image/7?v=1");
            return data({{"userId", 7}, {"profileImage", *member.profileImage}});
        };
        // Both methods share one answer; the tests tell them apart by the method recorded with the
        // request.
        server.route("POST", "/api/profile", answer);
        server.route("PUT", "/api/profile", answer);
        server.route("DELETE", "/api/profile", [this](const RecordedRequest&) {
            member.profileImage.reset();
            return data({{"userId", 7}, {"message", "Profile image deleted"}});
        });
    }
    ProfileImageSection* open() {
        // The picker returns whatever the field holds when it is called, so a test can open the
        // section first and choose the file later.
        return show(new ProfileImageSection(*container, [this](QWidget*) { return picked; }));
    }
    QString file(const QByteArray& bytes) {
        // The counter gives every pick its own name, so a later file does not overwrite an earlier
        // one.
        const QString path = files.filePath(QStringLiteral("picked-%1").arg(++count));
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return path;
    }
    QPushButton* deleteButton(ProfileImageSection* section) {
        return section->findChild<QPushButton*>(QStringLiteral("profileImageDelete"));
    }

    QTemporaryDir files;
    int count = 0;
    // Empty stands for a picker closed without a choice.
    std::optional<QString> picked;
    bool failUpload = false;
};

TEST_F(ProfileImageSectionTest, FirstPictureIsPostedUprightSquareAndWithoutMetadata) {
    signIn();
    ProfileImageSection* section = open();
    EXPECT_FALSE(deleteButton(section)->isVisibleTo(section)) << "no picture, nothing to delete";
    saveBothThemes(*window, QStringLiteral("me_profile_image"));

    // A 1300 x 1100 photo stored on its side (orientation 6): upright it is 1100 x 1300.
    QImage stored(1300, 1100, QImage::Format_RGB32);
    stored.fill(Qt::darkBlue);
    picked = file(withOrientation(encode(stored, "jpeg", 90), 6));
    test::await(section->pickAndUpload());
    const auto posts = requestsTo("/api/profile");
    ASSERT_EQ(posts.size(), 1);
    // A first picture is created with POST; a test further down expects PUT when the member
    // already has an address.
    EXPECT_EQ(posts.first().method, QByteArray("POST"));
    const auto part = imagePart(posts.first());
    ASSERT_TRUE(part.has_value());
    EXPECT_TRUE(part->headers.contains("filename=\"profile.jpg\""));
    const auto segments = headerSegments(part->bytes);
    ASSERT_FALSE(segments.empty()) << "the upload is a JPEG";
    EXPECT_FALSE(carriesMetadata(segments));
    // The shorter side, 1100, is over the cap.
    EXPECT_EQ(decode(part->bytes).size(), QSize(1024, 1024));
    settle();
    EXPECT_TRUE(deleteButton(section)->isVisibleTo(section));
}

// Without a picture the initial stands out from its disc in both looks.
TEST_F(ProfileImageSectionTest, TheInitialReadsOnItsDiscInBothLooks) {
    signIn();
    ProfileImageSection* section = open();
    auto* avatar = section->findChild<QWidget*>(QStringLiteral("profileImageAvatar"));
    ASSERT_NE(avatar, nullptr);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        setDark(dark);
        settle();
        const QImage shot = avatar->grab().toImage();
        const QPoint centre(shot.width() / 2, shot.height() / 2);
        // The disc's own colour, just inside its top edge, above the letter.
        const QColor disc = shot.pixelColor(centre.x(), shot.height() / 8);
        int ink = 0;
        // Only the middle half in each direction is searched, where the letter stands.
        for (int y = shot.height() / 4; y < shot.height() * 3 / 4; ++y)
            for (int x = shot.width() / 4; x < shot.width() * 3 / 4; ++x) {
                const QColor c = shot.pixelColor(x, y);
                // The three channel differences are added up. Grey 140 on grey 100 gives 120 and
                // is not counted, so a letter too close to its disc fails.
                const int distance = std::abs(c.red() - disc.red()) + std::abs(c.green() - disc.green()) +
                                     std::abs(c.blue() - disc.blue());
                if (distance > 150)
                    ++ink;
            }
        EXPECT_GT(ink, 40) << "the initial's strokes, in a colour that reads on the disc";
    }
    setDark(false);
}

TEST_F(ProfileImageSectionTest, AnEmptyAddressCountsAsAPictureAndIsReplacedWithPut) {
    // The optional holds a value although its text is empty, and it is the value being there that
    // counts.
    member.profileImage = QString();
    signIn();
    ProfileImageSection* section = open();
    EXPECT_TRUE(deleteButton(section)->isVisibleTo(section));
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    picked = file(encode(image, "png"));
    test::await(section->pickAndUpload());
    ASSERT_EQ(requestsTo("/api/profile").size(), 1);
    EXPECT_EQ(requestsTo("/api/profile").first().method, QByteArray("PUT"));
}

TEST_F(ProfileImageSectionTest, CancelledOrUndecodablePicksUploadNothing) {
    signIn();
    ProfileImageSection* section = open();
    picked.reset();
    test::await(section->pickAndUpload());
    // This pick is a real, readable file, so it gets past the picker and stops at decoding.
    picked = file("plain text, not a picture");
    test::await(section->pickAndUpload());
    // Covers both picks above, since no request may have come from either.
    EXPECT_TRUE(requestsTo("/api/profile").isEmpty());
    EXPECT_FALSE(snacks->isShowing()) << "an undecodable file is dropped without a word";
}

TEST_F(ProfileImageSectionTest, FailedUploadSaysSoAndDeleteClearsThePicture) {
    member.profileImage = QStringLiteral("/api/profile/image/7?v=0");
    signIn();
    ProfileImageSection* section = open();
    failUpload = true;
    // Calls upload directly, past the picker and the crop, so the single byte need not be an
    // image.
    test::await(section->upload(kit::http::MultipartFile::fromBytes("x", QStringLiteral("profile.jpg"))));
    EXPECT_TRUE(snacks->isShowing());
    EXPECT_TRUE(snacks->currentText().startsWith(QStringLiteral("Image upload failed: ")));
    // The busy state has to end on failure too, or the member could not try again.
    EXPECT_FALSE(section->isBusy());
    EXPECT_TRUE(section->findChild<QPushButton*>(QStringLiteral("profileImageChange"))->isEnabled());

    // The failure flag is still set, but the DELETE route does not look at it.
    test::await(section->deleteImage());
    EXPECT_EQ(requestsTo("/api/profile").last().method, QByteArray("DELETE"));
    settle();
    EXPECT_FALSE(state().user->profileImage.has_value());
    EXPECT_FALSE(deleteButton(section)->isVisibleTo(section));
}

} // namespace
} // namespace vl::test
