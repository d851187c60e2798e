/*
 * Turns the stored text of a cell into the text a member reads. displayCellValue settles masked,
 * unique-id, empty and legacy formula cells first, in that order, and then branches on the column
 * type. The codecs read structured texts such as dates, selections and links, and the helpers here
 * lay out what they return. Numbers, periods and date-times that cannot be read are shown as
 * typed, not dropped. The column's setting supplies units and the target of a link. The number
 * formatters, kept per language, are the one state that outlives a call.
 */
#include "app/board/cells/cell_display.h"

#include "app/board/cells/cell_codecs.h"
#include "app/board/cells/column_type.h"
#include "app/util/date_format.h"
#include "kit/async/clock.h"
#include "kit/json/json_reader.h"

#include <boost/json/parse.hpp>

#include <unicode/numberformatter.h>

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <memory>

namespace vl {

namespace {

QString fromIcu(const icu::UnicodeString& text) {
    // Both sides hold UTF-16, so the units are copied as they are. The length is passed because
    // the ICU buffer need not end in a null.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

std::optional<QString> settingText(const ViewerColumnDto& column, const char* key) {
    if (!column.setting)
        return std::nullopt;
    const auto* value = column.setting->if_contains(key);
    if (!value || !value->is_string())
        return std::nullopt;
    return kit::toQString(value->as_string());
}

std::optional<QString> unitOf(const ViewerColumnDto& column) {
    auto unit = settingText(column, "unit");
    // An empty unit counts as none, so callers add neither the unit nor a blank before it.
    if (!unit || unit->isEmpty())
        return std::nullopt;
    return unit;
}

QString withUnit(const ViewerColumnDto& column, const QString& text) {
    const auto unit = unitOf(column);
    if (!unit)
        return text;
    // The unit joins without a blank, and any position other than "left", or none, puts it on the
    // right: "5" with unit "kg" gives "5kg".
    return settingText(column, "unitPosition") == QStringLiteral("left") ? *unit + text : text + *unit;
}

QString dateFieldsText(const CellDateFields& fields, bool withTime) {
    QString text = writeDateCell(fields.date);
    if (withTime)
        text += QLatin1Char(' ') + fields.time.toString(QStringLiteral("HH:mm"));
    return text;
}

QString periodPartText(const QString& part) {
    const auto fields = readDateCellFields(part);
    if (!fields)
        return part.trimmed();
    // The written form decides, not the hour: "2024-05-01T00:00" keeps its "00:00" while
    // "2024-05-01" stays a bare date. Trimming before the search for a blank matters because
    // splitting "a ~ b" leaves blanks at the edges, which would otherwise count as a time.
    const bool withTime = part.contains(QLatin1Char('T')) || part.trimmed().contains(QLatin1Char(' '));
    return dateFieldsText(*fields, withTime);
}

QString userText(const QString& value) {
    // Anchored at the end, so just a closing "(digits)" is cut and brackets inside a name stay:
    // "Team (A)(12)" becomes "Team (A)".
    static const QRegularExpression memberId(QStringLiteral("\\(\\d+\\)$"));
    QStringList names;
    for (const QString& part : value.split(QLatin1Char(','))) {
        QString name = part.trimmed();
        name.remove(memberId);
        name = name.trimmed();
        if (!name.isEmpty())
            names.append(name);
    }
    return names.join(QStringLiteral(", "));
}

QString lastUpdateText(const QString& value) {
    static const QRegularExpression emptyBrackets(QStringLiteral("^\\[\\s*\\]\\s*$"));
    if (emptyBrackets.match(value).hasMatch())
        return {};
    // A leading bracket group is kept and whatever follows it is cut: "[a] b" shows "[a]". Without
    // a closing bracket the whole text stays.
    if (value.startsWith(QLatin1Char('['))) {
        const qsizetype close = value.indexOf(QLatin1Char(']'));
        if (close > 0)
            return value.left(close + 1);
    }
    return value;
}

// The target column type a row link names in its first custom data entry.
std::optional<QString> linkTargetType(const ViewerColumnDto& column) {
    if (!column.setting)
        return std::nullopt;
    const auto* list = column.setting->if_contains("customDataList");
    if (!list || !list->is_array() || list->as_array().empty() || !list->as_array().front().is_string())
        return std::nullopt;
    // The entry is itself JSON held in a string, so it needs a second decode. A text that does not
    // decode names no target, and the link is then shown as an ordinary one.
    const auto& first = list->as_array().front().as_string();
    boost::json::value decoded;
    try {
        decoded = kit::parseJson(std::string_view(first.data(), first.size()));
    } catch (const kit::JsonDecodeError&) {
        return std::nullopt;
    }
    if (!decoded.is_object())
        return std::nullopt;
    const auto* type = decoded.as_object().if_contains("mappedTargetColumnType");
    if (!type || !type->is_string())
        return std::nullopt;
    return kit::toQString(type->as_string());
}

QString linkedCellText(const ViewerColumnDto& column, const QString& value) {
    const auto target = linkTargetType(column);
    // A link into a password column is masked whichever way the target is named.
    if (target == QStringLiteral("password") || isMaskedColumnType(target))
        return kMaskedCellText;
    const RowLinkCell link = readRowLinkCell(value);
    // Without a row id the text was not a readable link, so it is shown as it stands.
    if (!link.rowId)
        return value;
    return target == QStringLiteral("note") ? noteTitle(link.value) : link.value;
}

QString logText(QString value) {
    // The pair goes first; otherwise each "\r\n" would turn into two blanks.
    value.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return value;
}

// How many integer digits the plain decimal form of mantissa × 10^exponent has (0 or less below 1; 0 for
// zero). The exponent saturates, so any length of digits is read in one pass.
qint64 plainIntegerDigits(QStringView mantissa, QStringView exponent) {
    const qsizetype point = mantissa.indexOf(QLatin1Char('.'));
    const qsizetype whole = point < 0 ? mantissa.size() : point;
    qsizetype lead = 0;
    // Skips leading zeros and the point to reach the first significant digit. If there is none the
    // number is zero, whatever its exponent.
    while (lead < mantissa.size() && (mantissa[lead] == QLatin1Char('0') || mantissa[lead] == QLatin1Char('.')))
        ++lead;
    if (lead == mantissa.size())
        return 0;
    // A first digit before the point counts the places from it to the point: "0123.4" gives 3.
    // After the point, the zeros in between count negatively: "0.05" has lead 3 and point 1,
    // giving -1, and with exponent 3 the result is 2, the digits of 50.
    const qint64 digits = lead < whole ? whole - lead : -(lead - point - 1);
    bool negative = false;
    if (!exponent.isEmpty() && (exponent[0] == QLatin1Char('+') || exponent[0] == QLatin1Char('-'))) {
        negative = exponent[0] == QLatin1Char('-');
        exponent = exponent.mid(1);
    }
    qint64 shift = 0;
    constexpr qint64 kSaturated = qint64(1) << 50;
    // Capping at every step keeps the product within 64 bits, since ten times 2^50 still fits. The
    // cap lies far above the limit the caller compares with.
    for (const QChar c : exponent)
        shift = std::min(kSaturated, shift * 10 + (c.unicode() - '0'));
    return digits + (negative ? -shift : shift);
}

} // namespace

std::optional<QString> formatCellNumber(const QString& number, const QString& languageCode) {
    // The sign stays outside the first group, so plainIntegerDigits gets a bare mantissa. "5." and
    // ".5" pass; a lone "." and grouped digits such as "1,000" do not.
    static const QRegularExpression decimal(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)(?:[eE]([+-]?\\d+))?$"));
    const QString trimmed = number.trimmed();
    const auto match = decimal.match(trimmed);
    if (!match.hasMatch())
        return std::nullopt;
    // Written out, an exponent of a few digits asks for millions of digits: a number wider than the largest
    // double is not a number a cell shows, and keeps its text.
    constexpr qint64 kWidestDouble = std::numeric_limits<double>::max_exponent10 + 1;
    // The limit is 309 digits: "1e308" has 1 + 308 = 309 and is formatted, "1e309" has 310 and is
    // refused. This must come before ICU writes the number out.
    if (plainIntegerDigits(match.capturedView(1), match.capturedView(2)) > kWidestDouble)
        return std::nullopt;
    // One formatter per language, on the UI thread.
    static QHash<QString, std::shared_ptr<icu::number::LocalizedNumberFormatter>> formatters;
    auto& formatter = formatters[languageCode];
    if (!formatter) {
        // Ties at the fourth decimal go to the even neighbour: 0.0015 and 0.0025 both give 0.002.
        // Trailing zeros are not padded, so "1.50" reads "1.5".
        formatter = std::make_shared<icu::number::LocalizedNumberFormatter>(
            icu::number::NumberFormatter::withLocale(icu::Locale(languageCode.toLatin1().constData()))
                .precision(icu::number::Precision::maxFraction(3))
                .roundingMode(UNUM_ROUND_HALFEVEN));
    }
    const QByteArray digits = trimmed.toLatin1();
    UErrorCode status = U_ZERO_ERROR;
    // The decimal text goes to ICU directly, so no detour through a double can shift a tie or lose
    // digits of a long number.
    const auto formatted =
        formatter->formatDecimal(icu::StringPiece(digits.constData(), int32_t(digits.size())), status);
    const icu::UnicodeString text = formatted.toString(status);
    // One check covers both calls, because ICU functions do nothing once the status holds a
    // failure.
    if (U_FAILURE(status))
        return std::nullopt;
    return fromIcu(text);
}

QString formatLongDate(const QDate& date, const QString& languageCode) {
    const QString text = formatDateSkeleton(date, languageCode, "yMMMMd");
    // When no localized form comes back, the ISO date stands in, so the cell does not go blank.
    return text.isEmpty() ? writeDateCell(date) : text;
}

QString deadlineCellText(const ViewerColumnDto& column, const QString& value, const QString& languageCode,
                         const QDate& today) {
    const DeadlineCell deadline = readDeadlineCell(value);
    if (!deadline.date)
        return {};
    // Whole calendar days: elapsed time would count a day across a daylight-saving change as 23 or 25 hours.
    const QDate due = deadline.date->date();
    // Positive while the due date lies ahead: due on the 4th with today the 1st gives 3 and "D -
    // 3"; yesterday gives -1 and falls through to the long date.
    const qint64 days = today.daysTo(due);
    QString text;
    if (days >= 1)
        text = QStringLiteral("D - ") + QString::number(days);
    else if (days == 0)
        text = QStringLiteral("D - Day");
    else
        text = formatLongDate(due, languageCode);
    // Here the unit follows after a blank, for past dates too, and "unitPosition" is not
    // consulted, unlike in withUnit.
    if (const auto unit = unitOf(column))
        text += QLatin1Char(' ') + *unit;
    return text;
}

QString displayCellValue(const ViewerColumnDto& column, const QString& value, const QString& languageCode,
                         std::optional<std::int64_t> rowNum, std::optional<std::int64_t> tableId) {
    // Must stay ahead of every other branch, so that no later one can return the hidden text. The
    // mask has a fixed length and so does not tell how long the text is.
    if (isMaskedColumnType(column.blockType))
        return value.isEmpty() ? QString() : kMaskedCellText;
    const ColumnType type = columnTypeOf(column);
    // Comes before the empty check because this text is built from the ids, not from the stored
    // value: table 7, column 3, row 12 give "7-3-12". If the row or table is not given, nothing is
    // shown.
    if (type == ColumnType::uniqueIdBlock) {
        if (!rowNum || !tableId)
            return {};
        QString text = QStringLiteral("%1-%2-%3").arg(*tableId).arg(column.columnId).arg(*rowNum);
        if (const auto unit = unitOf(column))
            text += QLatin1Char(' ') + *unit;
        return text;
    }
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty())
        return {};
    // These block types map to numberBlock, so without this test the switch would reformat their
    // results as numbers. They keep their text and just gain the unit.
    if (isLegacyFormulaColumn(column))
        return withUnit(column, trimmed);
    switch (type) {
    case ColumnType::noteBlock:
        return noteTitle(trimmed);
    case ColumnType::numberBlock:
    case ColumnType::currencyBlock:
    case ColumnType::percentageBlock: {
        const auto formatted = formatCellNumber(trimmed, languageCode);
        // A text that is no number is shown without the unit.
        return formatted ? withUnit(column, *formatted) : trimmed;
    }
    case ColumnType::periodBlock: {
        QStringList parts;
        // Each side is formatted separately and empty sides drop out:
        // "2024-05-01T09:00~2024-05-02" reads "2024-05-01 09:00 ~ 2024-05-02", and "2024-05-01~"
        // loses its "~".
        for (const QString& part : trimmed.split(QLatin1Char('~'))) {
            const QString text = periodPartText(part);
            if (!text.isEmpty())
                parts.append(text);
        }
        return parts.join(QStringLiteral(" ~ "));
    }
    case ColumnType::dateTimeBlock: {
        const auto fields = readDateCellFields(trimmed);
        // The time is shown even if none was written, so a bare "2024-05-01" reads "2024-05-01
        // 00:00".
        return fields ? dateFieldsText(*fields, true) : trimmed;
    }
    case ColumnType::deadlineBlock:
        return deadlineCellText(column, trimmed, languageCode, kit::defaultClock().now().toLocalTime().date());
    case ColumnType::singleSelectionBlock:
        return readSingleSelect(column, trimmed).value_or(QString());
    case ColumnType::multiSelectionBlock:
        return readMultiSelect(column, trimmed).join(QStringLiteral(", "));
    case ColumnType::userBlock:
        return userText(trimmed);
    case ColumnType::imageBlock:
    case ColumnType::fileBlock: {
        const QStringList names = fileCellNames(trimmed);
        return names.isEmpty() ? QString() : names.first();
    }
    case ColumnType::switchBlock:
    case ColumnType::checkboxBlock:
        return {};
    case ColumnType::logBlock:
        return logText(trimmed);
    case ColumnType::lastUpdateBlock:
        return lastUpdateText(trimmed);
    case ColumnType::connectionBlock:
    case ColumnType::rowConnectionBlock:
        return linkedCellText(column, trimmed);
    default:
        return trimmed;
    }
}

bool cellCannotCompute(const ViewerColumnDto& column, const ViewerRowDto& row) {
    // The row's mark counts just for automated columns; on any other column it is ignored.
    return column.isAutomated() && row.isCannotCompute(column.columnId);
}

} // namespace vl
