/*
 * Compares the light and dark themes with fixed colours, first as data and then as drawn pixels.
 * The data test walks a table of colour roles and also looks at the palette and fonts. The
 * rendered test runs once per brightness: it loads both themes into the shared ThemeManager, shows
 * a window of sample widgets, grabs it as an image and reads single pixels. Focus decides which
 * outline is drawn, so a second image is taken after the focus moves to another field.
 */
#include "app/theme/app_theme.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/toggle_switch.h"

#include "tests/support/screen_shot.h"

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace vl;
using kit::theme::ColorScheme;
using kit::theme::TextRole;
using kit::theme::ThemeData;
using kit::theme::ThemeManager;
using kit::theme::ThemeMode;

namespace {

// Eight upper-case digits in the order alpha, red, green, blue, padded with zeros, so a mismatch
// prints as a readable colour. Transparent black gives "00000000".
std::string hex(QRgb c) { return QStringLiteral("%1").arg(c, 8, 16, QLatin1Char('0')).toUpper().toStdString(); }

void savePng(QWidget& w, const QString& name) { test::saveShot(w, name, QStringLiteral(".")); }

struct Expected {
    // A pointer to member, so one row reads the same role from both the light and the dark scheme.
    QRgb ColorScheme::*role;
    const char* name;
    QRgb light;
    QRgb dark;
};

} // namespace

TEST(AppTheme, ListedRolesReplaceTheGeneratedOnes) {
    const Expected table[] = {
        {&ColorScheme::surfaceTint, "surfaceTint", 0x00000000, 0x00000000},
        {&ColorScheme::primary, "primary", 0xFF0EA5E9, 0xFF0EA5E9},
        {&ColorScheme::onPrimary, "onPrimary", 0xFFFFFFFF, 0xFFFFFFFF},
        {&ColorScheme::primaryContainer, "primaryContainer", 0xFFE0F2FE, 0xFF0EA5E9},
        {&ColorScheme::onPrimaryContainer, "onPrimaryContainer", 0xFF0EA5E9, 0xFFFFFFFF},
        {&ColorScheme::secondary, "secondary", 0xFF0EA5E9, 0xFF0EA5E9},
        {&ColorScheme::onSecondary, "onSecondary", 0xFFFFFFFF, 0xFFFFFFFF},
        {&ColorScheme::secondaryContainer, "secondaryContainer", 0xFFF0F9FF, 0xFF0EA5E9},
        // Light keeps the generated colour here; dark takes an ink that reads on the sky container.
        {&ColorScheme::onSecondaryContainer, "onSecondaryContainer", 0xFF384956, 0xFF0F172A},
        {&ColorScheme::surface, "surface", 0xFFFFFFFF, 0xFF1E293B},
        {&ColorScheme::onSurface, "onSurface", 0xFF0F172A, 0xFFF8FAFC},
        {&ColorScheme::onSurfaceVariant, "onSurfaceVariant", 0xFF334155, 0xFFCBD5E1},
        {&ColorScheme::surfaceContainerLow, "surfaceContainerLow", 0xFFF8FAFC, 0xFF1E293B},
        {&ColorScheme::surfaceContainerLowest, "surfaceContainerLowest", 0xFFF5F6F8, 0xFF0F172A},
        {&ColorScheme::outline, "outline", 0xFF64748B, 0xFF94A3B8},
        {&ColorScheme::outlineVariant, "outlineVariant", 0xFFE2E8F0, 0xFF334155},
        {&ColorScheme::error, "error", 0xFFDC2626, 0xFFF87171},
        {&ColorScheme::onError, "onError", 0xFFFFFFFF, 0xFF0F172A},
        // Not listed: stays as generated from the seed.
        {&ColorScheme::tertiary, "tertiary", 0xFF64597C, 0xFFCEC0E8},
        {&ColorScheme::surfaceContainerHigh, "surfaceContainerHigh", 0xFFE5E8ED, 0xFF262A2E},
    };
    const ThemeData light = buildAppTheme();
    const ThemeData dark = buildDarkTheme();
    EXPECT_FALSE(light.isDark());
    EXPECT_TRUE(dark.isDark());
    EXPECT_EQ(light.brightnessName(), QStringLiteral("light"));
    EXPECT_EQ(dark.brightnessName(), QStringLiteral("dark"));
    for (const Expected& e : table) {
        // The role's member pointer is applied to each theme's colours. Both sides go through
        // hex() so that a failure shows colours and not decimal numbers.
        EXPECT_EQ(hex(light.colors.*e.role), hex(e.light)) << "light " << e.name;
        EXPECT_EQ(hex(dark.colors.*e.role), hex(e.dark)) << "dark " << e.name;
    }
    EXPECT_EQ(light.scaffoldBackground, 0xFFFFFFFFu);
    EXPECT_EQ(dark.scaffoldBackground, 0xFF1E293Bu);
    // The Qt palette has to carry the scaffold colour as well, since widgets without a style rule
    // of their own draw from it.
    EXPECT_EQ(dark.palette().color(QPalette::Window).rgba(), 0xFF1E293Bu);

    const QFont title = light.font(TextRole::TitleLarge);
    EXPECT_EQ(title.pixelSize(), 17);
    EXPECT_EQ(title.weight(), QFont::Bold);
    // In steps of 1/64, -0.3 is held as -19/64, about -0.297, so an exact comparison would fail.
    EXPECT_NEAR(title.letterSpacing(), -0.3, 0.02); // fonts keep spacing in 1/64 px
    EXPECT_EQ(dark.textStyle(TextRole::BodySmall).color, 0xFF94A3B8u);
}

// Rendered through the generated style sheet: the outline of a focused field with an error is the error
// colour at the focused width, never the focus colour; an on switch shows the seed track and the themed thumb.
class RenderedTheme : public ::testing::TestWithParam<bool> {};

TEST_P(RenderedTheme, FocusedErrorFieldAndOnSwitch) {
    const bool dark = GetParam();
    auto& manager = ThemeManager::instance();
    // Without a transition the new colours apply at once, and the grabbed image cannot catch a
    // blend of two themes.
    manager.setTransitionMs(0);
    manager.setThemes(buildAppTheme(), buildDarkTheme());
    manager.setMode(dark ? ThemeMode::Dark : ThemeMode::Light);
    const ThemeData& theme = manager.current();
    // The expected colours below are picked by this flag, so going on in the wrong mode would only
    // produce misleading failures.
    ASSERT_EQ(theme.isDark(), dark);
    const QRgb error = dark ? 0xFFF87171 : 0xFFDC2626;
    // The same values as surfaceContainerLow in the table above, for both brightnesses.
    const QRgb fill = dark ? 0xFF1E293B : 0xFFF8FAFC;

    QWidget window;
    window.setWindowTitle(QStringLiteral("theme"));
    // The layout belongs to the window, and adding a widget makes the window its parent, so
    // everything allocated here is deleted with the window.
    auto* layout = new QVBoxLayout(&window);
    auto* plain = new QLineEdit;
    auto* field = new QLineEdit;
    // Set before the window is shown, since Qt does not apply property selectors again by itself
    // when a property changes on a widget that is already styled.
    field->setProperty("error", true);
    auto* focusedOk = new QLineEdit;
    auto* toggle = new kit::ui::ToggleSwitch;
    toggle->setChecked(true);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    auto* filled = new QPushButton(QStringLiteral("Sign in"));
    filled->setProperty("variant", "filled");
    auto* outlined = new QPushButton(QStringLiteral("Cancel"));
    outlined->setProperty("variant", "outlined");
    layout->addWidget(divider);
    layout->addWidget(filled);
    layout->addWidget(outlined);
    layout->addWidget(plain);
    layout->addWidget(field);
    layout->addWidget(focusedOk);
    layout->addWidget(toggle);
    window.resize(320, 400);
    window.show();
    // A widget has keyboard focus only in the active window. Events are then processed so that the
    // focus change and the repaint happen before the grab.
    QApplication::setActiveWindow(&window);
    field->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(field->hasFocus());

    // The divider, button and switch checks further down also read this first image, in which the
    // field with the error has the focus.
    const QImage shot = window.grab().toImage();
    savePng(window, dark ? QStringLiteral("theme_fields_dark") : QStringLiteral("theme_fields_light"));
    // Maps a point inside a widget to the window and uses it directly as an image pixel, which
    // holds at a device pixel ratio of 1.
    auto at = [&](QWidget* w, int x, int y) { return shot.pixel(w->mapTo(&window, QPoint(x, y))); };
    // Half way down, the left edge is a straight vertical outline, clear of the corners. The same
    // height is used for all three line edits.
    const int mid = field->height() / 2;
    // Focused with an error: two pixels of error colour, then the fill.
    EXPECT_EQ(hex(at(field, 0, mid)), hex(error));
    EXPECT_EQ(hex(at(field, 1, mid)), hex(error));
    EXPECT_EQ(hex(at(field, 2, mid)), hex(fill));
    // Unfocused and without error: the plain one-pixel outline.
    EXPECT_EQ(hex(at(plain, 0, mid)), hex(dark ? 0xFF334155 : 0xFFE2E8F0));
    EXPECT_EQ(hex(at(plain, 1, mid)), hex(fill));

    // The same field without the error shows the focus colour instead.
    focusedOk->setFocus();
    // The second grab needs the focus change delivered first, or it would still show the old
    // outlines.
    QApplication::processEvents();
    const QImage shot2 = window.grab().toImage();
    // Pixel 1 tells the two widths apart: the focused outline covers pixels 0 and 1, the unfocused
    // one only pixel 0. The field with the error, now unfocused, therefore shows its fill at 1 and
    // the error colour at 0.
    EXPECT_EQ(hex(shot2.pixel(focusedOk->mapTo(&window, QPoint(1, mid)))), hex(0xFF0EA5E9));
    EXPECT_EQ(hex(shot2.pixel(field->mapTo(&window, QPoint(1, mid)))), hex(fill));
    EXPECT_EQ(hex(shot2.pixel(field->mapTo(&window, QPoint(0, mid)))), hex(error));

    // Divider colour; buttons at their minimum heights and filling the width.
    EXPECT_EQ(hex(shot.pixel(divider->mapTo(&window, QPoint(divider->width() / 2, divider->height() / 2)))),
              hex(dark ? 0xFF334155 : 0xFFE2E8F0));
    EXPECT_EQ(filled->height(), 50);
    EXPECT_EQ(outlined->height(), 46);
    EXPECT_EQ(filled->width(), plain->width());
    // Four pixels from the top of a button 50 high stays above the centred label, so the pixel is
    // background and not text.
    EXPECT_EQ(hex(shot.pixel(filled->mapTo(&window, QPoint(filled->width() / 2, 4)))), hex(0xFF0EA5E9));

    // The on switch: seed-coloured track, thumb white in light and slate in dark.
    const QPoint track = toggle->mapTo(&window, QPoint(6, toggle->height() / 2));
    // When on, the thumb sits at the right end with its centre about half the height from the
    // edge. A switch 52 wide and 32 high would be sampled at x = 52 - 16 - 1 = 35.
    const QPoint thumb =
        toggle->mapTo(&window, QPoint(toggle->width() - toggle->height() / 2 - 1, toggle->height() / 2));
    EXPECT_EQ(hex(shot.pixel(track)), hex(0xFF0EA5E9));
    EXPECT_EQ(hex(shot.pixel(thumb)), hex(dark ? 0xFF0F172A : 0xFFFFFFFF));
}

// The parameter is the dark flag; the name function makes the test names end in Light or Dark
// instead of an index.
INSTANTIATE_TEST_SUITE_P(BothThemes, RenderedTheme, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("Dark") : std::string("Light"); });
