#pragma once

#include "app/api/dto/viewer_meta_dto.h"
#include "app/api/dto/viewer_row_dto.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <QDate>
#include <QList>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

// The small readers and date sums the kanban, calendar, timeline and feed boards share. Dates here are
// calendar days (QDate), so a clock change never shifts a day count.
namespace vl::boards {

// A number truncated toward zero, or a text that reads as a whole integer; none for anything else.
std::optional<std::int64_t> intOf(const boost::json::value* value);
// The column id stored under `key` of the widget properties.
std::optional<std::int64_t> propColumn(const boost::json::object& props, std::string_view key);
// The meta's first column with the id; none for no id or no such column.
const ViewerColumnDto* boardColumn(const ViewerMetaDto& meta, std::optional<std::int64_t> columnId);
// The cell of a row for a column id; "" when absent.
QString cellOf(const ViewerRowDto& row, std::int64_t columnId);

struct Period {
    QDate start;
    QDate end;
    friend bool operator==(const Period&, const Period&) = default;
};
// A date ("yyyy-MM-dd", any time after it ignored) or two joined by "~", earlier first; none when the
// first date does not read. An unreadable second date counts as the first.
std::optional<Period> periodOf(const QString& text);

// "yyyy-MM-dd", the year padded to at least four digits.
QString boardQueryDate(const QDate& date);

// The whole weeks (Sunday to Saturday) that hold the month of `month`.
std::pair<QDate, QDate> calendarGridRange(const QDate& month);
// The first day of the month `months` away from the month of `date`.
QDate shiftMonth(const QDate& date, int months);
// From the first day of the month a year before `today` to the last day of the month a year after it.
std::pair<QDate, QDate> timelineRange(const QDate& today);

// The rows of a month by day: each row once, under its period's start, or under the month's first day
// when the period began earlier; rows outside the month or without a period are left out. Days ascend,
// rows keep their order.
std::map<QDate, QList<ViewerRowDto>> groupRowsByDay(const QList<ViewerRowDto>& rows, std::int64_t dateColumn, int month,
                                                    int year);

// A row with its period, for the timeline.
struct TimelineEntry {
    ViewerRowDto row;
    Period period;
};
// The rows with a period, by start (ties keep their order).
QList<TimelineEntry> timelineEntries(const QList<ViewerRowDto>& rows, std::int64_t periodColumn);

// Where a period's bar lies on a scale from `min` over `totalDays` days, in pixels of `width`.
struct BarSpan {
    double left = 0;
    double width = 0;
};
BarSpan periodBar(const Period& period, const QDate& min, std::int64_t totalDays, double width);

} // namespace vl::boards
