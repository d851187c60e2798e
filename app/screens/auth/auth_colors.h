#pragma once

#include <QColor>

class QWidget;

namespace vl {

namespace kit::theme {
struct ThemeData;
} // namespace kit::theme

// Colours of the signed-out screens: each gives its dark value when the current theme's colour scheme
// is dark and its light value otherwise. The widget names the screen asking; the theme is the
// application's current one.
bool authIsDark(const QWidget* context);

QColor authBgOf(const QWidget* context);
QColor authPanelOf(const QWidget* context);
QColor authCardOf(const QWidget* context);
QColor authFieldRuleOf(const QWidget* context);
QColor authInk1Of(const QWidget* context);
QColor authInk2Of(const QWidget* context);
QColor authInk3Of(const QWidget* context);
QColor authCtaBgOf(const QWidget* context);
QColor authCtaInkOf(const QWidget* context);
QColor authRedOf(const QWidget* context);

// The same tokens for an explicit theme.
struct AuthColors {
    QColor bg, panel, card, fieldRule, ink1, ink2, ink3, ctaBg, ctaInk, red;
    static AuthColors forTheme(const kit::theme::ThemeData& theme);
    static AuthColors forBrightness(bool dark);
};

// "#AARRGGBB"-free CSS text of a colour, alpha included.
QString authCss(const QColor& color);

} // namespace vl
