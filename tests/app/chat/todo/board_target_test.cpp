// Where a to-do goes on a board: the remembered target, the column choice, the boards of a page and the cells.
#include "app/chat/todo/board_target.h"

#include <boost/json/parse.hpp>

#include <gtest/gtest.h>

namespace vl {
namespace {

// Runs the steps between a to-do and a board row on plain values: decoding and encoding the
// remembered target, sorting columns by kind, choosing a mapping, listing a page's boards and
// writing cells. Most tests loop over a table of named cases and print the case name when a
// comparison fails. A BoardMapping holds title, date and assignee column ids in that order, where
// an empty value and -1 are different things. Columns built by the helper are writable unless the
// caller says otherwise.
BoardColumn col(std::int64_t id, const char* blockType, bool readOnly = false) {
    return BoardColumn{id, QStringLiteral("c%1").arg(id), QString::fromLatin1(blockType), readOnly};
}

// Decoding is all or nothing: a single value of the wrong type, such as the text "5" as a column
// id, discards the whole target instead of just that field. An empty mapping object is accepted,
// while a missing one is not.
TEST(BoardTargetMemory, DecodesStoredForms) {
    struct Case {
        const char* name;
        std::optional<QString> text;
        std::optional<BoardTargetMemory> expected;
    };
    // Title 5, an empty date and assignee -1: JSON null has to come back as empty and -1 as a real
    // stored value, or the two could no longer be told apart.
    const BoardMapping mapped{5, std::nullopt, -1};
    const std::vector<Case> cases{
        {"none", std::nullopt, std::nullopt},
        {"not json", QStringLiteral("{oops"), std::nullopt},
        {"not an object", QStringLiteral("[1]"), std::nullopt},
        {"full", QStringLiteral(R"({"tableId":7,"mapping":{"title":5,"date":null,"assignee":-1},"pageId":"p1"})"),
         BoardTargetMemory{7, mapped, QStringLiteral("p1")}},
        {"older groupId", QStringLiteral(R"({"groupId":7,"mapping":{"title":5,"date":null,"assignee":-1}})"),
         BoardTargetMemory{7, mapped, std::nullopt}},
        {"null tableId falls to groupId",
         QStringLiteral(R"({"tableId":null,"groupId":8,"mapping":{"title":null,"date":null,"assignee":null}})"),
         BoardTargetMemory{8, {}, std::nullopt}},
        {"no mapping", QStringLiteral(R"({"tableId":7})"), std::nullopt},
        {"text table id", QStringLiteral(R"({"tableId":"7","mapping":{}})"), std::nullopt},
        {"text column id", QStringLiteral(R"({"tableId":7,"mapping":{"title":"5"}})"), std::nullopt},
        {"numeric page id", QStringLiteral(R"({"tableId":7,"mapping":{},"pageId":3})"), std::nullopt},
        {"null page id", QStringLiteral(R"({"tableId":7,"mapping":{},"pageId":null})"),
         BoardTargetMemory{7, {}, std::nullopt}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BoardTargetMemory::decode(c.text), c.expected) << c.name;
}

// An empty date is still written, as an explicit null, whereas an unset page leaves its key out
// altogether.
TEST(BoardTargetMemory, EncodeWritesMappingKeysAlwaysAndPageOnlyWhenSet) {
    const BoardTargetMemory withoutPage{3, BoardMapping{1, std::nullopt, -1}, std::nullopt};
    const auto json = boost::json::parse(withoutPage.encode().toStdString()).as_object();
    EXPECT_FALSE(json.contains("pageId"));
    EXPECT_EQ(json.at("tableId").as_int64(), 3);
    const auto& mapping = json.at("mapping").as_object();
    EXPECT_EQ(mapping.at("title").as_int64(), 1);
    EXPECT_TRUE(mapping.at("date").is_null());
    EXPECT_EQ(mapping.at("assignee").as_int64(), -1);

    // The round trips cover the two opposite shapes: a page with an empty mapping, and a partly
    // filled mapping without a page.
    const BoardTargetMemory withPage{3, BoardMapping{}, QStringLiteral("p9")};
    EXPECT_EQ(BoardTargetMemory::decode(withPage.encode()), withPage);
    EXPECT_EQ(BoardTargetMemory::decode(withoutPage.encode()), withoutPage);
}

TEST(BoardColumn, KindsFollowTypeAndWritability) {
    ViewerColumnDto user;
    user.columnId = 1;
    user.blockType = QStringLiteral("user_block");
    EXPECT_TRUE(BoardColumn::fromViewerColumn(user).isUser());
    // The block type stays user_block; the rollupSource key in the setting alone stops the column
    // from counting as a user column.
    user.setting = boost::json::object{{"rollupSource", "x"}};
    EXPECT_FALSE(BoardColumn::fromViewerColumn(user).isUser());

    ViewerColumnDto text;
    text.columnId = 2;
    text.blockType = QStringLiteral("text_block");
    EXPECT_TRUE(BoardColumn::fromViewerColumn(text).isTitle());
    // An automation with mode "auto" has the same effect on a text column, which then no longer
    // qualifies as a title.
    text.automation = boost::json::object{{"mode", "auto"}};
    EXPECT_FALSE(BoardColumn::fromViewerColumn(text).isTitle());

    // Neither block type nor name is set here, and the conversion has to cope by giving the
    // unknown type and an empty name.
    ViewerColumnDto unknown;
    unknown.columnId = 3;
    EXPECT_EQ(BoardColumn::fromViewerColumn(unknown).type(), ColumnType::unknown);
    EXPECT_EQ(BoardColumn::fromViewerColumn(unknown).name, QString());
}

TEST(BoardMapping, AutomaticAndRestoredChoices) {
    struct Case {
        const char* name;
        QList<BoardColumn> columns;
        std::optional<BoardMapping> saved;
        BoardMapping expected;
    };
    // The order matters: long text stands before text, yet the automatic title is 2, so kind
    // outranks position. For the date, the date-time column 3 comes first and wins over the date
    // column 4.
    const QList<BoardColumn> table{col(1, "long_text_block"), col(2, "text_block"), col(3, "date_time_block"),
                                   col(4, "date_block"), col(5, "user_block")};
    // A saved id survives only if its column still exists, fits the role and is writable. So 99, a
    // date-time column saved as title and a column turned read-only each give way to the automatic
    // choice. A saved -1 is kept although columns 3 and 5 would fit, which makes it a lasting
    // choice of no column; an empty value gives no such protection.
    const std::vector<Case> cases{
        {"text before long text", table, std::nullopt, {2, 3, 5}},
        {"only long text", {col(1, "long_text_block")}, std::nullopt, {1, std::nullopt, std::nullopt}},
        {"read-only skipped", {col(1, "text_block", true), col(2, "date_block", true)}, std::nullopt, {}},
        {"nothing fits", {col(1, "number_block")}, std::nullopt, {}},
        {"saved kept", table, BoardMapping{1, 4, 5}, {1, 4, 5}},
        {"saved -1 stays even with a date column", table, BoardMapping{2, -1, -1}, {2, -1, -1}},
        {"saved id gone", table, BoardMapping{99, std::nullopt, 5}, {2, 3, 5}},
        {"saved column changed type", table, BoardMapping{3, 2, 1}, {2, 3, 5}},
        {"saved title now read-only",
         {col(1, "text_block", true), col(2, "text_block")},
         BoardMapping{1, std::nullopt, std::nullopt},
         {2, std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(restoreMapping(c.columns, c.saved), c.expected) << c.name;
}

TEST(PageBoards, OffersEachWritableTableOnce) {
    // An empty table id stands for a widget that is not bound to a table.
    const auto widget = [](std::optional<std::int64_t> table, boost::json::object props = {}, bool inactive = false) {
        WidgetConfigDto w;
        w.dataTableId = table;
        w.properties = std::move(props);
        w.dataTableInactive = inactive;
        return w;
    };
    const auto table = [](std::int64_t id, const char* name, bool writable = true) {
        DataTableDto t;
        t.dataTableId = id;
        t.name = QString::fromLatin1(name);
        t.canWriteData = writable;
        return t;
    };
    PageDto page;
    page.id = QStringLiteral("p");
    page.name = QStringLiteral("Team");
    // There is no table 7 in this list although a widget below points at it, so that widget has
    // nothing to offer.
    const QList<DataTableDto> tables{table(1, "Tasks"), table(2, "Bugs"), table(3, "Locked", false),
                                     table(4, "Notes"), table(5, "Gone"), table(6, "Blank")};
    // Ten widgets shrink to three boards. The unbound one drops out, as do those for tables 3 (not
    // writable), 4 (read-only grid), 5 (inactive) and 7 (not listed). The second widgets for 2 and
    // 1 add nothing, because the first usable widget of a table decides. What remains is 2, 1, 6,
    // in widget order.
    const QList<WidgetConfigDto> widgets{
        widget(std::nullopt),
        widget(2, {{"widgetTitle", "Bug list"}}),
        widget(1, {{"hideTitle", true}, {"widgetTitle", "Hidden"}}),
        widget(2, {{"widgetTitle", "Again"}}),
        widget(3),
        widget(4, {{"mainGridViewConfig", {{"isReadOnly", true}}}}),
        widget(5, {}, true),
        widget(6, {{"widgetTitle", "   "}}),
        widget(7),
        widget(1, {{"titleUsePageTitle", true}}),
    };
    const QList<PageBoard> boards = pageBoards(page, widgets, tables);
    // Fatal on purpose of the indexing below: with fewer boards the next lines would read past the
    // end of the list.
    ASSERT_EQ(boards.size(), 3);
    EXPECT_EQ(boards[0].table.dataTableId, 2);
    EXPECT_EQ(boards[0].label, QStringLiteral("Bug list"));
    // Table 1 keeps the entry from its first widget; the later one with titleUsePageTitle neither
    // adds a board nor turns the label into the page's name.
    EXPECT_EQ(boards[1].table.dataTableId, 1);
    EXPECT_EQ(boards[1].label, QStringLiteral("Tasks")); // hidden title: the table's name
    EXPECT_EQ(boards[2].label, QStringLiteral("Blank")); // blank title: the table's name
}

TEST(BuildCells, WritesTitleDateAndAssignee) {
    // The column's type decides how a date is written: column 2 takes the day alone and ignores
    // the time 10:30, while column 3 takes day and time joined by a T.
    const QList<BoardColumn> columns{col(1, "text_block"), col(2, "date_block"), col(3, "date_time_block"),
                                     col(4, "user_block")};
    const QDate day(2026, 3, 4);
    // The fields follow the parameter order of buildCells, apart from the shared columns. The
    // assignee's id and name have the same type, so swapping them in a case would still compile.
    struct Case {
        const char* name;
        std::optional<QString> assigneeId;
        std::optional<QString> assigneeName;
        std::optional<QDate> date;
        BoardMapping mapping;
        std::optional<QString> time;
        QString title;
        QList<CellValue> expected;
    };
    // A cell appears only when there is both a value and a matching column, so -1, an empty id and
    // the unknown id 9 write nothing. Hour and minute are clamped separately, turning 27:75 into
    // 23:59. Titles and names are trimmed, a title of spaces counts as none, and an assignee needs
    // the name as well as the id to form "Alex(42)".
    const std::vector<Case> cases{
        {"all three",
         QStringLiteral("42"),
         QStringLiteral(" Alex "),
         day,
         {1, 2, 4},
         QStringLiteral("10:30"),
         QStringLiteral("  Ship it "),
         {{1, QStringLiteral("Ship it")}, {2, QStringLiteral("2026-03-04")}, {4, QStringLiteral("Alex(42)")}}},
        {"date-time without time is midnight",
         std::nullopt,
         std::nullopt,
         day,
         {std::nullopt, 3, std::nullopt},
         std::nullopt,
         QString(),
         {{3, QStringLiteral("2026-03-04T00:00")}}},
        {"date-time clamps",
         std::nullopt,
         std::nullopt,
         day,
         {std::nullopt, 3, std::nullopt},
         QStringLiteral("27:75"),
         QString(),
         {{3, QStringLiteral("2026-03-04T23:59")}}},
        {"date-time reads the time",
         std::nullopt,
         std::nullopt,
         day,
         {std::nullopt, 3, std::nullopt},
         QStringLiteral(" 9:05 "),
         QString(),
         {{3, QStringLiteral("2026-03-04T09:05")}}},
        {"blank title, no date",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {1, 2, 4},
         std::nullopt,
         QStringLiteral("   "),
         {}},
        {"only assignee",
         QStringLiteral("7"),
         QStringLiteral("Kim"),
         std::nullopt,
         {-1, -1, 4},
         std::nullopt,
         QStringLiteral("T"),
         {{4, QStringLiteral("Kim(7)")}}},
        {"assignee without a name",
         QStringLiteral("7"),
         std::nullopt,
         std::nullopt,
         {std::nullopt, std::nullopt, 4},
         std::nullopt,
         QString(),
         {}},
        {"unknown column", std::nullopt, std::nullopt, day, {9, 9, 9}, std::nullopt, QStringLiteral("T"), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(buildCells(c.assigneeId, c.assigneeName, columns, c.date, c.mapping, c.time, c.title), c.expected)
            << c.name;
}

// Negative parts are raised to 0 and unreadable text gives 0:0 instead of an error. Reading
// accepts single digits, as in "7:5", but hhmm pads both parts to two digits.
TEST(BuildCells, HourMinuteReading) {
    EXPECT_EQ(hourMinuteOf(std::nullopt), (HourMinute{0, 0}));
    EXPECT_EQ(hourMinuteOf(QStringLiteral("-3:-1")), (HourMinute{0, 0}));
    EXPECT_EQ(hourMinuteOf(QStringLiteral("7:5")), (HourMinute{7, 5}));
    EXPECT_EQ(hourMinuteOf(QStringLiteral("noon")), (HourMinute{0, 0}));
    EXPECT_EQ(hhmm(7, 5), QStringLiteral("07:05"));
}

} // namespace
} // namespace vl
