/*
 * Pins the text a board cell shows for a stored value and its column's settings. Most tests are
 * tables whose rows pass through displayCellValue, while number, long-date and deadline formatting
 * are also called directly where a test needs the bare result or a fixed day. Columns come from
 * the fixture's column(), whose id is 7 unless given, and that id shows up in some expected
 * values. The daylight-saving test alone changes process state, the time zone and the default
 * clock, and puts both back through scoped objects.
 */
#include "app/board/cells/cell_display.h"
#include "cells_fixture.h"
#include "kit/async/clock.h"

using namespace vl;
using vl::test::automated;
using vl::test::column;

namespace {

// One table row. The value and shown fields are UTF-8 bytes that the loop decodes with fromUtf8,
// since the bullets and the won unit are not ASCII; name only labels a failure.
struct Case {
    const char* name;
    ViewerColumnDto column;
    const char* value;
    const char* shown;
};

} // namespace

// The language is fixed to English here, so the rows vary only in column type, settings and stored
// text.
TEST(CellDisplay, EveryTypeShowsItsText) {
    // Some rows pin a rule that is easy to miss. The password mask has six bullets whatever the
    // length, and two blanks are still masked while an empty value is not. A single selection
    // stores a position counted from 1, so "2" picks "Green" from ["Red","Green"]. A repeated
    // multi-select entry is shown once. A row link is formatted by the type of the column it
    // points to, so a linked password is masked too.
    const Case cases[] = {
        {"password", column("password_block"), "abc", "••••••"},
        {"password of blanks", column("password_block"), "  ", "••••••"},
        {"empty password", column("password_block"), "", ""},
        {"text trimmed", column("text_block"), "  hello  ", "hello"},
        {"blank text", column("text_block"), "   ", ""},
        {"unknown type as typed", column("sparkle_block"), " raw ", "raw"},
        {"note title", column("note_block"), R"({"title":"Plan"})", "Plan"},
        {"number grouped", column("number_block"), "1234567.5", "1,234,567.5"},
        {"number rounded to three decimals", column("number_block"), "2.71828", "2.718"},
        {"number unit on the left", column("currency_block", R"({"unit":"$","unitPosition":"left"})"), "1234567.5",
         "$1,234,567.5"},
        {"number unit on the right", column("percentage_block", R"({"unit":"%"})"), "12", "12%"},
        {"not a number as typed", column("number_block", R"({"unit":"kg"})"), "about 5", "about 5"},
        {"legacy formula keeps its text", column("formula_block", R"({"unit":"h","unitPosition":"left"})"), "1234.5",
         "h1234.5"},
        {"period date and date-time", column("period_block"), "2024-03-01~2024-03-05T10:00",
         "2024-03-01 ~ 2024-03-05 10:00"},
        {"period with a blank form and an empty side", column("period_block"), "2024-03-01 08:30 ~ ",
         "2024-03-01 08:30"},
        {"period unreadable side", column("period_block"), "soon~2024-03-05", "soon ~ 2024-03-05"},
        {"date unchanged", column("date_block"), " 2024-03-05 ", "2024-03-05"},
        {"date-time with a blank", column("date_time_block"), "2024-03-05T07:04", "2024-03-05 07:04"},
        {"date-time unreadable", column("date_time_block"), "later", "later"},
        {"single select by number", column("single_selection_block", R"({"customDataList":["Red","Green"]})"), "2",
         "Green"},
        {"multi select", column("multi_selection_block"), R"(["a","b","a"])", "a, b"},
        {"members without ids", column("user_block"), "Kim Mina(12), Lee Jun (7) ,, Park", "Kim Mina, Lee Jun, Park"},
        {"first file", column("file_block"), R"([{"fileName":"a.pdf"},{"fileName":"b.pdf"}])", "a.pdf"},
        {"no file", column("image_block"), "[]", ""},
        {"switch has no text", column("switch_block"), "1", ""},
        {"log on one line", column("log_block"), "first\nsecond\r\nthird", "first second third"},
        {"last update bracket part", column("last_update_block"), "[Kim, 2024-03-05\n10:00] changed status",
         "[Kim, 2024-03-05\n10:00]"},
        {"last update empty brackets", column("last_update_block"), "[  ]  ", ""},
        {"last update plain", column("last_update_block"), "changed", "changed"},
        {"row link value", column("row_connection_block"), R"({"rowId":3,"value":"Acme"})", "Acme"},
        {"row link without row", column("connection_block"), "Acme", "Acme"},
        {"row link to a note",
         column("connection_block", R"({"customDataList":["{\"mappedTargetColumnType\":\"note\"}"]})"),
         R"({"rowId":3,"value":"{\"title\":\"Minutes\"}"})", "Minutes"},
        {"row link to a password",
         column("connection_block", R"({"customDataList":["{\"mappedTargetColumnType\":\"password\"}"]})"),
         R"({"rowId":3,"value":"hunter2"})", "••••••"},
        {"row link to a password block",
         column("row_connection_block", R"({"customDataList":["{\"mappedTargetColumnType\":\"password_block\"}"]})"),
         R"({"rowId":3,"value":"hunter2"})", "••••••"},
    };
    // EXPECT keeps the loop going after a mismatch, so one run reports every failing row by its
    // name.
    for (const Case& c : cases)
        EXPECT_EQ(displayCellValue(c.column, QString::fromUtf8(c.value), "en"), QString::fromUtf8(c.shown)) << c.name;
}

// The id is built from the two trailing arguments and the column id: with 3 and 12 and the
// fixture's default column 7 the text is "12-7-3". The stored value never shows, and if either
// argument is absent the cell is empty rather than half an id.
TEST(CellDisplay, UniqueIdsAreComputed) {
    EXPECT_EQ(displayCellValue(column("unique_id_block"), "ignored", "en", 3, 12), "12-7-3");
    // The unit follows after a blank, unlike number cells, where "12" and "%" are joined as "12%".
    EXPECT_EQ(displayCellValue(column("unique_id_block", R"({"unit":"번"})"), "", "en", 3, 12), "12-7-3 번");
    EXPECT_EQ(displayCellValue(column("unique_id_block"), "x", "en", std::nullopt, 12), "");
    EXPECT_EQ(displayCellValue(column("unique_id_block"), "x", "en", 3, std::nullopt), "");
}

TEST(CellDisplay, NumbersAndLongDatesFollowTheLanguage) {
    EXPECT_EQ(displayCellValue(column("number_block"), "-1234.5", "ko"), "-1,234.5");
    // Exponent notation is written out before grouping, so 1e3 becomes 1,000.
    EXPECT_EQ(displayCellValue(column("number_block"), "1e3", "ja"), "1,000");
    // Hexadecimal is not taken as a number. The empty optional is how the formatter reports text
    // it cannot format, and a number cell then shows the text as typed.
    EXPECT_EQ(formatCellNumber("0x10", "en"), std::nullopt);
    EXPECT_EQ(formatLongDate(QDate(2024, 3, 5), "en"), "March 5, 2024");
    EXPECT_EQ(formatLongDate(QDate(2024, 3, 5), "ko"), "2024년 3월 5일");
    EXPECT_EQ(formatLongDate(QDate(2024, 3, 5), "ja"), "2024年3月5日");
    EXPECT_EQ(formatLongDate(QDate(2024, 3, 5), "zh"), "2024年3月5日");
}

// Written out, a short exponent asks for millions of digits; past the widest double a number keeps its text,
// at once. Up to there, and for the smallest numbers, the standard form is kept.
TEST(CellDisplay, NumbersBeyondTheWidestDoubleKeepTheirText) {
    // The limit applies to the value, not to the exponent as written. 0.00001e315 equals 1e310 and
    // is past the widest double, about 1.8e308, so its text stays, while 12345e-3 is only 12.345.
    // A zero mantissa stays zero under any exponent. When the text is kept it is still trimmed,
    // and the unit is left off.
    const Case cases[] = {
        {"found by the fuzzer", column("number_block"), "201e0399080148", "201e0399080148"},
        {"currency, unit not attached", column("currency_block", R"({"unit":"원"})"), " 1e400 ", "1e400"},
        {"percentage, negative", column("percentage_block"), "-2.5E+310", "-2.5E+310"},
        {"fraction pushed past", column("number_block"), "0.00001e315", "0.00001e315"},
        {"exponent past any integer", column("number_block"), "1e99999999999999999999999999",
         "1e99999999999999999999999999"},
        {"tiny rounds to zero", column("number_block"), "1e-0399080148", "0"},
        {"zero with a huge exponent", column("number_block"), "0e0399080148", "0"},
        {"fraction pulled back in", column("number_block"), "12345e-3", "12.345"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(displayCellValue(c.column, QString::fromUtf8(c.value), "en"), QString::fromUtf8(c.shown)) << c.name;

    // The widest double, 309 digits grouped in threes, is still written out.
    const auto widest = formatCellNumber("1.5e308", "en");
    // ASSERT rather than EXPECT, because the next lines dereference the optional.
    ASSERT_TRUE(widest);
    EXPECT_TRUE(widest->startsWith("150,000,000,"));
    // 309 digits in groups of three need (309 - 1) / 3 = 102 commas.
    EXPECT_EQ(widest->size(), 309 + 102);
    // Either side of the limit: 0.001e311 is 1e308 and still fits, 0.001e312 is 1e309 and does
    // not.
    EXPECT_TRUE(formatCellNumber("0.001e311", "ko"));
    EXPECT_EQ(formatCellNumber("0.001e312", "ko"), std::nullopt);
    // The same limit holds without an exponent: a 1 followed by 309 zeros is 1e309.
    EXPECT_EQ(formatCellNumber("1" + QString(309, '0'), "en"), std::nullopt);
}

// The day is passed in, so these checks do not depend on any clock.
TEST(CellDisplay, DeadlinesCountCalendarDays) {
    const QDate today(2024, 6, 10);
    const auto plain = column("deadline_block");
    const auto withUnit = column("deadline_block", R"({"unit":"left"})");
    EXPECT_EQ(deadlineCellText(plain, "2024-06-13", "en", today), "D - 3");
    // Only the date part counts. 23:59 tomorrow is still one day away, and the completed flag does
    // not change the text.
    EXPECT_EQ(deadlineCellText(plain, R"({"date":"2024-06-11T23:59","completed":true})", "en", today), "D - 1");
    EXPECT_EQ(deadlineCellText(plain, "2024-06-10T00:01", "en", today), "D - Day");
    // A day already past shows as a long date instead of a negative count.
    EXPECT_EQ(deadlineCellText(plain, "2024-06-09", "en", today), "June 9, 2024");
    EXPECT_EQ(deadlineCellText(withUnit, "2024-06-13", "en", today), "D - 3 left");
    // No date and an unreadable date both give an empty cell, whereas a date-time column keeps
    // text it cannot read.
    EXPECT_EQ(deadlineCellText(plain, R"({"date":""})", "en", today), "");
    EXPECT_EQ(deadlineCellText(plain, "whenever", "en", today), "");
}

// Across the spring change in Berlin the night from 31 March to 1 April 2024 lasts 23 hours: counted as
// elapsed time, tomorrow would read as today.
TEST(CellDisplay, DeadlineAcrossADaylightSavingChange) {
    // Must come before the table below, because the local QDateTime values are turned into
    // instants by the zone in force when they are used.
    vl::test::ScopedTimeZone zone("Europe/Berlin");
    const auto deadline = column("deadline_block");
    // Replaces the outer Case within this test: the column is the same in every row, and what
    // varies is the moment taken as now.
    struct Case {
        QDateTime now;
        const char* due;
        const char* shown;
    };
    // The second row is only ten minutes before 1 April and still reads "D - 1", because the
    // calendar day is what counts. The October rows cover the opposite change, where the day lasts
    // 25 hours.
    const Case cases[] = {
        {QDateTime(QDate(2024, 3, 31), QTime(0, 30), Qt::LocalTime), "2024-04-01", "D - 1"},
        {QDateTime(QDate(2024, 3, 31), QTime(23, 50), Qt::LocalTime), "2024-04-01", "D - 1"},
        {QDateTime(QDate(2024, 3, 30), QTime(12, 0), Qt::LocalTime), "2024-04-01", "D - 2"},
        {QDateTime(QDate(2024, 3, 31), QTime(10, 0), Qt::LocalTime), "2024-03-31", "D - Day"},
        {QDateTime(QDate(2024, 10, 27), QTime(1, 0), Qt::LocalTime), "2024-10-28", "D - 1"},
        {QDateTime(QDate(2024, 10, 27), QTime(23, 30), Qt::LocalTime), "2024-10-27", "D - Day"},
        {QDateTime(QDate(2024, 4, 1), QTime(0, 10), Qt::LocalTime), "2024-03-31", "March 31, 2024"},
    };
    // The zone really changes its offset over these days.
    ASSERT_NE(QDateTime(QDate(2024, 3, 30), QTime(12, 0), Qt::LocalTime).offsetFromUtc(),
              QDateTime(QDate(2024, 4, 1), QTime(12, 0), Qt::LocalTime).offsetFromUtc());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now.toString(Qt::ISODate).toStdString() + " due " + c.due);
        // This path takes no date argument, so today has to come from the default clock, set here
        // to the row's moment. The clock is declared before the scope that installs it and so
        // outlives it.
        kit::VirtualClock clock(c.now.toMSecsSinceEpoch());
        kit::ScopedDefaultClock useClock(clock);
        EXPECT_EQ(displayCellValue(deadline, QString::fromLatin1(c.due), "en"), QString::fromLatin1(c.shown));
    }
}

TEST(CellDisplay, CannotComputeNeedsAnAutomatedColumn) {
    ViewerRowDto row;
    // The status is looked up by column id written as text: 7 cannot be computed, 8 is fine and 9
    // has no entry.
    row.formulaMeta =
        boost::json::parse(R"({"7":{"calcStatus":"cannot_compute"},"8":{"calcStatus":"ok"}})").as_object();
    EXPECT_TRUE(cellCannotCompute(automated(column("number_block", nullptr, 7)), row));
    // Same column id and same row as the line above, but without automation the stored status is
    // ignored.
    EXPECT_FALSE(cellCannotCompute(column("number_block", nullptr, 7), row));
    EXPECT_FALSE(cellCannotCompute(automated(column("number_block", nullptr, 8)), row));
    EXPECT_FALSE(cellCannotCompute(automated(column("number_block", nullptr, 9)), row));
}
