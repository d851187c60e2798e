/*
 * Checks two Linux host helpers: the unread-style count badge drawn as an image, and the start-up
 * data built from argv and a data folder. The badge tests go from the count's text to the rendered
 * pixels, sampling positions and colours instead of comparing with a stored picture, so they don't
 * depend on exact glyph shapes. The command line tests compare plain strings.
 */
#include <QImage>

#include <gtest/gtest.h>

#include "host/linux/badge_icon.h"
#include "host/linux/engine_project.h"

namespace {

int whitePixels(const QImage& image) {
    int white = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = QColor::fromRgba(image.pixel(x, y));
            // Only opaque, nearly white pixels count, so edge pixels blended with the disc colour
            // are left out.
            if (c.alpha() == 255 && c.red() > 220 && c.green() > 220 && c.blue() > 220)
                ++white;
        }
    }
    return white;
}

TEST(BadgeIcon, TextIsTheDigitOrNinePlus) {
    const std::pair<int, const char*> cases[] = {{1, "1"}, {5, "5"}, {9, "9"}, {10, "9+"}, {250, "9+"}};
    for (const auto& [count, text] : cases)
        EXPECT_EQ(vl::host::badgeText(count), text) << count;
}

TEST(BadgeIcon, NothingIsDrawnForZeroOrLess) {
    EXPECT_TRUE(vl::host::createBadgeIcon(0).isNull());
    EXPECT_TRUE(vl::host::createBadgeIcon(-4).isNull());
}

TEST(BadgeIcon, RedDiscWithTransparentCornersAndWhiteText) {
    // 1 and 7 give a single digit, 10 the wider "9+".
    for (const int count : {1, 7, 10}) {
        SCOPED_TRACE(count);
        const QImage icon = vl::host::createBadgeIcon(count).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(icon.size(), QSize(16, 16));
        for (const QPoint corner : {QPoint(0, 0), QPoint(15, 0), QPoint(0, 15), QPoint(15, 15)})
            EXPECT_EQ(qAlpha(icon.pixel(corner)), 0) << corner.x() << "," << corner.y();
        // Inside the disc, clear of the text.
        EXPECT_EQ(icon.pixel(8, 1), vl::host::kBadgeColor);
        EXPECT_EQ(icon.pixel(8, 14), vl::host::kBadgeColor);
        EXPECT_GE(whitePixels(icon), 4) << "the count is drawn in white";
        // The text sits in the middle.
        int middle = 0;
        // Columns 3 to 12 and rows 4 to 11 form a 10 by 8 box centred in the 16 by 16 icon; text
        // drawn off to one side would leave too few light pixels here.
        for (int y = 4; y < 12; ++y)
            for (int x = 3; x < 13; ++x)
                middle += QColor(icon.pixel(x, y)).lightness() > 200 ? 1 : 0;
        EXPECT_GE(middle, 4);
    }
}

TEST(BadgeIcon, EveryCountAboveNineLooksTheSame) {
    // Without this inequality, the next check would also pass if every count gave the same image.
    EXPECT_NE(vl::host::createBadgeIcon(10, 64), vl::host::createBadgeIcon(9, 64));
    EXPECT_EQ(vl::host::createBadgeIcon(10, 64), vl::host::createBadgeIcon(99, 64));
}

TEST(CommandLine, ArgumentsAfterTheProgramNameAsUtf8) {
    const char* argv[] = {
        "velmora_mobile", "a",       "b c", "\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80", "", "\xFF", "\xC0\xAF",
        "\xED\xA0\x80",   "\xE2\x82"};
    // Nine entries give eight results: a rejected argument keeps its place as an empty string, so
    // later ones don't shift.
    const auto arguments = vl::host::commandLineArgumentsUtf8(static_cast<int>(std::size(argv)), argv);
    const std::vector<std::string> expected = {"a", "b c", "\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80", "", "", "", "", ""};
    EXPECT_EQ(arguments, expected) << "invalid UTF-8 (stray byte, overlong, surrogate, truncated) becomes empty";
    EXPECT_TRUE(vl::host::commandLineArgumentsUtf8(1, argv).empty());
}

TEST(CommandLine, ProjectPathsAreInsideTheDataFolder) {
    const auto project = vl::host::EngineProject::fromDataFolder("/opt/v/data", {"x"});
    EXPECT_EQ(project.assetsPath, "/opt/v/data/assets");
    EXPECT_EQ(project.icuDataPath, "/opt/v/data/icudtl.dat");
    EXPECT_EQ(project.appLibraryPath, "/opt/v/data/app.so");
    EXPECT_EQ(project.arguments, std::vector<std::string>{"x"});
}

} // namespace
