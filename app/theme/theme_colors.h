#pragma once

#include "kit/theme/color_scheme.h"
#include "kit/theme/theme_manager.h"

#include <boost/json/value.hpp>

#include <QColor>
#include <QString>

#include <optional>

namespace vl {

// The low container surface; the surface where a theme leaves it unset.
inline QRgb lowSurface(const kit::theme::ColorScheme& colors) {
    return qAlpha(colors.surfaceContainerLow) ? colors.surfaceContainerLow : colors.surface;
}

// The quiet outline; the on-surface colour where a theme leaves it unset.
inline QRgb quietOutline(const kit::theme::ColorScheme& colors) {
    return qAlpha(colors.outlineVariant) ? colors.outlineVariant : colors.onSurface;
}

// A colour role of a scheme, e.g. &kit::theme::ColorScheme::primary.
using ColorRole = QRgb kit::theme::ColorScheme::*;

// The colour with its alpha replaced, e.g. a 12% wash of the accent behind an icon.
inline QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(alpha);
    return color;
}
inline QColor withAlpha(QRgb rgba, qreal alpha) { return withAlpha(QColor::fromRgba(rgba), alpha); }

// The colour with its own alpha scaled: a role a theme leaves unset stays transparent.
inline QColor scaledAlpha(QRgb rgba, qreal factor) {
    QColor color = QColor::fromRgba(rgba);
    color.setAlphaF(color.alphaF() * factor);
    return color;
}

// A role of the current theme as a colour, e.g. currentColor(&kit::theme::ColorScheme::error).
inline QColor currentColor(ColorRole role) { return QColor::fromRgba(kit::theme::currentTheme().colors.*role); }

// Style sheet rules for a thin horizontal scroll bar in the theme's colours, under a strip that scrolls
// sideways, in place of the platform's plain one.
QString thinHorizontalBarStyle(const kit::theme::ColorScheme& colors);
// The height that bar takes.
inline constexpr int kThinBarHeight = 6;

// The colour of a hex text: "#RGB", "RRGGBB" or "AARRGGBB" (alpha first), with or without one "#" and
// blanks around it. Every other value, other lengths, other characters and colour names give none.
std::optional<QColor> parseHexColor(const QString& text);
std::optional<QColor> parseHexColor(const boost::json::value* value);
std::optional<QColor> parseHexColor(const boost::json::value& value);

} // namespace vl
