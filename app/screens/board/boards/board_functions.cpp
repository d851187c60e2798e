/*
 * Reads the loosely typed settings and cell texts of the boards into ids, dates and periods, and
 * works out the day ranges and bar positions drawn from them. Date cells have one reader,
 * periodOf: groupRowsByDay and timelineEntries pass the text from cellOf through it and skip a row
 * for which it gives nothing. The functions share no state, so they can be called in any order. A
 * setting or cell that does not read comes back as an empty optional instead of an exception.
 */
#include "app/screens/board/boards/board_functions.h"

#include "kit/json/json_reader.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace vl::boards {

std::optional<std::int64_t> intOf(const boost::json::value* value) {
    if (!value)
        return std::nullopt;
    if (value->is_int64())
        return value->get_int64();
    if (value->is_uint64()) {
        // A larger value would turn negative in the cast below.
        if (value->get_uint64() > std::uint64_t(INT64_MAX))
            return std::nullopt;
        return std::int64_t(value->get_uint64());
    }
    if (value->is_double()) {
        const double d = value->get_double();
        // The bound lies just under 2^63 (about 9.22e18), since casting a double outside the
        // integer's range is undefined; NaN and infinity are refused for the same reason.
        if (!std::isfinite(d) || std::fabs(d) >= 9.2e18)
            return std::nullopt;
        return std::int64_t(std::trunc(d));
    }
    if (value->is_string()) {
        const QString text = kit::toQString(value->get_string()).trimmed();
        bool ok = false;
        // Text is stricter than a number: "12.5" gives none, while the number 12.5 gives 12.
        const qlonglong n = text.toLongLong(&ok, 10);
        if (!ok)
            return std::nullopt;
        return std::int64_t(n);
    }
    return std::nullopt;
}

std::optional<std::int64_t> propColumn(const boost::json::object& props, std::string_view key) {
    return intOf(props.if_contains(key));
}

// The result points into meta.columns, so it must not outlive `meta` or a change to that list.
const ViewerColumnDto* boardColumn(const ViewerMetaDto& meta, std::optional<std::int64_t> columnId) {
    if (!columnId)
        return nullptr;
    for (const ViewerColumnDto& column : meta.columns)
        if (column.columnId == *columnId)
            return &column;
    return nullptr;
}

QString cellOf(const ViewerRowDto& row, std::int64_t columnId) { return row.cells.value(QString::number(columnId)); }

namespace {

std::optional<QDate> dateOf(const QString& segment) {
    if (segment.size() < 10)
        return std::nullopt;
    const QStringView head = QStringView(segment).left(10);
    // Exactly yyyy-MM-dd: QDate's own reader accepts shorter fields.
    for (int i = 0; i < 10; ++i) {
        const bool dash = i == 4 || i == 7;
        if (dash ? head[i] != u'-' : !head[i].isDigit())
            return std::nullopt;
    }
    // The digits may still name no real day: "2023-02-30" passes the loop and fails isValid.
    const QDate date(head.left(4).toInt(), head.mid(5, 2).toInt(), head.mid(8, 2).toInt());
    if (!date.isValid())
        return std::nullopt;
    return date;
}

} // namespace

std::optional<Period> periodOf(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // split gives at least one segment, so segments[0] exists; anything after a second "~" is
    // ignored.
    const QStringList segments = trimmed.split(u'~');
    const std::optional<QDate> first = dateOf(segments[0].trimmed());
    if (!first)
        return std::nullopt;
    QDate second = *first;
    if (segments.size() >= 2) {
        if (const std::optional<QDate> d = dateOf(segments[1].trimmed()))
            second = *d;
    }
    // A reversed pair is put in order, so callers can rely on start <= end.
    return Period{std::min(*first, second), std::max(*first, second)};
}

QString boardQueryDate(const QDate& date) {
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

std::pair<QDate, QDate> calendarGridRange(const QDate& month) {
    const QDate first(month.year(), month.month(), 1);
    const QDate last(month.year(), month.month(), first.daysInMonth());
    // Qt numbers Monday 1 to Sunday 7.
    const int back = first.dayOfWeek() % 7;
    // March 2024 runs from a Friday (5) to a Sunday (7 % 7 = 0): back is 5 and forward is (6 - 0 +
    // 7) % 7 = 6, giving 25 February to 6 April.
    const int forward = (6 - last.dayOfWeek() % 7 + 7) % 7;
    return {first.addDays(-back), last.addDays(forward)};
}

// Going to day 1 first keeps addMonths from shortening the day, as it would for the 31st; with 0
// months this gives the first of the date's own month.
QDate shiftMonth(const QDate& date, int months) { return QDate(date.year(), date.month(), 1).addMonths(months); }

std::pair<QDate, QDate> timelineRange(const QDate& today) {
    const QDate start = shiftMonth(today, -12);
    const QDate endMonth = shiftMonth(today, 12);
    return {start, QDate(endMonth.year(), endMonth.month(), endMonth.daysInMonth())};
}

std::map<QDate, QList<ViewerRowDto>> groupRowsByDay(const QList<ViewerRowDto>& rows, std::int64_t dateColumn, int month,
                                                    int year) {
    std::map<QDate, QList<ViewerRowDto>> days;
    const QDate monthStart(year, month, 1);
    if (!monthStart.isValid())
        return days;
    const QDate monthEnd(year, month, monthStart.daysInMonth());
    for (const ViewerRowDto& row : rows) {
        const std::optional<Period> period = periodOf(cellOf(row, dateColumn));
        // Both ends count, so a period that touches the month by a single day is kept.
        if (!period || period->end < monthStart || period->start > monthEnd)
            continue;
        // A period from 28 February to 3 March is listed under 1 March when March is shown.
        days[std::max(period->start, monthStart)].append(row);
    }
    return days;
}

QList<TimelineEntry> timelineEntries(const QList<ViewerRowDto>& rows, std::int64_t periodColumn) {
    QList<TimelineEntry> out;
    for (const ViewerRowDto& row : rows)
        if (const std::optional<Period> period = periodOf(cellOf(row, periodColumn)))
            out.append({row, *period});
    std::stable_sort(out.begin(), out.end(),
                     [](const TimelineEntry& a, const TimelineEntry& b) { return a.period.start < b.period.start; });
    return out;
}

BarSpan periodBar(const Period& period, const QDate& min, std::int64_t totalDays, double width) {
    // Also keeps the divisions below from dividing by zero.
    if (totalDays <= 0 || width <= 0)
        return {};
    const double offsetDays = double(min.daysTo(period.start));
    // The end day counts, so a one-day period spans 1.
    const double spanDays = double(period.start.daysTo(period.end) + 1);
    BarSpan bar;
    bar.left = std::clamp(offsetDays / double(totalDays) * width, 0.0, width);
    // On 100 days over 1000 pixels, 5 days take 50 pixels. Short periods get at least 6 pixels,
    // and the outer min keeps that from exceeding a scale narrower than 6.
    bar.width = std::min(std::max(spanDays / double(totalDays) * width, 6.0), width);
    return bar;
}

} // namespace vl::boards
