// The boards' readers and date sums: column ids, periods, query dates, the calendar's week-aligned
// range, the timeline's window, rows by day and the bars, across month ends, leap years and clock
// changes.
#include "app/screens/board/boards/board_functions.h"

#include <boost/json/parse.hpp>

#include <QTimeZone>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace vl::boards {
namespace {

// Stores the date under cell key "4", which is why the tests below pass 4 as the date column.
ViewerRowDto rowWith(std::int64_t n, const char* date) {
    ViewerRowDto row;
    row.rowNum = n;
    row.cells.insert(QStringLiteral("4"), QString::fromUtf8(date));
    return row;
}

// JSON numbers lose their fraction towards zero, so 3.9 gives 3 and -3.9 gives -3. Texts are
// stricter: outer spaces and a sign are accepted, but "7.0" is refused although its value is
// whole. Booleans, arrays and null give no id.
TEST(BoardFunctionsTest, ReadsColumnIdsFromNumbersAndIntegerTexts) {
    const struct {
        const char* json;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {"3.9", 3},
        {"-3.9", -3},
        {"\"7\"", 7},
        {"\" 12 \"", 12},
        {"\"+4\"", 4},
        {"\"7.0\"", std::nullopt},
        {"\"12.5\"", std::nullopt},
        {"\"x\"", std::nullopt},
        {"true", std::nullopt},
        {"[5]", std::nullopt},
        {"null", std::nullopt},
        {"42", 42},
    };
    for (const auto& c : cases) {
        const boost::json::value value = boost::json::parse(c.json);
        EXPECT_EQ(intOf(&value), c.expected) << c.json;
    }
    EXPECT_EQ(intOf(nullptr), std::nullopt);
    // A property goes through the same reading: the text "9" gives 9, while an object or a missing
    // key gives no column.
    const auto props = boost::json::parse(R"({"a": "9", "b": {}})").as_object();
    EXPECT_EQ(propColumn(props, "a"), 9);
    EXPECT_EQ(propColumn(props, "b"), std::nullopt);
    EXPECT_EQ(propColumn(props, "missing"), std::nullopt);
}

// The first date decides whether there is a period at all: "x ~ 2024-05-03" gives none, while
// "2024-05-01 ~ x" falls back to the single day 1 May. A third part is ignored, a time after the
// date is dropped, and reversed ends are swapped. Unpadded or impossible dates such as 2024-02-30
// count as unreadable.
TEST(BoardFunctionsTest, ReadsPeriodsEarlierDateFirst) {
    const QDate may1(2024, 5, 1), may2(2024, 5, 2), may3(2024, 5, 3), may9(2024, 5, 9);
    const struct {
        const char* text;
        std::optional<Period> expected;
    } cases[] = {
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"2024-5-1", std::nullopt},
        {"2024-02-30", std::nullopt},
        {"May 1 2024", std::nullopt},
        {"2024-05-01T09:30", Period{may1, may1}},
        {"2024-05-01 ~ x", Period{may1, may1}},
        {"2024-05-09~2024-05-02", Period{may2, may9}},
        {"2024-05-03 ~ 2024-05-01", Period{may1, may3}},
        {" 2024-05-01 ~ 2024-05-03 ~ 2024-05-09 ", Period{may1, may3}},
        {"x ~ 2024-05-03", std::nullopt},
        {"2024-02-29", Period{QDate(2024, 2, 29), QDate(2024, 2, 29)}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(periodOf(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(BoardFunctionsTest, WritesQueryDatesWithPaddedFields) {
    // Years below 1000 are padded too, so 987 becomes "0987" and the text keeps its fixed width.
    EXPECT_EQ(boardQueryDate(QDate(987, 3, 7)), QStringLiteral("0987-03-07"));
    EXPECT_EQ(boardQueryDate(QDate(2026, 3, 7)), QStringLiteral("2026-03-07"));
    EXPECT_EQ(boardQueryDate(QDate(2026, 12, 31)), QStringLiteral("2026-12-31"));
}

// Weeks run from Sunday to Saturday and the day within the given month doesn't matter. For 20 May
// 2026, 1 May is a Friday, so the range goes back five days to 26 April; 31 May is a Sunday, so it
// runs on six days to 6 June. The number of weeks varies: six here, four for February 2015.
TEST(BoardFunctionsTest, CalendarAsksForWholeWeeksAroundTheMonth) {
    const struct {
        QDate month;
        const char* start;
        const char* end;
    } cases[] = {
        {QDate(2026, 3, 1), "2026-03-01", "2026-04-04"},  // starts on a Sunday
        {QDate(2026, 5, 20), "2026-04-26", "2026-06-06"}, // ends on a Sunday
        {QDate(2026, 10, 1), "2026-09-27", "2026-10-31"}, // ends on a Saturday
        {QDate(2028, 2, 10), "2028-01-30", "2028-03-04"}, // leap February
        {QDate(2027, 2, 1), "2027-01-31", "2027-03-06"},
        {QDate(2026, 12, 5), "2026-11-29", "2027-01-02"}, // over the year's end
        {QDate(2015, 2, 1), "2015-02-01", "2015-02-28"},  // four whole weeks
    };
    for (const auto& c : cases) {
        const auto [start, end] = calendarGridRange(c.month);
        EXPECT_EQ(boardQueryDate(start), QString::fromLatin1(c.start)) << c.start;
        EXPECT_EQ(boardQueryDate(end), QString::fromLatin1(c.end)) << c.end;
    }
}

// The result is the first of the target month, whatever the day given. That is why 31 January plus
// one month is 1 February and can't spill over into March.
TEST(BoardFunctionsTest, ShiftsMonthsOverYearEnds) {
    EXPECT_EQ(shiftMonth(QDate(2026, 12, 31), 1), QDate(2027, 1, 1));
    EXPECT_EQ(shiftMonth(QDate(2026, 1, 31), -1), QDate(2025, 12, 1));
    EXPECT_EQ(shiftMonth(QDate(2028, 1, 31), 1), QDate(2028, 2, 1));
    EXPECT_EQ(shiftMonth(QDate(2026, 5, 14), 0), QDate(2026, 5, 1));
}

// The window opens on the first day of today's month a year earlier and closes on the last day of
// that month a year later. From 29 February 2028 it runs from 1 February 2027 to 28 February 2029,
// so the missing leap day does no harm.
TEST(BoardFunctionsTest, TimelineWindowRunsAYearEachWay) {
    const struct {
        QDate today;
        const char* start;
        const char* end;
    } cases[] = {
        {QDate(2026, 12, 13), "2025-12-01", "2027-12-31"}, {QDate(2028, 2, 29), "2027-02-01", "2029-02-28"},
        {QDate(2027, 2, 28), "2026-02-01", "2028-02-29"},  {QDate(2026, 3, 31), "2025-03-01", "2027-03-31"},
        {QDate(2026, 1, 1), "2025-01-01", "2027-01-31"},
    };
    for (const auto& c : cases) {
        const auto [start, end] = timelineRange(c.today);
        EXPECT_EQ(boardQueryDate(start), QString::fromLatin1(c.start));
        EXPECT_EQ(boardQueryDate(end), QString::fromLatin1(c.end));
    }
}

TEST(BoardFunctionsTest, ListsEachRowOnceUnderItsFirstDayInTheMonth) {
    const QList<ViewerRowDto> rows = {
        rowWith(1, "2026-04-28 ~ 2026-05-03"),
        rowWith(2, "2026-05-03"),
        rowWith(3, "2026-04-26"),
        rowWith(4, ""),
        rowWith(5, "2026-5-3"),
        rowWith(6, "2026-06-06"),
        rowWith(7, "2026-05-03T18:00"),
        rowWith(8, "2026-05-31 ~ 2026-06-02"),
    };
    auto numbers = [](const QList<ViewerRowDto>& list) {
        QList<std::int64_t> out;
        for (const auto& r : list)
            out.append(r.rowNum);
        return out;
    };
    // The arguments after the rows are column, month and year. Row 1 began in April, so in May it
    // is listed under 1 May, the first day it covers there. Rows 4 and 5 have no readable date and
    // appear nowhere.
    const auto may = groupRowsByDay(rows, 4, 5, 2026);
    ASSERT_EQ(may.size(), 3u);
    EXPECT_EQ(numbers(may.at(QDate(2026, 5, 1))), QList<std::int64_t>({1}));
    // Rows sharing a day keep their input order, and the time in row 7 doesn't separate it from
    // row 2.
    EXPECT_EQ(numbers(may.at(QDate(2026, 5, 3))), QList<std::int64_t>({2, 7}));
    EXPECT_EQ(numbers(may.at(QDate(2026, 5, 31))), QList<std::int64_t>({8}));
    // Row 3 shows up only here: 26 April lies in May's calendar grid, but grouping goes by the
    // month itself, not by the grid.
    const auto april = groupRowsByDay(rows, 4, 4, 2026);
    ASSERT_EQ(april.size(), 2u);
    EXPECT_EQ(numbers(april.at(QDate(2026, 4, 26))), QList<std::int64_t>({3}));
    EXPECT_EQ(numbers(april.at(QDate(2026, 4, 28))), QList<std::int64_t>({1}));
    // A leap day belongs to February only in leap years.
    const auto leap = groupRowsByDay({rowWith(9, "2028-02-29")}, 4, 2, 2028);
    EXPECT_EQ(leap.size(), 1u);
    EXPECT_TRUE(groupRowsByDay({rowWith(9, "2028-02-29")}, 4, 3, 2028).empty());
}

TEST(BoardFunctionsTest, BarsSitOnOneScaleOfWholeDays) {
    const QDate min(2026, 1, 1);
    // One row over ten days and one on the last: the first fills the track, the second is its last tenth.
    const BarSpan whole = periodBar({min, QDate(2026, 1, 10)}, min, 10, 300);
    EXPECT_DOUBLE_EQ(whole.left, 0);
    EXPECT_DOUBLE_EQ(whole.width, 300);
    const BarSpan last = periodBar({QDate(2026, 1, 10), QDate(2026, 1, 10)}, min, 10, 300);
    EXPECT_DOUBLE_EQ(last.left, 270);
    EXPECT_DOUBLE_EQ(last.width, 30);
    // Never thinner than 6 pixels, never wider than the track.
    const BarSpan thin = periodBar({QDate(2026, 6, 1), QDate(2026, 6, 1)}, min, 365, 300);
    EXPECT_DOUBLE_EQ(thin.width, 6);
    EXPECT_DOUBLE_EQ(periodBar({min, min}, min, 1, 300).width, 300);
}

// Local midnights an hour apart in length must not shift day counts: the sums stay on calendar days.
TEST(BoardFunctionsTest, ClockChangesDoNotShiftDays) {
    // The zone is process-wide state, so the old value is kept to be put back for later tests.
    const QByteArray previous = qgetenv("TZ");
    for (const char* zone : {"Europe/Berlin", "America/New_York", "Australia/Sydney"}) {
        qputenv("TZ", zone);
        // The C library has to reread TZ after the change, otherwise the loop could go on in the
        // earlier zone.
        tzset();
        // Spring forward in Europe (29 March 2026), in America (8 March 2026); autumn in Australia (5 April).
        const QDate min(2026, 3, 1);
        const auto entries = timelineEntries({rowWith(1, "2026-03-01 ~ 2026-04-30"), rowWith(2, "2026-04-30")}, 4);
        ASSERT_EQ(entries.size(), 2);
        // Both ends count: 60 days apart makes 61 days, and a 610-pixel track gives each day 10.
        // Counting by elapsed hours would go wrong in spring, as 1439 hours divided by 24 cuts
        // down to 59 and would put the last bar at 590 instead of 600.
        const std::int64_t total = min.daysTo(QDate(2026, 4, 30)) + 1;
        EXPECT_EQ(total, 61) << zone;
        const BarSpan last = periodBar(entries[1].period, min, total, 610);
        EXPECT_DOUBLE_EQ(last.left, 600) << zone;
        EXPECT_DOUBLE_EQ(last.width, 10) << zone;
        const auto [start, end] = calendarGridRange(QDate(2026, 3, 1));
        EXPECT_EQ(boardQueryDate(start), QStringLiteral("2026-03-01")) << zone;
        EXPECT_EQ(boardQueryDate(end), QStringLiteral("2026-04-04")) << zone;
        // This period spans the night of Berlin's change and must still yield one entry, under its
        // first day.
        const auto days = groupRowsByDay({rowWith(1, "2026-03-28 ~ 2026-03-30")}, 4, 3, 2026);
        ASSERT_EQ(days.size(), 1u);
        EXPECT_EQ(days.begin()->first, QDate(2026, 3, 28)) << zone;
    }
    // An empty value is taken as not set, so the variable is removed rather than left as an empty
    // string.
    if (previous.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", previous);
    tzset();
}

// Rows 1 and 4 start on the same day and stay in input order behind row 3, which starts earlier.
// Row 2 has no date and is left out, so three entries remain from four rows.
TEST(BoardFunctionsTest, TimelineOrdersByStartKeepingTies) {
    const auto entries = timelineEntries(
        {rowWith(1, "2026-02-01"), rowWith(2, ""), rowWith(3, "2026-01-05 ~ 2026-01-09"), rowWith(4, "2026-02-01")}, 4);
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].row.rowNum, 3);
    EXPECT_EQ(entries[1].row.rowNum, 1);
    EXPECT_EQ(entries[2].row.rowNum, 4);
}

} // namespace
} // namespace vl::boards
