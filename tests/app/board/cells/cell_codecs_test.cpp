/*
 * Checks the conversions between the text a board cell holds and the values its editor works with,
 * then which editor and keyboard a column gets. Most tests run a table of raw texts through one
 * reader and compare the result, including the fallback for text that cannot be read. Dates, flags
 * and multiple selections are also checked in the writing direction, so that a value written by
 * the client reads back unchanged. Columns are built from a block type and an optional JSON
 * configuration, which steers the options offered and whether the cell can be edited at all.
 */
#include "app/board/cells/cell_codecs.h"
#include "app/board/cells/cell_edit_kind.h"
#include "cells_fixture.h"

#include <QTimeZone>

using namespace vl;
using vl::test::automated;
using vl::test::column;

TEST(CellDates, WriteAndReadBack) {
    // The year is padded to four digits, so 987 becomes 0987, but a longer one such as 12345 keeps
    // all its digits. Seconds are cut and not rounded: 07:04:59 is written as 07:04.
    EXPECT_EQ(writeDateCell(QDate(987, 3, 5)), "0987-03-05");
    EXPECT_EQ(writeDateCell(QDate(2024, 12, 31)), "2024-12-31");
    EXPECT_EQ(writeDateCell(QDate(12345, 1, 2)), "12345-01-02");
    EXPECT_EQ(writeDateTimeCell(QDateTime(QDate(2024, 3, 5), QTime(7, 4, 59))), "2024-03-05T07:04");
    // The moment's own fields, whatever its zone.
    EXPECT_EQ(writeDateTimeCell(QDateTime(QDate(2024, 3, 5), QTime(23, 30), QTimeZone(9 * 3600))), "2024-03-05T23:30");

    // Round trips: what the client writes it reads back as the same day and minute.
    for (const QDate date :
         {QDate(987, 3, 5), QDate(1900, 1, 1), QDate(2024, 2, 29), QDate(2300, 7, 1), QDate(12345, 1, 2)}) {
        const auto read = readDateCell(writeDateCell(date));
        ASSERT_TRUE(read) << date.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(read->date(), date);
        EXPECT_EQ(read->time(), QTime(0, 0));
    }
    // Made with whole minutes because the writer drops seconds, which would make the comparison
    // fail. The moment is in local time, so text without an offset has to be read as local time
    // too.
    const QDateTime moment(QDate(2024, 3, 5), QTime(7, 4));
    EXPECT_EQ(readDateCell(writeDateTimeCell(moment)), moment);
}

TEST(CellDates, ReadsIsoFormsAndRefusesTheRest) {
    // No date means that both readers must refuse the text; time and offset are then not compared.
    // No offset means that the text names no zone, which differs from the offset 0 that Z gives.
    struct Case {
        const char* text;
        std::optional<QDate> date;
        QTime time;
        std::optional<int> offset;
    };
    // Blanks around the text are ignored, but between date and time there is exactly one T or one
    // space. Offsets are in seconds and may lack the colon: -0530 is -(18000 + 1800) = -19800.
    const Case cases[] = {
        {"2024-03-05", QDate(2024, 3, 5), QTime(0, 0), {}},
        {"  2024-03-05  ", QDate(2024, 3, 5), QTime(0, 0), {}},
        {"2024-03-05T07:04", QDate(2024, 3, 5), QTime(7, 4), {}},
        {"2024-03-05 07:04", QDate(2024, 3, 5), QTime(7, 4), {}},
        {"2024-03-05T07:04:09.250", QDate(2024, 3, 5), QTime(7, 4, 9, 250), {}},
        {"2024-03-05T07:04:09Z", QDate(2024, 3, 5), QTime(7, 4, 9), 0},
        {"2024-03-05T07:04+09:00", QDate(2024, 3, 5), QTime(7, 4), 9 * 3600},
        {"2024-03-05T07:04-0530", QDate(2024, 3, 5), QTime(7, 4), -(5 * 3600 + 30 * 60)},
        {"0987-03-05", QDate(987, 3, 5), QTime(0, 0), {}},
        // Unreadable: empty, blanks, day first, impossible dates and times, hours without minutes.
        {"", {}, {}, {}},
        {"   ", {}, {}, {}},
        {"05/03/2024", {}, {}, {}},
        {"2024-02-30", {}, {}, {}},
        {"2024-03-05T25:00", {}, {}, {}},
        {"2024-03-05T07", {}, {}, {}},
        {"2024-3-5", {}, {}, {}},
        {"yesterday", {}, {}, {}},
        {"2024-03-05  07:04", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto fields = readDateCellFields(QString::fromLatin1(c.text));
        const auto moment = readDateCell(QString::fromLatin1(c.text));
        // Both readers must accept and refuse the same texts. ASSERT rather than EXPECT, since the
        // optionals are dereferenced below.
        ASSERT_EQ(bool(fields), bool(c.date));
        ASSERT_EQ(bool(moment), bool(c.date));
        if (!c.date)
            continue;
        EXPECT_EQ(fields->date, *c.date);
        EXPECT_EQ(fields->time, c.time);
        EXPECT_EQ(fields->utcOffsetSeconds, c.offset);
        // The moment keeps the written day and clock reading even with an offset: 07:04+09:00
        // still reads 07:04 and is not converted to local time.
        EXPECT_EQ(moment->date(), *c.date);
        EXPECT_EQ(moment->time(), c.time);
    }
}

// Local times that a daylight-saving change skips still read as a moment: the clock's reading after the
// change, on the written day.
TEST(CellDates, SkippedLocalTimesStillRead) {
    {
        // Each zone has its own block, so the first object is gone before the second is made.
        // Berlin's clocks went from 02:00 to 03:00 on this day, so 02:30 falls in the gap and
        // reads an hour later.
        vl::test::ScopedTimeZone zone("Europe/Berlin");
        const auto moment = readDateCell("2024-03-31T02:30");
        ASSERT_TRUE(moment);
        EXPECT_TRUE(moment->isValid());
        EXPECT_EQ(moment->date(), QDate(2024, 3, 31));
        EXPECT_EQ(moment->time(), QTime(3, 30));
        EXPECT_EQ(readDateCellFields("2024-03-31T02:30")->time, QTime(2, 30)); // the fields stay as written
    }
    {
        // Midnight itself does not exist on this day in Santiago.
        vl::test::ScopedTimeZone zone("America/Santiago");
        // A precondition: if the platform's zone data had no gap here, the checks below would pass
        // without testing anything.
        ASSERT_FALSE(QDateTime(QDate(2024, 9, 8), QTime(0, 0), Qt::LocalTime).isValid());
        const auto day = readDateCell("2024-09-08");
        ASSERT_TRUE(day);
        EXPECT_TRUE(day->isValid());
        // Only the day is checked, as 00:00 cannot come back. A reader that stepped back over the
        // gap would land on 7 September.
        EXPECT_EQ(day->date(), QDate(2024, 9, 8));
        EXPECT_EQ(readDeadlineCell(R"({"date":"2024-09-08"})").date->date(), QDate(2024, 9, 8));
    }
}

TEST(CellDeadline, ReadsObjectsAndBareDates) {
    struct Case {
        const char* text;
        bool completed;
        std::optional<QDate> date;
    };
    // The members are read apart from each other: an empty date does not lose completed, and a
    // member of the wrong type counts as missing, so the string "true" does not complete the
    // deadline. Broken object text gives nothing, even where a date could be picked out of it.
    const Case cases[] = {
        {R"({"date":"2024-03-05","completed":true})", true, QDate(2024, 3, 5)},
        {R"( {"date":"2024-03-05T10:00"} )", false, QDate(2024, 3, 5)},
        {R"({"date":"","completed":true})", true, {}},
        {R"({"date":7,"completed":"true"})", false, {}},
        {R"({"date":"2024-03-05",)", false, {}}, // malformed object text
        {"[1,2]", false, {}},
        {"2024-03-05", false, QDate(2024, 3, 5)},
        {"", false, {}},
        {"soon", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const DeadlineCell cell = readDeadlineCell(QString::fromLatin1(c.text));
        EXPECT_EQ(cell.completed, c.completed);
        ASSERT_EQ(bool(cell.date), bool(c.date));
        if (c.date) {
            EXPECT_EQ(cell.date->date(), *c.date);
        }
    }
}

TEST(CellBool, SwitchesAndCheckBoxesReadTheirOwnWords) {
    struct Case {
        const char* text;
        bool switchOn;
        bool checked;
    };
    // Both ignore case and outer blanks, and both take "true". Beyond that, "1" turns on a switch
    // but leaves a check box empty, while "on" and "checked" do the reverse.
    const Case cases[] = {
        {" TRUE ", true, true},   {"1", true, false},    {"on", false, true},
        {"checked", false, true}, {"0", false, false},   {"unchecked", false, false},
        {"", false, false},       {"yes", false, false}, {"Checked", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(readBoolCell(CellEditKind::toggleSwitch, QString::fromLatin1(c.text)), c.switchOn);
        EXPECT_EQ(readBoolCell(CellEditKind::checkbox, QString::fromLatin1(c.text)), c.checked);
    }
    // A tap writes the opposite in the column's own words.
    EXPECT_EQ(flippedBoolCell(CellEditKind::checkbox, "on"), "unchecked");
    // Text the column does not read as on counts as off, so an empty check box becomes checked and
    // a switch holding "checked" becomes "1".
    EXPECT_EQ(flippedBoolCell(CellEditKind::checkbox, ""), "checked");
    EXPECT_EQ(flippedBoolCell(CellEditKind::toggleSwitch, "true"), "0");
    EXPECT_EQ(flippedBoolCell(CellEditKind::toggleSwitch, "checked"), "1");
}

TEST(CellSelect, OptionsComeFromTheListThenFromDataAndRows) {
    // Labels are trimmed first, so " Red " and "Red" make one option. Entries that are not objects
    // with a non-empty string label are skipped. As the list yields labels, neither customDataList
    // nor the row value "Purple" adds anything.
    const auto listed =
        column("single_selection_block",
               R"({"optionList":[{"label":" Red "},{"label":"Green"},"Blue",{"label":"Red"},{"label":""},
                                   {"label":3}],"customDataList":["Ignored"]})");
    EXPECT_EQ(selectOptions(listed, {"Purple"}), QStringList({"Red", "Green"}));

    // The list holds no label, so the options come from customDataList and then the rows. A
    // multiple selection splits row values at commas: "B, C" adds only C, and "D,A" only D.
    const auto unlabeled =
        column("multi_selection_block", R"({"optionList":[{"name":"x"}],"customDataList":["A",5," B ",""]})");
    EXPECT_EQ(selectOptions(unlabeled, {"B, C", "", "D,A"}), QStringList({"A", "B", "C", "D"}));

    // A single selection keeps a row value whole, so "x, y" is one option in spite of its comma.
    const auto single = column("single_selection_block", R"({"customDataList":"not a list"})");
    EXPECT_EQ(selectOptions(single, {"x, y", "x, y", " z "}), QStringList({"x, y", "z"}));
    EXPECT_TRUE(selectOptions(column("single_selection_block")).isEmpty());
}

TEST(CellSelect, ReadsSingleAndMultipleValues) {
    const auto single =
        column("single_selection_block", R"({"optionList":[{"label":"Red"},{"label":"Green"},{"label":"Blue"}]})");
    const auto multi =
        column("multi_selection_block", R"({"optionList":[{"label":"Red"},{"label":"Green"},{"label":"Blue"}]})");
    struct SingleCase {
        const char* text;
        std::optional<QString> label;
    };
    // A number is a position counted from 1, so "2" is Green. With three options, "0" and "7" name
    // none and stay as text, as does an unknown label.
    const SingleCase singles[] = {{"2", QStringLiteral("Green")},
                                  {" Green ", QStringLiteral("Green")},
                                  {"7", QStringLiteral("7")},
                                  {"0", QStringLiteral("0")},
                                  {"Purple", QStringLiteral("Purple")},
                                  {"", std::nullopt},
                                  {"  ", std::nullopt}};
    for (const auto& c : singles)
        EXPECT_EQ(readSingleSelect(single, QString::fromLatin1(c.text)), c.label) << c.text;

    struct MultiCase {
        const char* text;
        QStringList labels;
    };
    // In a JSON list, numbers are cut to whole positions, so 2.9 gives Green and the later 2
    // repeats it and is dropped. Positions outside the options, here 9 and zero, are left out,
    // unlike in a single selection. Strings keep their blanks there, so " Green" stays apart from
    // "Green"; text split at commas is trimmed.
    const MultiCase multis[] = {
        {R"([1,"Blue",9])", {"Red", "Blue"}},
        {R"([2.9, " Green", null, {"a":1}, 2])", {"Green", " Green"}},
        {"Blue, Red, Blue,", {"Blue", "Red"}},
        {"2,3", {"2", "3"}}, // numbers name options only inside a JSON list
        {"[]", {}},
        {"", {}},
        {"[Red, Green", {"[Red", "Green"}}, // not JSON: split as text
        // Read exactly: the largest double below 2 still names the first option.
        {"[1.9999999999999998, 0e309]", {"Red"}},
    };
    for (const auto& c : multis)
        EXPECT_EQ(readMultiSelect(multi, QString::fromLatin1(c.text)), c.labels) << c.text;

    EXPECT_EQ(writeMultiSelect({"Red", "Blue"}), "Red, Blue");
    EXPECT_EQ(writeMultiSelect({}), "");
    // What the client writes it reads back.
    EXPECT_EQ(readMultiSelect(multi, writeMultiSelect({"Blue", "Red"})), QStringList({"Blue", "Red"}));
    // A leading U+FEFF is part of the label, not a byte order mark.
    const QString marked = QChar(0xFEFF) + QStringLiteral("Red");
    // Checked both as a JSON escape and as raw text, where the mark is the very first character of
    // the cell.
    EXPECT_EQ(readMultiSelect(multi, QStringLiteral(R"(["\uFEFFRed"])")), QStringList({marked}));
    EXPECT_EQ(readMultiSelect(multi, writeMultiSelect({marked, "Blue"})), QStringList({marked, "Blue"}));
}

TEST(CellNotesLinksFiles, ReadTheServicesObjects) {
    // Without a string title in a readable object, the whole text stands in for the title,
    // trimmed, so a broken note still shows something.
    EXPECT_EQ(noteTitle(R"({"title":"  Plan  ","body":[]})"), "Plan");
    EXPECT_EQ(noteTitle(R"( {"body":[]} )"), R"({"body":[]})");
    EXPECT_EQ(noteTitle(R"({"title":5})"), R"({"title":5})");
    EXPECT_EQ(noteTitle(R"({"title":)"), R"({"title":)");
    EXPECT_EQ(noteTitle("  plain note "), "plain note");
    EXPECT_EQ(noteTitle(""), "");

    EXPECT_EQ(readRowLinkCell(R"(  {"rowId":12,"value":"Acme"})"), (RowLinkCell{12, "Acme"}));
    // All or nothing: rowId must be a whole number and value a string. If either fails, the result
    // is an empty link, not one with half its fields set.
    EXPECT_EQ(readRowLinkCell(R"({"rowId":"12","value":"Acme"})"), RowLinkCell{});
    EXPECT_EQ(readRowLinkCell(R"({"rowId":1.5,"value":"Acme"})"), RowLinkCell{});
    EXPECT_EQ(readRowLinkCell(R"({"rowId":3,"value":4})"), RowLinkCell{});
    EXPECT_EQ(readRowLinkCell("Acme"), RowLinkCell{});
    EXPECT_EQ(readRowLinkCell(R"({"rowId":3)"), RowLinkCell{});

    // Only a list counts, and only its objects with a non-empty fileName; a bare string such as
    // "b.pdf" is passed over without losing the entries after it.
    EXPECT_EQ(fileCellNames(R"([{"fileName":"a.pdf"},{"fileName":""},{"url":"x"},"b.pdf",{"fileName":"c.png"}])"),
              QStringList({"a.pdf", "c.png"}));
    EXPECT_TRUE(fileCellNames(R"({"fileName":"a.pdf"})").isEmpty());
    EXPECT_TRUE(fileCellNames(R"([{"fileName":"a.pdf"})").isEmpty());
    EXPECT_TRUE(fileCellNames("a.pdf").isEmpty());
}

TEST(CellEditKinds, FollowTheTypeUnlessTheColumnIsCalculated) {
    struct Case {
        const char* blockType;
        CellEditKind kind;
    };
    // An unknown type such as mystery_block falls back to readOnly, so a type the client does not
    // know cannot be edited by accident.
    const Case cases[] = {
        {"text_block", CellEditKind::text},
        {"long_text_block", CellEditKind::multiline},
        {"link_block", CellEditKind::text},
        {"code_block", CellEditKind::text},
        {"password_block", CellEditKind::readOnly},
        {"note_block", CellEditKind::readOnly},
        {"number_block", CellEditKind::number},
        {"percentage_block", CellEditKind::number},
        {"period_block", CellEditKind::readOnly},
        {"date_block", CellEditKind::date},
        {"date_time_block", CellEditKind::dateTime},
        {"deadline_block", CellEditKind::readOnly},
        {"single_selection_block", CellEditKind::singleSelect},
        {"multi_selection_block", CellEditKind::multiSelect},
        {"file_block", CellEditKind::readOnly},
        {"switch_block", CellEditKind::toggleSwitch},
        {"checkbox_block", CellEditKind::checkbox},
        {"unique_id_block", CellEditKind::readOnly},
        {"formula_block", CellEditKind::readOnly},
        {"quick_formula_block", CellEditKind::readOnly},
        {"automation_block", CellEditKind::readOnly},
        {"mystery_block", CellEditKind::readOnly},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cellEditKindFor(column(c.blockType)), c.kind) << c.blockType;
    EXPECT_EQ(cellEditKindFor(column(nullptr)), CellEditKind::readOnly);
    EXPECT_EQ(cellEditKindText(CellEditKind::toggleSwitch), "CellEditKind.toggleSwitch");

    EXPECT_EQ(cellEditKindFor(automated(column("switch_block"))), CellEditKind::readOnly);
    // A rollupSource holding a non-empty string or an object makes even a text column read-only.
    // The values false, "" and null count as no source and leave the type to decide.
    EXPECT_EQ(cellEditKindFor(column("text_block", R"({"rollupSource":"orders.total"})")), CellEditKind::readOnly);
    EXPECT_EQ(cellEditKindFor(column("text_block", R"({"rollupSource":{"table":2}})")), CellEditKind::readOnly);
    EXPECT_EQ(cellEditKindFor(column("text_block", R"({"rollupSource":false})")), CellEditKind::text);
    EXPECT_EQ(cellEditKindFor(column("text_block", R"({"rollupSource":""})")), CellEditKind::text);
    EXPECT_EQ(cellEditKindFor(column("text_block", R"({"rollupSource":null})")), CellEditKind::text);
    auto nullMode = column("checkbox_block");
    // Having an automation object is not enough to lock the column: with a null mode the check box
    // stays editable.
    nullMode.automation = boost::json::parse(R"({"mode":null})").as_object();
    EXPECT_EQ(cellEditKindFor(nullMode), CellEditKind::checkbox);
}

TEST(CellEditKinds, TextEditorsAskForTheirKeyboard) {
    EXPECT_EQ(keyboardFor(column("link_block")), CellKeyboard::url);
    EXPECT_EQ(keyboardFor(column("phone_number_block")), CellKeyboard::phone);
    EXPECT_EQ(keyboardFor(column("email_block")), CellKeyboard::email);
    EXPECT_EQ(keyboardFor(column("currency_block")), CellKeyboard::number);
    EXPECT_EQ(keyboardFor(column("text_block")), CellKeyboard::text);
    // The edit kind passed here asks for the multiline keyboard; the calls above leave it at its
    // default, and the block type decides.
    EXPECT_EQ(keyboardFor(column("long_text_block"), CellEditKind::multiline), CellKeyboard::multiline);
}
