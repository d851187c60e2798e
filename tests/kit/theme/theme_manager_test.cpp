/*
 * Switches the one shared theme manager between light and dark and counts how often each builder
 * lambda runs. The made-up themes carry different backgrounds, which tell which one is current.
 * The steps build on each other: later expectations rest on the mode and the counters left by
 * earlier ones.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "kit/theme/theme_manager.h"

namespace vl::kit::theme {
namespace {

ThemeData themeOf(bool dark, QRgb background) {
    ThemeData theme;
    theme.colors.dark = dark;
    theme.scaffoldBackground = background;
    return theme;
}

// Themes handed over as builders: only the shown brightness is built, the other on the first switch,
// each once.
TEST(ThemeManagerTest, BuildsEachThemeWhenFirstShown) {
    ThemeManager& manager = ThemeManager::instance();
    // With no transition, current() can be read right after a switch.
    manager.setTransitionMs(0);
    manager.setMode(ThemeMode::Light);
    int lightBuilds = 0;
    int darkBuilds = 0;
    // Attached after the first setMode, so that call is not counted.
    QSignalSpy changes(&manager, &ThemeManager::themeChanged);
    manager.setThemeBuilders(
        [&] {
            ++lightBuilds;
            return themeOf(false, 0xFF111111);
        },
        [&] {
            ++darkBuilds;
            return themeOf(true, 0xFF222222);
        });
    EXPECT_EQ(lightBuilds, 1);
    EXPECT_EQ(darkBuilds, 0);
    EXPECT_EQ(manager.current().scaffoldBackground, 0xFF111111u);
    ASSERT_EQ(changes.size(), 1);

    manager.setMode(ThemeMode::Dark);
    EXPECT_EQ(darkBuilds, 1);
    EXPECT_TRUE(manager.current().isDark());
    EXPECT_EQ(manager.current().scaffoldBackground, 0xFF222222u);

    manager.setMode(ThemeMode::Light);
    manager.setMode(ThemeMode::Dark);
    EXPECT_EQ(lightBuilds, 1);
    EXPECT_EQ(darkBuilds, 1);
    // One for setThemeBuilders and one for each of the three switches since then: dark, light,
    // dark.
    EXPECT_EQ(changes.size(), 4);

    // Themes handed over whole replace the builders.
    manager.setThemes(themeOf(false, 0xFF333333), themeOf(true, 0xFF444444));
    // The mode is still Dark, so the second of the pair shows.
    EXPECT_EQ(manager.current().scaffoldBackground, 0xFF444444u);
    manager.setMode(ThemeMode::Light);
    EXPECT_EQ(manager.current().scaffoldBackground, 0xFF333333u);
    EXPECT_EQ(lightBuilds, 1);
}

} // namespace
} // namespace vl::kit::theme
