/*
 * Converts the text a board cell holds into typed values and back: dates, deadlines, booleans,
 * selections, note titles, row links and file names. Where a cell may hold JSON, its first
 * character decides whether parsing is tried, and text that does not parse leads to the plain
 * reading or an empty result instead of a JsonDecodeError. Deadlines are read through the date
 * reader, and both selection readers use selectOptions to turn stored positions into labels. No
 * state is kept between calls apart from constant patterns.
 */
#include "app/board/cells/cell_codecs.h"

#include "app/board/cells/column_type.h"
#include "kit/json/json_reader.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>

namespace vl {

namespace {

QString pad2(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

std::optional<boost::json::value> decodeJson(const QString& text) {
    // Must stay a named local: the string_view passed to the parser points into these bytes.
    const QByteArray utf8 = text.toUtf8();
    try {
        return kit::parseJson(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    } catch (const kit::JsonDecodeError&) {
        return std::nullopt;
    }
}

QString jsonText(const boost::json::string& s) { return kit::toQString(s); }

// Adds each trimmed, non-empty label once.
void addLabel(QStringList& labels, QSet<QString>& seen, const QString& raw) {
    const QString label = raw.trimmed();
    if (label.isEmpty() || seen.contains(label))
        return;
    // The set answers the duplicate check, while the list keeps first-seen order. That order
    // matters because readSingleSelect and readMultiSelect take numbers as positions in it.
    seen.insert(label);
    labels.append(label);
}

std::optional<qint64> wholeNumber(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^[+-]?\\d+$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    // Text made only of digits can still overflow 64 bits; ok is then false and the result is
    // none.
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

// The sign is written apart from the padded number so that it does not use up one of the four
// digits: year -44 gives -0044, year 5 gives 0005. Years above 9999 simply grow longer, which
// readDateCellFields accepts up to six digits.
QString writeDateCell(const QDate& date) {
    const int year = date.year();
    const QString yearText = QStringLiteral("%1").arg(std::abs(year), 4, 10, QLatin1Char('0'));
    return (year < 0 ? QStringLiteral("-") : QString()) + yearText + QLatin1Char('-') + pad2(date.month()) +
           QLatin1Char('-') + pad2(date.day());
}

// Writes the clock fields as moment shows them in its own zone; seconds and the offset are
// dropped. readDateCell takes text without an offset as local time, so a moment in another zone
// has to be converted to local time before the call.
QString writeDateTimeCell(const QDateTime& moment) {
    const QTime time = moment.time();
    return writeDateCell(moment.date()) + QLatin1Char('T') + pad2(time.hour()) + QLatin1Char(':') + pad2(time.minute());
}

std::optional<CellDateFields> readDateCellFields(const QString& text) {
    QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Only the first blank becomes the T. In "2024-05-01 09:30 +09:00" the second one stays and is
    // matched by the optional space before the zone.
    const qsizetype blank = trimmed.indexOf(QLatin1Char(' '));
    if (blank >= 0)
        trimmed[blank] = QLatin1Char('T');
    // Groups 1 to 3 are the date, 4 to 6 the time, 7 the fraction and 8 the zone. The zone sits
    // inside the part that begins with T, so a bare date directly followed by an offset does not
    // match.
    static const QRegularExpression pattern(
        QStringLiteral("^([+-]?\\d{4,6})-(\\d{2})-(\\d{2})"
                       "(?:T(\\d{2}):(\\d{2})(?::(\\d{2})(?:[.,](\\d{1,9}))?)?\\s?([zZ]|[+-]\\d{2}(?::?\\d{2})?)?)?$"));
    const auto match = pattern.match(trimmed);
    if (!match.hasMatch())
        return std::nullopt;
    // The pattern checks only the digits; 2024-02-30 passes it and is turned away here.
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    CellDateFields fields;
    fields.date = date;
    fields.time = QTime(0, 0);
    if (match.hasCaptured(4)) {
        // The fraction is cut or padded to three digits, never rounded: "5" becomes 500 ms and
        // "123456" becomes 123 ms.
        const int ms = match.hasCaptured(7) ? match.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt() : 0;
        const QTime time(match.captured(4).toInt(), match.captured(5).toInt(),
                         match.hasCaptured(6) ? match.captured(6).toInt() : 0, ms);
        if (!time.isValid())
            return std::nullopt;
        fields.time = time;
        fields.hasTime = true;
    }
    const QString zone = match.captured(8);
    if (!zone.isEmpty()) {
        if (zone.compare(QLatin1String("z"), Qt::CaseInsensitive) == 0) {
            // Zero is still a given offset: readDateCell asks whether one is present, not what it
            // is, so Z means UTC and no zone means local time.
            fields.utcOffsetSeconds = 0;
        } else {
            // With the colon removed, +05:30 and +0530 read alike: 5 * 3600 + 30 * 60 = 19800
            // seconds. A short -03 has no minutes and gives -10800.
            QString digits = zone.mid(1);
            digits.remove(QLatin1Char(':'));
            const int hours = digits.left(2).toInt();
            const int minutes = digits.size() > 2 ? digits.mid(2).toInt() : 0;
            if (hours > 23 || minutes > 59)
                return std::nullopt;
            fields.utcOffsetSeconds = (zone.startsWith(QLatin1Char('-')) ? -1 : 1) * (hours * 3600 + minutes * 60);
        }
    }
    return fields;
}

std::optional<QDateTime> readDateCell(const QString& text) {
    const auto fields = readDateCellFields(text);
    if (!fields)
        return std::nullopt;
    if (fields->utcOffsetSeconds)
        return QDateTime(fields->date, fields->time, QTimeZone(*fields->utcOffsetSeconds));
    QDateTime local(fields->date, fields->time, Qt::LocalTime);
    if (!local.isValid()) {
        // A wall-clock time that a daylight-saving change skips (some zones skip midnight itself): read it as
        // the clock shows it after the change, never as no moment.
        const int offsetBefore = QDateTime(fields->date.addDays(-1), fields->time, Qt::LocalTime).offsetFromUtc();
        // The clock time is turned into UTC with the offset of the day before, then shown in local
        // time. If clocks jump from 02:00 to 03:00 and the offset goes from +1 to +2 hours, 02:30
        // becomes 01:30 UTC and then 03:30.
        local = QDateTime(fields->date, fields->time, Qt::UTC).addSecs(-offsetBefore).toLocalTime();
    }
    return local;
}

// Accepts a JSON object with "date" and "completed", or a plain date, which counts as not
// completed. Only a JSON true marks completion; the string "true" or the number 1 does not. An
// object without a readable date still keeps its completed flag.
DeadlineCell readDeadlineCell(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.startsWith(QLatin1Char('{'))) {
        const auto json = decodeJson(trimmed);
        if (json && json->is_object()) {
            const auto& object = json->as_object();
            DeadlineCell cell;
            const auto* date = object.if_contains("date");
            if (date && date->is_string() && !date->as_string().empty())
                cell.date = readDateCell(jsonText(date->as_string()));
            const auto* completed = object.if_contains("completed");
            cell.completed = completed && completed->is_bool() && completed->as_bool();
            return cell;
        }
    }
    return DeadlineCell{false, readDateCell(trimmed)};
}

// The accepted words depend on the kind: "1" is true only for a toggle switch, "on" and "checked"
// only for the other kinds. Anything else, empty text included, is false.
bool readBoolCell(CellEditKind kind, const QString& text) {
    const QString value = text.trimmed().toLower();
    if (kind == CellEditKind::toggleSwitch)
        return value == QLatin1String("1") || value == QLatin1String("true");
    return value == QLatin1String("true") || value == QLatin1String("on") || value == QLatin1String("checked");
}

// Labels from optionList win alone as soon as one is usable. Otherwise those of customDataList
// come first and the row values are added behind them: custom A, B with row values B, C gives A,
// B, C.
QStringList selectOptions(const ViewerColumnDto& column, const QStringList& rowValues) {
    QStringList labels;
    QSet<QString> seen;
    if (column.setting) {
        if (const auto* list = column.setting->if_contains("optionList"); list && list->is_array()) {
            for (const auto& element : list->as_array()) {
                if (!element.is_object())
                    continue;
                const auto* label = element.as_object().if_contains("label");
                if (label && label->is_string())
                    addLabel(labels, seen, jsonText(label->as_string()));
            }
            if (!labels.isEmpty())
                return labels;
        }
        if (const auto* custom = column.setting->if_contains("customDataList"); custom && custom->is_array()) {
            for (const auto& element : custom->as_array()) {
                if (element.is_string())
                    addLabel(labels, seen, jsonText(element.as_string()));
            }
        }
    }
    // Only a multi-selection value is split at commas; for other columns "Red, Blue" stays one
    // label.
    const bool multi = columnTypeOf(column) == ColumnType::multiSelectionBlock;
    for (const QString& value : rowValues) {
        if (multi) {
            for (const QString& part : value.split(QLatin1Char(',')))
                addLabel(labels, seen, part);
        } else {
            addLabel(labels, seen, value);
        }
    }
    return labels;
}

std::optional<QString> readSingleSelect(const ViewerColumnDto& column, const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QStringList options = selectOptions(column);
    // Labels are checked before positions, so an option that is itself named "2" is found by name.
    // With options A, B, C and no such label, "2" gives B.
    if (options.contains(trimmed))
        return trimmed;
    if (const auto n = wholeNumber(trimmed); n && *n >= 1 && *n <= options.size())
        return options.at(qsizetype(*n - 1));
    // Neither a label nor a position in range: the text is returned trimmed, so "9" with three
    // options stays "9" rather than being lost.
    return trimmed;
}

// Reads a JSON array of labels and 1-based positions, or a comma-separated list. Repeats are
// dropped and the first-seen order is kept.
QStringList readMultiSelect(const ViewerColumnDto& column, const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String("[]"))
        return {};
    QStringList labels;
    const auto add = [&labels](const QString& label) {
        if (!labels.contains(label))
            labels.append(label);
    };
    if (trimmed.startsWith(QLatin1Char('['))) {
        const auto json = decodeJson(trimmed);
        if (json && json->is_array()) {
            QStringList options;
            bool optionsRead = false;
            for (const auto& element : json->as_array()) {
                if (element.is_number()) {
                    // The options are built at most once, and only when a number occurs. A flag is
                    // used because an empty list is also a valid answer.
                    if (!optionsRead) {
                        options = selectOptions(column);
                        optionsRead = true;
                    }
                    // Fractions are cut towards zero; out-of-range numbers are dropped.
                    const double number = element.is_double()  ? element.as_double()
                                          : element.is_int64() ? double(element.as_int64())
                                                               : double(element.as_uint64());
                    // The range is checked before the cast, since converting a double that does
                    // not fit is undefined. With three options 3.9 picks the third, while 0.5 and
                    // 4 are dropped.
                    if (number >= 1 && number < double(options.size()) + 1)
                        add(options.at(qsizetype(number) - 1));
                } else if (element.is_string()) {
                    add(jsonText(element.as_string()));
                }
            }
            // A parsed array is final even when it gave no labels; other text goes on to the comma
            // split.
            return labels;
        }
    }
    for (const QString& part : trimmed.split(QLatin1Char(','))) {
        const QString label = part.trimmed();
        if (!label.isEmpty())
            add(label);
    }
    return labels;
}

// readMultiSelect trims each part, so the blank after the comma does not become part of a label.
QString writeMultiSelect(const QStringList& labels) { return labels.join(QStringLiteral(", ")); }

// The title of a JSON note, even when it is empty. Plain text, and JSON without a string title,
// comes back whole apart from trimming.
QString noteTitle(const QString& text) {
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(QLatin1Char('{')))
        return trimmed;
    const auto json = decodeJson(trimmed);
    if (json && json->is_object()) {
        const auto* title = json->as_object().if_contains("title");
        if (title && title->is_string())
            return jsonText(title->as_string()).trimmed();
    }
    return trimmed;
}

// Both a whole-number rowId and a string value are needed; otherwise the result is a default
// RowLinkCell. A rowId written as a string or as 12.0 is not accepted.
RowLinkCell readRowLinkCell(const QString& text) {
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace())
        ++start;
    if (start >= text.size() || text.at(start) != QLatin1Char('{'))
        return {};
    const auto json = decodeJson(text.mid(start));
    if (!json || !json->is_object())
        return {};
    const auto& object = json->as_object();
    const auto* rowId = object.if_contains("rowId");
    const auto* value = object.if_contains("value");
    if (!rowId || !value || !value->is_string())
        return {};
    if (rowId->is_int64())
        return {rowId->as_int64(), jsonText(value->as_string())};
    // The bound keeps the cast from turning a number above INT64_MAX into a negative row id.
    if (rowId->is_uint64() && rowId->as_uint64() <= std::uint64_t(INT64_MAX))
        return {std::int64_t(rowId->as_uint64()), jsonText(value->as_string())};
    return {};
}

// Names keep the order of the array, repeats included. Entries without a non-empty fileName are
// skipped, so the list can be shorter than the array and its indexes need not match.
QStringList fileCellNames(const QString& text) {
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(QLatin1Char('[')))
        return {};
    const auto json = decodeJson(trimmed);
    if (!json || !json->is_array())
        return {};
    QStringList names;
    for (const auto& element : json->as_array()) {
        if (!element.is_object())
            continue;
        const auto* name = element.as_object().if_contains("fileName");
        if (name && name->is_string() && !name->as_string().empty())
            names.append(jsonText(name->as_string()));
    }
    return names;
}

} // namespace vl
