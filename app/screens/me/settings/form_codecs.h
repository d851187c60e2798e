#pragma once
// How settings-form values travel as text: multi-select lists, dates and date ranges, and the
// visibility-condition comparison between two field values.

#include <boost/json/value.hpp>

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <variant>

namespace vl {

// "a,b" or a JSON list; blank parts of a comma list are dropped, a text that starts with "[" but is no
// JSON list gives nothing.
QStringList parseMultiSelectValue(const QString& text);
// Joined with "," while that reads back the same; otherwise (an item that is empty, has white space at
// either end, holds "," or starts with "[") a JSON list of texts, which the reader also takes.
QString encodeMultiSelectValue(const QStringList& items);

// "yyyy-MM-dd", the year padded to at least four digits; the reader takes back the years 1 to 9999.
QString formatFormDate(const QDate& date);
// Three "-"-separated whole numbers, normalised like calendar arithmetic (month 13 is January of the
// next year); nothing otherwise, and nothing when the result falls outside the years 1 to 9999.
std::optional<QDate> parseFormDate(const QString& text);
// "start~end", white space around either date allowed.
std::optional<std::pair<QDate, QDate>> parseFormDateRange(const QString& text);
QString formatFormDateRange(const QDate& start, const QDate& end);

// A whole number (sign, digits or "0x" and hex digits) or a floating-point literal (also NaN, Infinity).
using FormNumber = std::variant<qint64, double>;
std::optional<FormNumber> readFormNumber(const QString& text);

// One visibility condition on two texts: "includes" is a substring test; numbers compare by value when
// both read as numbers; otherwise "==", "!=", "<", "<=", ">", ">=" compare the texts by UTF-16 code
// unit. Any other operator is false.
bool evaluateFormCondition(const QString& actual, const QString& op, const QString& expected);

// The text a JSON value stands for in a form: a text as is, 3 as "3", true as "true"; null as "".
QString formValueText(const boost::json::value& value);

} // namespace vl
