#pragma once

#include "kit/theme/color_scheme.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QRgb>
#include <QString>

#include <array>
#include <optional>

namespace vl::kit::theme {

enum class TextRole {
    DisplaySmall,
    HeadlineMedium,
    TitleLarge,
    TitleMedium,
    BodyLarge,
    BodyMedium,
    BodySmall,
    LabelLarge,
    LabelMedium,
    LabelSmall,
};
inline constexpr int kTextRoleCount = 10;

// The value of the "textRole" property that the style sheet matches ("titleLarge", ...).
const char* textRoleName(TextRole role);

struct TextStyle {
    int size = 14;                       // logical pixels
    int weight = 400;                    // 100..900
    std::optional<double> letterSpacing; // logical pixels
    QRgb color = 0;

    // The base font with this size, weight and spacing.
    QFont font(const QFont& base = QFont()) const;
};

struct FieldStyle {
    QRgb fill = 0;
    int padding = 14;
    TextStyle label;
    TextStyle hint;
    QRgb outline = 0;
    double outlineWidth = 1;
    QRgb focusedOutline = 0;
    double focusedWidth = 1.5;
    QRgb errorOutline = 0;
    double errorWidth = 1;
    double focusedErrorWidth = 1.5;
    int radius = 10;
    int labelGap = 4;
};

struct ButtonStyle {
    QRgb background = 0; // transparent when 0 alpha
    QRgb foreground = 0;
    QRgb border = 0; // no border when 0 alpha
    double borderWidth = 0;
    int minHeight = 40;
    bool fullWidth = false;
    int radius = 10;
    int fontSize = 14;
    int fontWeight = 600;
};

struct AppBarStyle {
    QRgb background = 0;
    QRgb foreground = 0;
    TextStyle title;
};

struct DividerStyle {
    QRgb color = 0;
    int thickness = 1;
    int space = 0;
};

struct SwitchStyle {
    QRgb thumbOn = 0, thumbOff = 0, trackOn = 0, trackOff = 0;
};

// One complete theme: colour roles, text roles and component settings.
struct ThemeData {
    ColorScheme colors;
    QRgb scaffoldBackground = 0;
    std::array<TextStyle, kTextRoleCount> text{};
    FieldStyle field;
    ButtonStyle filledButton;
    ButtonStyle outlinedButton;
    ButtonStyle textButton;
    AppBarStyle appBar;
    DividerStyle divider;
    QRgb overlaySurfaceTint = 0; // dialogs, sheets and menus
    SwitchStyle switchStyle;

    bool isDark() const { return colors.dark; }
    // "dark" or "light", as sent on to pages and peers.
    QString brightnessName() const { return isDark() ? QStringLiteral("dark") : QStringLiteral("light"); }
    const TextStyle& textStyle(TextRole role) const { return text[static_cast<int>(role)]; }
    TextStyle& textStyle(TextRole role) { return text[static_cast<int>(role)]; }
    QFont font(TextRole role, const QFont& base = QFont()) const { return textStyle(role).font(base); }

    QPalette palette() const;
    // The one application-wide style sheet of this theme.
    QString styleSheet() const;
};

// A role's ARGB value as a colour, and as a style-sheet colour.
inline QColor rgba(QRgb value) { return QColor::fromRgba(value); }
inline QString cssColor(QRgb value) { return QColor::fromRgba(value).name(QColor::HexArgb); }

} // namespace vl::kit::theme
