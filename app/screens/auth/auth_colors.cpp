/*
 * Keeps the light and dark values of the signed-out palette in one table, built afresh on each
 * request. The per-colour functions ask the theme manager for the current brightness, build the
 * table and take one field from it. Nothing is cached, so a theme switch shows at the next call,
 * while a colour already written into a style sheet stays as it was until the caller asks again.
 */
#include "app/screens/auth/auth_colors.h"

#include "kit/theme/theme_manager.h"

namespace vl {

// The widget is not read, so a null context gives the same answer.
bool authIsDark(const QWidget*) { return kit::theme::ThemeManager::instance().current().isDark(); }

AuthColors AuthColors::forBrightness(bool dark) {
    // Light value first, dark second, both as 0xAARRGGBB; fromRgba keeps the alpha byte.
    const auto pick = [dark](QRgb light, QRgb darkValue) { return QColor::fromRgba(dark ? darkValue : light); };
    AuthColors c;
    c.bg = pick(0xFFF7F7F5, 0xFF0E0E10);
    c.panel = pick(0xFFF4F4F1, 0xFF22222A);
    c.card = pick(0xFFFFFFFF, 0xFF17171A);
    c.fieldRule = pick(0xFFD9D9D5, 0xFF34343A);
    c.ink1 = pick(0xFF111113, 0xFFF5F5F4);
    c.ink2 = pick(0xFF33363D, 0xFFD4D4D3);
    c.ink3 = pick(0xFF6B7280, 0xFF9A9A98);
    c.ctaBg = pick(0xFF111113, 0xFFFFFFFF);
    c.ctaInk = pick(0xFFFFFFFF, 0xFF0A0A0B);
    c.red = pick(0xFFE2495C, 0xFFE2495C);
    return c;
}

AuthColors AuthColors::forTheme(const kit::theme::ThemeData& theme) { return forBrightness(theme.isDark()); }

QColor authBgOf(const QWidget* context) { return AuthColors::forBrightness(authIsDark(context)).bg; }
QColor authPanelOf(const QWidget* context) { return AuthColors::forBrightness(authIsDark(context)).panel; }
QColor authCardOf(const QWidget* context) { return AuthColors::forBrightness(authIsDark(context)).card; }
QColor authFieldRuleOf(const QWidget* context) { return AuthColors::forBrightness(authIsDark(context)).fieldRule; }
QColor authInk1Of(const QWidget* context) { return AuthColors::forBrightness(authIsDark(context)).ink1; }
QColor authInk2Of(const QWidget* context) { return AuthColors::forBrightness(authIsDark(context)).ink2; }
QColor authInk3Of(const QWidget* context) { return AuthColors::forBrightness(authIsDark(context)).ink3; }
QColor authCtaBgOf(const QWidget* context) { return AuthColors::forBrightness(authIsDark(context)).ctaBg; }
QColor authCtaInkOf(const QWidget* context) { return AuthColors::forBrightness(authIsDark(context)).ctaInk; }
QColor authRedOf(const QWidget* context) { return AuthColors::forBrightness(authIsDark(context)).red; }

// Alpha is written as 0 to 255, which Qt style sheets accept: 0xFF111113 becomes "rgba(17, 17, 19,
// 255)".
QString authCss(const QColor& color) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

} // namespace vl
