/*
 * Turns settings-form values into text and back, and tests one field text against another. Readers
 * answer text they can't use with an empty result, and no state passes between calls. Dates and
 * numbers share readWholeNumber: parseFormDate reads its three parts with it, and readFormNumber
 * tries it before the floating-point forms. evaluateFormCondition sends both texts through
 * readFormNumber and lets byOrder judge the outcome, falling back to text order.
 */
#include "app/screens/me/settings/form_codecs.h"

#include "kit/json/json_text_form.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <QRegularExpression>

#include <cmath>

namespace vl {

QStringList parseMultiSelectValue(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    // In the comma form " a, ,b " gives "a" and "b"; the JSON branch below keeps empty items and
    // outer spaces.
    if (!trimmed.startsWith(QLatin1Char('['))) {
        QStringList items;
        for (const QString& part : trimmed.split(QLatin1Char(','))) {
            const QString item = part.trimmed();
            if (!item.isEmpty())
                items << item;
        }
        return items;
    }
    boost::system::error_code error;
    const QByteArray utf8 = trimmed.toUtf8();
    // With the error_code argument, malformed JSON is reported in error instead of thrown. The
    // view only points into utf8, so that array must outlive the call.
    const boost::json::value parsed = boost::json::parse(std::string_view(utf8.constData(), utf8.size()), error);
    if (error || !parsed.is_array())
        return {};
    QStringList items;
    // A null element becomes the word "null" here, so [1,null] still yields two items.
    for (const auto& element : parsed.get_array())
        items << (element.is_null() ? QStringLiteral("null") : kit::jsonTextForm(element));
    return items;
}

QString encodeMultiSelectValue(const QStringList& items) {
    // The comma form drops blank items and trims the others, so any item it would change goes as JSON.
    bool plain = true;
    for (const QString& item : items)
        if (item.isEmpty() || item != item.trimmed() || item.contains(QLatin1Char(',')) ||
            item.startsWith(QLatin1Char('[')))
            plain = false;
    // An empty list also ends here and gives empty text, which parseMultiSelectValue reads back as
    // no items.
    if (plain)
        return items.join(QLatin1Char(','));
    boost::json::array list;
    for (const QString& item : items)
        list.emplace_back(boost::json::string_view(item.toStdString()));
    return QString::fromStdString(boost::json::serialize(list));
}

// An invalid QDate has year, month and day 0 and comes out as "0000-00-00", which parseFormDate
// rejects.
QString formatFormDate(const QDate& date) {
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

namespace {

std::optional<qint64> readWholeNumber(const QString& text) {
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    static const QRegularExpression hex(QStringLiteral("^([+-]?)0[xX]([0-9a-fA-F]+)$"));
    const QString trimmed = text.trimmed();
    bool ok = false;
    if (decimal.match(trimmed).hasMatch()) {
        const qint64 value = trimmed.toLongLong(&ok, 10);
        if (ok)
            return value;
        // A decimal beyond 64 bits is nothing here; readFormNumber can still read it as a double.
        return std::nullopt;
    }
    // The sign is captured apart from the digits and applied afterwards: "-0x10" is read as 16 and
    // returned as -16.
    if (const auto m = hex.match(trimmed); m.hasMatch()) {
        const qint64 value = m.captured(2).toLongLong(&ok, 16);
        if (ok)
            return m.captured(1) == QLatin1String("-") ? -value : value;
    }
    return std::nullopt;
}

} // namespace

namespace {

// 128 bits hold any year, month and day that read as 64-bit numbers, so the carry cannot overflow.
__extension__ using FormDateWide = __int128;

// C++ division truncates toward zero, so 1 is taken off when there is a remainder and the signs
// differ: -1 by 12 gives -1, not 0. The remainder the callers derive from it is then never
// negative.
FormDateWide formDateFloorDiv(FormDateWide a, FormDateWide b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days from 1970-01-01 to a proleptic Gregorian date with a year 0, month in 1..12.
FormDateWide formDateDaysFromCivil(FormDateWide year, int month, int day) {
    // January and February count as the end of the previous year, which puts the leap day last in
    // the counted year.
    year -= month <= 2 ? 1 : 0;
    const FormDateWide era = formDateFloorDiv(year, 400);
    const FormDateWide yearOfEra = year - era * 400;
    // March is month 0 here, and the fraction gives the days before a month: for April, (153 * 1 +
    // 2) / 5 = 31.
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const FormDateWide dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // For 1970-01-01 the counted year is 1969: era 4, year of era 369, day of year 306, so 584388
    // + 135080 - 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

} // namespace

std::optional<QDate> parseFormDate(const QString& text) {
    // A minus sign splits too, so "2024--1-05" has four parts and gives nothing.
    const QStringList parts = text.split(QLatin1Char('-'));
    if (parts.size() != 3)
        return std::nullopt;
    const auto year = readWholeNumber(parts[0]);
    const auto month = readWholeNumber(parts[1]);
    const auto day = readWholeNumber(parts[2]);
    if (!year || !month || !day || *year < -9999 || *year > 9999)
        return std::nullopt;
    // Month and day overflow carry into the next month and year, as calendar arithmetic does; a date
    // outside the years the written form can hold (1 to 9999) is none.
    const FormDateWide months = FormDateWide(*year) * 12 + (FormDateWide(*month) - 1);
    // 2024-13-01 makes 24300 months, hence year 2025, month 1; month 0 makes 24287, December 2023.
    const FormDateWide carriedYear = formDateFloorDiv(months, 12);
    const int carriedMonth = int(months - carriedYear * 12) + 1;
    // The day is an offset from the first of the month: 2024-02-30 lands on 2024-03-01, and day 0
    // is the last day of the month before.
    const FormDateWide days = formDateDaysFromCivil(carriedYear, carriedMonth, 1) + (FormDateWide(*day) - 1);
    if (days < formDateDaysFromCivil(1, 1, 1) || days > formDateDaysFromCivil(9999, 12, 31))
        return std::nullopt;
    constexpr qint64 julianDayOf1970 = 2440588;
    return QDate::fromJulianDay(qint64(days) + julianDayOf1970);
}

std::optional<std::pair<QDate, QDate>> parseFormDateRange(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('~'));
    if (parts.size() != 2)
        return std::nullopt;
    // The order of the two dates is not checked; they are returned as written.
    const auto start = parseFormDate(parts[0].trimmed());
    const auto end = parseFormDate(parts[1].trimmed());
    if (!start || !end)
        return std::nullopt;
    return std::make_pair(*start, *end);
}

QString formatFormDateRange(const QDate& start, const QDate& end) {
    return formatFormDate(start) + QLatin1Char('~') + formatFormDate(end);
}

std::optional<FormNumber> readFormNumber(const QString& text) {
    const QString trimmed = text.trimmed();
    // Whole numbers are tried first so that they stay exact as qint64.
    if (const auto whole = readWholeNumber(trimmed))
        return FormNumber(*whole);
    static const QRegularExpression floating(
        QStringLiteral("^[+-]?(NaN|Infinity|([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?)$"));
    const auto m = floating.match(trimmed);
    if (!m.hasMatch())
        return std::nullopt;
    const bool negative = trimmed.startsWith(QLatin1Char('-'));
    if (m.captured(1) == QLatin1String("NaN"))
        return FormNumber(std::nan(""));
    if (m.captured(1) == QLatin1String("Infinity"))
        return FormNumber(negative ? -INFINITY : INFINITY);
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    // An overflow such as "1e999" clears ok but returns infinity, which is kept as the value.
    if (!ok && !std::isinf(value))
        return std::nullopt;
    return FormNumber(value);
}

namespace {

// -1, 0, 1, or nothing when either side is NaN.
std::optional<int> compareNumbers(const FormNumber& a, const FormNumber& b) {
    // Two whole numbers are compared without going through double, which can't tell
    // 9007199254740993 from 9007199254740992.
    if (std::holds_alternative<qint64>(a) && std::holds_alternative<qint64>(b)) {
        const qint64 x = std::get<qint64>(a);
        const qint64 y = std::get<qint64>(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const auto asDouble = [](const FormNumber& n) {
        return std::holds_alternative<qint64>(n) ? double(std::get<qint64>(n)) : std::get<double>(n);
    };
    const double x = asDouble(a);
    const double y = asDouble(b);
    if (std::isnan(x) || std::isnan(y))
        return std::nullopt;
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Turns an order into the operator's answer. Without an order (a NaN side) "!=" is true and the
// other five are false; an unknown operator gives nothing in either case.
std::optional<bool> byOrder(const QString& op, std::optional<int> order) {
    if (op == QLatin1String("!="))
        return !order || *order != 0;
    if (!order)
        return op == QLatin1String("==") || op == QLatin1String(">") || op == QLatin1String(">=") ||
                       op == QLatin1String("<") || op == QLatin1String("<=")
                   ? std::optional<bool>(false)
                   : std::nullopt;
    if (op == QLatin1String("=="))
        return *order == 0;
    if (op == QLatin1String(">"))
        return *order > 0;
    if (op == QLatin1String(">="))
        return *order >= 0;
    if (op == QLatin1String("<"))
        return *order < 0;
    if (op == QLatin1String("<="))
        return *order <= 0;
    return std::nullopt;
}

} // namespace

bool evaluateFormCondition(const QString& actual, const QString& op, const QString& expected) {
    if (op == QLatin1String("includes"))
        return actual.contains(expected);
    const auto left = readFormNumber(actual);
    const auto right = readFormNumber(expected);
    // By value "10" > "9" is true, though as text it would be false. An unknown operator drops
    // through to the text comparison, where value_or makes it false.
    if (left && right) {
        if (const auto result = byOrder(op, compareNumbers(*left, *right)))
            return *result;
    }
    // QString compares by UTF-16 code unit.
    const int order = QString::compare(actual, expected, Qt::CaseSensitive);
    return byOrder(op, order < 0 ? -1 : (order > 0 ? 1 : 0)).value_or(false);
}

QString formValueText(const boost::json::value& value) { return kit::jsonTextForm(value); }

} // namespace vl
