/*
 * Turns the cells of one column into the short figure and detail printed on a member's card.
 * userScopedRows narrows a table to the rows that name the member, and slotMetric works over such
 * rows: it gathers the column's non-empty texts and the numbers among them, then branches on the
 * column type to pick a value and a detail. Cells are looked up by column id written as decimal
 * text. Nothing is kept between calls, so the same rows, language and date give the same figure,
 * and a column with nothing to measure yields a dash or a zero.
 */
#include "app/screens/board/charts/member_metrics.h"

#include "app/board/cells/cell_codecs.h"
#include "app/board/cells/column_type.h"
#include "app/l10n/app_localizations.h"
#include "kit/json/json_reader.h"

#include <boost/json/parse.hpp>

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vl::charts {

namespace {

// The value shown when a column has nothing to measure; a detail beside it tells what is missing.
const QString kDash = QStringLiteral("—");

// The end anchor makes the last parenthesised number the id: "Kim(3)(12)" gives the name "Kim(3)"
// and the id 12. The name needs at least one character, so "(12)" alone does not match.
const QRegularExpression& personCell() {
    static const QRegularExpression re(QStringLiteral("^(.+?)\\((\\d+)\\)$"));
    return re;
}

// Clears the option that drops thousands separators, which the C locale has set by default and
// which Qt also falls back to for a tag it does not know.
QLocale groupedLocale(const QString& tag) {
    QLocale locale(tag);
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale;
}

// Exactly `digits` fraction digits, grouped.
QString fixed(const QLocale& locale, double n, int digits) {
    QString text = locale.toString(n, 'f', digits);
    // A small negative such as -0.3 can round to "-0" with no fraction digits. Reading the text
    // back tells whether only zeros are left, and then the sign goes.
    if (text.startsWith(QLatin1Char('-')) && locale.toDouble(text) == 0)
        text.remove(0, 1);
    return text;
}

// At most `digits` fraction digits, grouped.
QString fmt(const QLocale& locale, double n, int digits = 0) {
    QString text = fixed(locale, n, digits);
    const QString point = locale.decimalPoint();
    // The check for a decimal point protects whole numbers: "2.50" becomes "2.5" and "3.00" loses
    // its zeros and then the point, but "100" keeps its zeros.
    if (digits > 0 && text.contains(point)) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(point.size());
    }
    return text;
}

std::optional<double> number(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok && std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

// Values ordered by count, highest first; equal counts keep their first appearance.
QList<std::pair<QString, int>> byFrequency(const QStringList& values) {
    QList<std::pair<QString, int>> counts;
    // Maps a value to its place in counts, so a repeat is counted without a search and counts
    // stays in order of first appearance until the sort.
    QHash<QString, qsizetype> index;
    for (const QString& v : values) {
        const auto it = index.constFind(v);
        if (it != index.cend()) {
            ++counts[*it].second;
        } else {
            index.insert(v, counts.size());
            counts.append({v, 1});
        }
    }
    std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return counts;
}

// Counts the parts of all cells together and names the top three. The cells "a,b" and "a" split at
// commas give the value "a" and the detail "a(2), b(1)". Cells that hold only separators leave no
// parts and end in a dash with an empty detail, which display() leaves out.
SlotMetric frequency(const QStringList& filled, const QRegularExpression& separator) {
    if (filled.isEmpty())
        return {kDash, std::nullopt};
    QStringList parts;
    for (const QString& value : filled)
        for (const QString& part : value.split(separator)) {
            const QString t = part.trimmed();
            if (!t.isEmpty())
                parts.append(t);
        }
    const auto counts = byFrequency(parts);
    if (counts.isEmpty())
        return {kDash, QString()};
    QStringList top;
    for (qsizetype i = 0; i < std::min<qsizetype>(3, counts.size()); ++i)
        top.append(counts[i].first + QLatin1Char('(') + QString::number(counts[i].second) + QLatin1Char(')'));
    return {counts.first().first, top.join(QStringLiteral(", "))};
}

// A moment the standard ISO reader accepts, in its own zone.
std::optional<QDateTime> isoMoment(const QString& text) {
    QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
    // A text the first reader rejects may still hold a plain date, which then counts as the start
    // of that day in local time.
    if (!moment.isValid()) {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        if (date.isValid())
            moment = date.startOfDay();
    }
    return moment.isValid() ? std::optional<QDateTime>(moment) : std::nullopt;
}

// A plain integer is taken as seconds. Otherwise each colon moves the total up by a factor of 60:
// "1:02:03" runs 1, 62, 3723. A part that is not a number adds 0 but still takes its place, so
// "1:x" is 60.
qint64 timerSeconds(const QString& value) {
    const QString t = value.trimmed();
    bool ok = false;
    const qint64 whole = t.toLongLong(&ok);
    if (ok)
        return whole;
    qint64 total = 0;
    for (const QString& part : t.split(QLatin1Char(':'))) {
        const qint64 n = part.trimmed().toLongLong(&ok);
        total = total * 60 + (ok ? n : 0);
    }
    return total;
}

// Rounds to the nearest minute before splitting, so the minutes part cannot reach 60: 5430 seconds
// are 90.5 minutes, rounded to 91 and shown as "1:31". Hours run on past a day, as in "25:00".
QString hoursMinutes(double seconds) {
    const qint64 minutes = std::llround(seconds / 60.0);
    const qint64 hours = minutes / 60;
    const qint64 rest = std::abs(minutes % 60);
    return QString::number(hours) + QLatin1Char(':') + QStringLiteral("%1").arg(rest, 2, 10, QLatin1Char('0'));
}

// How many files a file or image cell lists: its attachments when it is a list, a leading count, else one
// for any other text.
qint64 fileCount(const QString& value) {
    const QString t = value.trimmed();
    if (t.startsWith(QLatin1Char('[')))
        return fileCellNames(t).size();
    // Only the digits at the very start are a count: "3 files" gives 3, while "photo.png" has none
    // and falls through to one file. A count too large for 64 bits gives 0.
    qsizetype digits = 0;
    while (digits < value.size() && value[digits] >= QLatin1Char('0') && value[digits] <= QLatin1Char('9'))
        ++digits;
    if (digits > 0) {
        bool ok = false;
        const qint64 n = value.left(digits).toLongLong(&ok);
        return ok ? n : 0;
    }
    return t.isEmpty() ? 0 : 1;
}

} // namespace

// A detail equal to the value is left out, so a number column with the single cell "5" shows "5"
// and not "5 (5)".
QString SlotMetric::display() const {
    if (!detail || detail->isEmpty() || *detail == value)
        return value;
    return value + QStringLiteral(" (") + *detail + QLatin1Char(')');
}

QList<std::int64_t> parseUserIdsFromCell(const QString& text) {
    QList<std::int64_t> ids;
    if (text.isEmpty())
        return ids;
    // Commas split entries before names are looked at, so a name with a comma still gives its id:
    // "Lee, Ann(4)" falls into "Lee", which is skipped, and "Ann(4)", which yields 4.
    for (const QString& part : text.split(QLatin1Char(','))) {
        const auto match = personCell().match(part.trimmed());
        if (!match.hasMatch())
            continue;
        bool ok = false;
        const qint64 id = match.captured(2).toLongLong(&ok);
        // An id too large for 64 bits fails the conversion and is skipped like a zero id.
        if (ok && id > 0)
            ids.append(id);
    }
    return ids;
}

bool isUserColumn(const ViewerColumnDto& column) { return columnTypeOf(column) == ColumnType::userBlock; }

QList<ViewerRowDto> userScopedRows(const QList<ViewerRowDto>& rows, const QList<ViewerColumnDto>& columns,
                                   std::int64_t userId) {
    QStringList keys;
    for (const ViewerColumnDto& column : columns)
        if (isUserColumn(column))
            keys.append(QString::number(column.columnId));
    QList<ViewerRowDto> scoped;
    if (keys.isEmpty())
        return scoped;
    for (const ViewerRowDto& row : rows)
        for (const QString& key : keys)
            if (parseUserIdsFromCell(row.cells.value(key)).contains(userId)) {
                scoped.append(row);
                // Stops at the first user column that names the member; without it a row naming
                // them in two columns would be counted twice in every figure.
                break;
            }
    return scoped;
}

// Expects rows already narrowed to the member. Only the progress case reads displayMode, only the
// user case reads userId and directory, and only the deadline case reads today. Sums and averages
// are printed in the language's number form, plain counts without grouping.
SlotMetric slotMetric(const ViewerColumnDto& column, const std::optional<QString>& displayMode,
                      const AppLocalizations& l10n, const QString& languageTag, const QList<ViewerRowDto>& rows,
                      std::int64_t userId, const MemberDirectory& directory, const QDate& today) {
    const QString key = QString::number(column.columnId);
    const QLocale locale = groupedLocale(languageTag);
    // Non-empty cells in row order. A cell of blanks alone still counts as filled.
    QStringList filled;
    for (const ViewerRowDto& row : rows) {
        const QString value = row.cells.value(key);
        if (!value.isEmpty())
            filled.append(value);
    }
    // Filled cells that do not read as numbers are left out here, so averages over this list
    // divide by the numbers read and not by the rows.
    QList<double> numbers;
    for (const QString& value : filled)
        if (const auto n = number(value))
            numbers.append(*n);
    const auto items = [&](qint64 n) { return l10n.memberMetricItems(QString::number(n)); };
    // Takes a share already scaled to 100, so callers multiply first.
    const auto pct = [&](double n) { return fixed(locale, n, 1) + QLatin1Char('%'); };

    switch (columnTypeOf(column)) {
    case ColumnType::linkBlock: {
        QSet<QString> hosts;
        for (const QString& value : filled) {
            const QUrl url(value);
            if (url.isValid() && !url.host().isEmpty())
                hosts.insert(url.host());
        }
        // The value counts every filled cell, even one that is not a readable link; the detail
        // counts distinct hosts. Three links to two hosts show "3 (2)".
        return {QString::number(filled.size()), QString::number(hosts.size())};
    }
    case ColumnType::numberBlock: {
        if (numbers.isEmpty())
            return {kDash, l10n.memberMetricNoRecords()};
        double sum = 0;
        for (const double n : numbers)
            sum += n;
        // Sum, then average: the cells "10", "20" and "x" give 30 and 15.
        return {fixed(locale, sum, 0), fmt(locale, sum / double(numbers.size()), 2)};
    }
    case ColumnType::currencyBlock: {
        if (numbers.isEmpty())
            return {kDash, l10n.memberMetricNoRecords()};
        double sum = 0;
        for (const double n : numbers)
            sum += n;
        const QString won = QStringLiteral("₩ ");
        // Sum, then the largest single amount. The empty check above is what allows max_element to
        // be dereferenced.
        return {won + fixed(locale, sum, 0), won + fixed(locale, *std::max_element(numbers.begin(), numbers.end()), 0)};
    }
    case ColumnType::percentageBlock: {
        if (numbers.isEmpty())
            return {kDash, l10n.memberMetricNoRecords()};
        double sum = 0;
        qint64 full = 0;
        for (const double n : numbers) {
            sum += n;
            full += n >= 100 ? 1 : 0;
        }
        // Average, then how many cells reached 100 or more: 50 and 100 give "75.0%" and one item.
        return {pct(sum / double(numbers.size())), items(full)};
    }
    case ColumnType::periodBlock:
    case ColumnType::dateBlock:
    case ColumnType::dateTimeBlock: {
        const bool period = columnTypeOf(column) == ColumnType::periodBlock;
        QList<QDateTime> dates;
        for (const QString& value : filled) {
            // A period holds two dates joined by "~"; both count.
            const QStringList sides = period ? value.split(QLatin1Char('~')) : QStringList{value};
            for (const QString& side : sides)
                if (const auto moment = isoMoment(period ? side.trimmed() : side))
                    dates.append(*moment);
        }
        if (dates.isEmpty())
            return {kDash, l10n.memberMetricNoDates()};
        // Compared as points in time, because the texts may carry different offsets and their
        // written dates need not sort the same way.
        std::stable_sort(dates.begin(), dates.end(), [](const QDateTime& a, const QDateTime& b) {
            return a.toMSecsSinceEpoch() < b.toMSecsSinceEpoch();
        });
        // The latest date is the value and the earliest the detail, each as the calendar day in
        // its own zone.
        return {dates.last().date().toString(Qt::ISODate).left(10),
                dates.first().date().toString(Qt::ISODate).left(10)};
    }
    case ColumnType::deadlineBlock: {
        if (filled.isEmpty())
            return {kDash, l10n.memberMetricNoDeadlines()};
        // The limit is the start of today, so a deadline at any time today is still upcoming.
        const QDateTime midnight = today.startOfDay();
        qint64 done = 0, overdue = 0, upcoming = 0;
        for (const QString& value : filled) {
            // The deadline may be followed by "|" and a state. Either the deadline itself or that
            // state can mark it done. The split returns at least one part, so first() is valid.
            const QStringList parts = value.split(QLatin1Char('|'));
            const DeadlineCell cell = readDeadlineCell(parts.first());
            const bool isDone =
                cell.completed ||
                (parts.size() >= 2 && (parts[1] == QLatin1String("done") || parts[1] == QStringLiteral("완료")));
            // Done is tested before the date, so a finished deadline in the past is not overdue.
            // One that is neither done nor dated enters no count.
            if (isDone)
                ++done;
            else if (cell.date)
                ++(*cell.date < midnight ? overdue : upcoming);
        }
        return {l10n.memberMetricDeadlines(QString::number(overdue), QString::number(upcoming)),
                QString::number(done) + QStringLiteral(" / ") + QString::number(overdue) + QStringLiteral(" / ") +
                    QString::number(upcoming)};
    }
    case ColumnType::singleSelectionBlock: {
        if (filled.isEmpty())
            return {kDash, l10n.memberMetricNoSelection()};
        // Whole cells are compared, without splitting, since each holds one choice; the detail
        // reads like "Open 3 · Closed 1".
        const auto counts = byFrequency(filled);
        QStringList top;
        for (qsizetype i = 0; i < std::min<qsizetype>(3, counts.size()); ++i)
            top.append(counts[i].first + QLatin1Char(' ') + QString::number(counts[i].second));
        return {counts.first().first, top.join(QStringLiteral(" · "))};
    }
    case ColumnType::multiSelectionBlock: {
        // Splits at commas only, so an option of several words stays whole, unlike the tags below,
        // which also split at blanks.
        static const QRegularExpression comma(QStringLiteral(","));
        return frequency(filled, comma);
    }
    case ColumnType::tagBlock: {
        static const QRegularExpression blanks(QStringLiteral("[\\s,]+"));
        return frequency(filled, blanks);
    }
    // Counts the other people named beside the member in this column. For member 12, the cells
    // "Alex(12), Sam(7)", the same again and "Alex(12), Kim(9)" give two people, with Sam named
    // most, twice.
    case ColumnType::userBlock: {
        QList<std::int64_t> order;
        QHash<std::int64_t, int> counts;
        for (const ViewerRowDto& row : rows)
            for (const std::int64_t id : parseUserIdsFromCell(row.cells.value(key))) {
                if (id == userId)
                    continue;
                if (!counts.contains(id))
                    order.append(id);
                ++counts[id];
            }
        if (order.isEmpty())
            return {kDash, l10n.memberMetricNoCollaborators()};
        std::int64_t top = order.first();
        // Only a strictly higher count replaces the leader, so of equals the one met first stays.
        for (const std::int64_t id : order)
            if (counts[id] > counts[top])
                top = id;
        const auto entry = directory.constFind(top);
        // An id that is not in the directory still counts and shows as "?".
        const QString name = entry == directory.cend() ? QStringLiteral("?") : entry->name;
        return {l10n.memberMetricPeople(QString::number(order.size())),
                name + QStringLiteral(" (") + l10n.memberMetricTimes(QString::number(counts[top])) + QLatin1Char(')')};
    }
    case ColumnType::progressBlock: {
        if (rows.isEmpty())
            return {kDash, l10n.memberMetricNoProgress()};
        double sum = 0;
        qint64 full = 0;
        // Every row counts here, and an empty or unreadable cell is 0: the cells "100" and ""
        // average 50.0%, where the percentage case would leave the empty one out.
        for (const ViewerRowDto& row : rows) {
            const double n = number(row.cells.value(key)).value_or(0);
            sum += n;
            full += n >= 100 ? 1 : 0;
        }
        const QString average = pct(sum / double(rows.size()));
        // The "completion" mode swaps the two figures; an absent or other mode puts the average
        // first.
        if (displayMode == QStringLiteral("completion"))
            return {items(full), average};
        return {average, items(full)};
    }
    case ColumnType::ratingBlock: {
        QList<double> ratings;
        for (const QString& value : filled) {
            const QString t = value.trimmed();
            // A rating cell is either one number or a JSON object of scores. Each positive score
            // in an object counts as a rating of its own, so {"a":4,"b":5} adds two.
            if (t.startsWith(QLatin1Char('{'))) {
                // Held in a variable because the string view passed to the parser points into it.
                const QByteArray utf8 = t.toUtf8();
                boost::json::value json;
                try {
                    json = kit::parseJson(std::string_view(utf8.constData(), std::size_t(utf8.size())));
                } catch (const kit::JsonDecodeError&) {
                    json = nullptr; // read as a plain number below
                }
                if (json.is_object()) {
                    for (const auto& entry : json.get_object())
                        if (entry.value().is_number() && entry.value().to_number<double>() > 0)
                            ratings.append(entry.value().to_number<double>());
                    // An object is finished here even if it gave no positive score.
                    continue;
                }
            }
            if (const auto n = number(value); n && *n > 0)
                ratings.append(*n);
        }
        if (ratings.isEmpty())
            return {kDash, std::nullopt};
        double sum = 0;
        for (const double r : ratings)
            sum += r;
        const QString star = QStringLiteral("★ ");
        // Average, then the lowest: 4, 5 and 3 give "★ 4.0" and "★ 3.0".
        return {star + fixed(locale, sum / double(ratings.size()), 1),
                star + fixed(locale, *std::min_element(ratings.begin(), ratings.end()), 1)};
    }
    case ColumnType::imageBlock:
    case ColumnType::fileBlock: {
        qint64 total = 0;
        for (const QString& value : filled)
            total += fileCount(value);
        // Files per row over all rows, those without files included: 5 files in 2 rows give 2.5.
        // Without rows the divisor is 1, which avoids 0/0.
        const double perRow = double(total) / double(rows.isEmpty() ? 1 : rows.size());
        return {QString::number(total), fmt(locale, perRow, 2)};
    }
    case ColumnType::switchBlock:
    case ColumnType::checkboxBlock: {
        if (filled.isEmpty())
            return {kDash, std::nullopt};
        qint64 checked = 0;
        for (const QString& value : filled)
            if (value == QLatin1String("true") || value == QLatin1String("1") || value == QLatin1String("checked"))
                ++checked;
        // The share is taken of filled cells, so an empty cell does not count as unchecked. Three
        // checked out of four filled give "75.0%" and "3/4".
        return {pct(double(checked) * 100.0 / double(filled.size())),
                QString::number(checked) + QLatin1Char('/') + QString::number(filled.size())};
    }
    case ColumnType::timerBlock: {
        if (filled.isEmpty())
            return {kDash, std::nullopt};
        qint64 total = 0;
        for (const QString& value : filled)
            total += timerSeconds(value);
        // Total, then the average per filled cell: 3600 and 1800 seconds give "1:30" and "0:45".
        return {hoursMinutes(double(total)), hoursMinutes(double(total) / double(filled.size()))};
    }
    default: {
        if (rows.isEmpty())
            return {kDash, std::nullopt};
        // Other column types report the rows, then how many are filled and their share. The empty
        // check above keeps the share from dividing by zero.
        return {QString::number(rows.size()), QString::number(filled.size()) + QStringLiteral(" (") +
                                                  pct(double(filled.size()) * 100.0 / double(rows.size())) +
                                                  QLatin1Char(')')};
    }
    }
}

} // namespace vl::charts
