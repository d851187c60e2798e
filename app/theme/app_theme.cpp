/*
 * Builds the light and dark themes from a single function, so both fill the same fields and differ
 * only where a value depends on the dark flag. The colour scheme is generated from the seed first
 * and then overridden role by role. Text styles, fields, buttons, app bar, divider and switch
 * follow, drawing on the same small palette and on three shared ink strengths. The two public
 * functions take no arguments and each call returns a new ThemeData.
 */
#include "app/theme/app_theme.h"

namespace vl {
namespace {

using kit::theme::ButtonStyle;
using kit::theme::ColorScheme;
using kit::theme::TextRole;
using kit::theme::TextStyle;
using kit::theme::ThemeData;

// Colours are written as alpha, red, green, blue, one byte each: 0xFF0F172A is opaque with red 0F,
// green 17 and blue 2A. Leaving out the leading FF would make a colour fully transparent.
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kTransparent = 0x00000000;
constexpr QRgb kSlate50 = 0xFFF8FAFC;
constexpr QRgb kSlate200 = 0xFFE2E8F0;
constexpr QRgb kSlate300 = 0xFFCBD5E1;
constexpr QRgb kSlate400 = 0xFF94A3B8;
constexpr QRgb kSlate500 = 0xFF64748B;
constexpr QRgb kSlate700 = 0xFF334155;
constexpr QRgb kSlate800 = 0xFF1E293B;
constexpr QRgb kSlate900 = 0xFF0F172A;
constexpr QRgb kSky50 = 0xFFF0F9FF;
constexpr QRgb kSky100 = 0xFFE0F2FE;
constexpr QRgb kRed600 = 0xFFDC2626;
constexpr QRgb kRed400 = 0xFFF87171;

ThemeData buildTheme(bool dark) {
    ThemeData t;
    ColorScheme& c = t.colors;
    // This has to come first, since it replaces the whole scheme. Roles not assigned below keep
    // their generated colour, as onSecondaryContainer does in the light theme.
    c = ColorScheme::fromSeed(kThemeSeedColor, dark);
    c.surfaceTint = kTransparent;
    c.primary = kThemeSeedColor;
    c.onPrimary = kWhite;
    // The container and its ink switch together: seed under white in the dark theme, pale sky
    // under seed in the light one. Changing one alone can leave the text unreadable.
    c.primaryContainer = dark ? kThemeSeedColor : kSky100;
    c.onPrimaryContainer = dark ? kWhite : kThemeSeedColor;
    c.secondary = kThemeSeedColor;
    c.onSecondary = kWhite;
    c.secondaryContainer = dark ? kThemeSeedColor : kSky50;
    // White reads at 2.8:1 on the sky container; the dark theme's deepest ink reads at 6.4:1, as on its error.
    if (dark)
        c.onSecondaryContainer = kSlate900;
    c.surface = dark ? kSlate800 : kWhite;
    c.onSurface = dark ? kSlate50 : kSlate900;
    c.onSurfaceVariant = dark ? kSlate300 : kSlate700;
    c.surfaceContainerLow = dark ? kSlate800 : kSlate50;
    // In both themes this is darker than surfaceContainerLow: kSlate900 against kSlate800 when
    // dark, F5F6F8 against F8FAFC when light.
    c.surfaceContainerLowest = dark ? kSlate900 : 0xFFF5F6F8;
    c.outline = dark ? kSlate400 : kSlate500;
    c.outlineVariant = dark ? kSlate700 : kSlate200;
    c.error = dark ? kRed400 : kRed600;
    c.onError = dark ? kSlate900 : kWhite;

    // Same choice as c.surface, so plain surfaces merge with the page behind them; the two need to
    // change together to keep that.
    t.scaffoldBackground = dark ? kSlate800 : kWhite;

    // Three ink strengths, each flipped with the theme so that text contrasts with the surface:
    // strong for titles and main text, medium for BodyMedium, muted for labels, hints and small
    // text.
    const QRgb strong = dark ? kSlate50 : kSlate900;
    const QRgb medium = dark ? kSlate300 : kSlate700;
    const QRgb muted = dark ? kSlate400 : kSlate500;
    auto style = [](int size, int weight, std::optional<double> spacing, QRgb color) {
        return TextStyle{size, weight, spacing, color};
    };
    t.textStyle(TextRole::DisplaySmall) = style(26, 800, -0.5, strong);
    t.textStyle(TextRole::HeadlineMedium) = style(22, 800, -0.4, strong);
    t.textStyle(TextRole::TitleLarge) = style(17, 700, -0.3, strong);
    // No spacing is given here, which is kept distinct from an explicit 0; only the styles with a
    // number set their own.
    t.textStyle(TextRole::TitleMedium) = style(15, 600, std::nullopt, strong);
    t.textStyle(TextRole::BodyLarge) = style(15, 500, std::nullopt, strong);
    t.textStyle(TextRole::BodyMedium) = style(14, 400, std::nullopt, medium);
    t.textStyle(TextRole::BodySmall) = style(13, 400, std::nullopt, muted);
    // White in both themes, unlike the other roles, so it needs a coloured ground: on the light
    // theme's white surface it would vanish. Its 15 and 700 match the filled button below.
    t.textStyle(TextRole::LabelLarge) = style(15, 700, std::nullopt, kWhite);
    t.textStyle(TextRole::LabelMedium) = style(12, 600, std::nullopt, muted);
    t.textStyle(TextRole::LabelSmall) = style(11, 600, -0.1, muted);

    auto& f = t.field;
    // In the dark theme the fill equals the surface, so the outline alone marks the field's edge;
    // in the light theme the fill is slightly darker than white.
    f.fill = dark ? kSlate800 : kSlate50;
    f.padding = 14;
    f.label = style(12, 600, std::nullopt, muted);
    f.hint = style(15, 400, std::nullopt, muted);
    f.outline = dark ? kSlate700 : kSlate200;
    f.outlineWidth = 1;
    f.focusedOutline = kThemeSeedColor;
    // Focus thickens the outline from 1 to 1.5, with or without an error, so an invalid field
    // still shows that it has focus.
    f.focusedWidth = 1.5;
    f.errorOutline = dark ? kRed400 : kRed600;
    f.errorWidth = 1;
    f.focusedErrorWidth = 1.5;
    f.radius = 10;
    f.labelGap = 4;

    // The values are positional, so an edit must keep ButtonStyle's order in all three lines. The
    // filled and text buttons look alike in both themes; only the outlined one takes colours that
    // depend on the dark flag.
    t.filledButton = ButtonStyle{kThemeSeedColor, kWhite, kTransparent, 0, 50, true, 10, 15, 700};
    t.outlinedButton = ButtonStyle{kTransparent, strong, dark ? kSlate700 : kSlate200, 1, 46, true, 10, 14, 600};
    t.textButton = ButtonStyle{kTransparent, kThemeSeedColor, kTransparent, 0, 40, false, 20, 13, 600};

    t.appBar.background = dark ? kSlate800 : kWhite;
    t.appBar.foreground = strong;
    t.appBar.title = style(17, 700, -0.3, strong);

    t.divider = {dark ? kSlate700 : kSlate200, 1, 0};
    t.overlaySurfaceTint = kTransparent;
    // Four colours by position: the third is the seed in both themes, while the others change with
    // the dark flag.
    t.switchStyle = {dark ? kSlate900 : kWhite, dark ? kSlate400 : kSlate500, kThemeSeedColor,
                     dark ? kSlate700 : kSlate200};
    return t;
}

} // namespace

ThemeData buildAppTheme() { return buildTheme(false); }

ThemeData buildDarkTheme() { return buildTheme(true); }

} // namespace vl
