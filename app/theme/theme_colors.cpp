/*
 * Builds a scroll bar style sheet from a colour scheme and reads hex colour texts. The JSON
 * overloads reduce to the text one, so all share its rules.
 */
#include "app/theme/theme_colors.h"
#include "kit/json/json_reader.h"

namespace vl {

QString thinHorizontalBarStyle(const kit::theme::ColorScheme& colors) {
    return QStringLiteral(
               "QScrollBar:horizontal { height: %1px; background: transparent; border: none; margin: 0; }"
               "QScrollBar::handle:horizontal { background: %2; border-radius: 3px; min-width: 32px; }"
               "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; border: none; }"
               "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: none; }")
        .arg(kThinBarHeight)
        .arg(QColor::fromRgba(colors.outlineVariant).name(QColor::HexArgb));
}

std::optional<QColor> parseHexColor(const QString& text) {
    QString hex = text.trimmed();
    if (hex.startsWith(QLatin1Char('#')))
        hex.remove(0, 1);
    // Short forms grow step by step to eight digits: "#0AF" becomes "00AAFF", then "FF00AAFF",
    // which is opaque. Four or five digits match no step and are refused below.
    if (hex.size() == 3) {
        QString doubled;
        for (const QChar c : hex)
            doubled.append(c).append(c);
        hex = doubled;
    }
    if (hex.size() == 6)
        hex.prepend(QStringLiteral("FF"));
    if (hex.size() != 8)
        return std::nullopt;
    // Digits only: the number parser would also take a sign or a "0x".
    for (const QChar c : hex)
        if (!(c >= QLatin1Char('0') && c <= QLatin1Char('9')) &&
            !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
            return std::nullopt;
    bool ok = false;
    // Eight hex digits fill exactly 32 bits, so no accepted text can overflow.
    const uint argb = hex.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return QColor::fromRgba(argb);
}

std::optional<QColor> parseHexColor(const boost::json::value* value) {
    // A null pointer, such as an absent member, and a value of another type both give no colour.
    if (!value || !value->is_string())
        return std::nullopt;
    return parseHexColor(kit::toQString(value->get_string()));
}

std::optional<QColor> parseHexColor(const boost::json::value& value) { return parseHexColor(&value); }

} // namespace vl
