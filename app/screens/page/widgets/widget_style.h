#pragma once

#include "app/api/dto/page_dto.h"
#include "app/theme/theme_colors.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <QColor>
#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <variant>

namespace vl {

// A configured text colour; "#000000" (any case, spaces around) stands for "the theme's text colour" and
// gives the fallback, as does a value that reads as no colour.
QColor designTextColor(const boost::json::value* value, const QColor& fallback);

// A text size in logical pixels: a number above 0, or a text read as a decimal number once every "px" is
// dropped. Zero, negative numbers and anything else give none.
std::optional<double> designFontSize(const boost::json::value* value);

// "normal" 400, "medium" 500, "semibold" 600, "bold" 700; anything else 600.
int designFontWeight(const boost::json::value* value);

// The link a configured address stands for. A text without a scheme gets "https://" in front. Only http
// and https addresses with a host are links: anything else (file:, smb:, custom handlers) is none, so it
// is never handed to the system.
std::optional<QUrl> normalizeExternalUrl(const std::optional<QString>& text);

// Hands an http or https address to the platform's URL opener; every other address is dropped. The
// outcome is not looked at.
void openExternal(const QUrl& url);
using ExternalOpener = void (*)(const QUrl&);

struct ShortcutPage {
    QString pageId;
    friend bool operator==(const ShortcutPage&, const ShortcutPage&) = default;
};
struct ShortcutUrl {
    QUrl url;
    friend bool operator==(const ShortcutUrl&, const ShortcutUrl&) = default;
};
using ShortcutTarget = std::variant<ShortcutPage, ShortcutUrl>;

// What a shortcut button opens, from its properties; none makes the button inert.
std::optional<ShortcutTarget> shortcutAction(const boost::json::object& properties);

// The names from the topmost ancestor down to the page, at most ten, joined with " > "; empty for a page
// not in the list.
QString pageBreadcrumbText(const QList<PageDto>& pages, const QString& pageId);

// Tolerant readers of configuration maps.
namespace design {
const boost::json::value* find(const boost::json::object& map, const char* key);
// The value when it is a string.
std::optional<QString> text(const boost::json::object& map, const char* key);
// True only for the boolean true.
bool isOn(const boost::json::object& map, const char* key);
// A text unchanged or a number as the decimal text of its integer part; none otherwise.
std::optional<QString> idText(const boost::json::value* value);
// Any value in its text form (numbers without a fraction as integers); none when missing or null.
std::optional<QString> textForm(const boost::json::value* value);
// An integer, a finite number's integer part or, with `fromText`, a text holding an integer (spaces around it
// allowed); none otherwise.
std::optional<std::int64_t> wholeNumber(const boost::json::value* value, bool fromText = false);
} // namespace design

} // namespace vl
