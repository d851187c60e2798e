// Page, widget, viewer and board readers and writers.
#include <gtest/gtest.h>

#include "app/api/api_envelope.h"
#include "app/api/board_views_api.h"
#include "app/api/dto/cell_value.h"
#include "app/api/dto/data_table_dto.h"
#include "app/api/dto/file_group_dto.h"
#include "app/api/dto/file_item_dto.h"
#include "app/api/dto/kanban_data_dto.h"
#include "app/api/dto/last_update_dto.h"
#include "app/api/dto/page_dto.h"
#include "app/api/dto/page_layout_content_dto.h"
#include "app/api/dto/viewer_add_row_response_dto.h"
#include "app/api/dto/viewer_changes_request.h"
#include "app/api/dto/viewer_changes_response_dto.h"
#include "app/api/dto/viewer_meta_dto.h"
#include "app/api/dto/viewer_row_dto.h"
#include "app/api/file_api.h"
#include "app/api/page_content_api.h"
#include "kit/json/json_decode_error.h"
#include "kit/json/json_writer.h"

#include <boost/json/parse.hpp>

#include <QSet>

using namespace vl;

namespace {

// Malformed JSON throws from Boost at this point, before a reader runs. The failure texts below
// therefore have to be valid JSON of the wrong shape, because expectViewerFails accepts nothing
// but kit::JsonDecodeError.
boost::json::value parseViewer(const char* text) { return boost::json::parse(text); }

// Parses the text and hands it to T's own fromJson. The parsed value dies on return, so a T must
// hold copies of what it read and not point into the JSON.
template <class T>
T readViewer(const char* text) {
    // A named local keeps the parsed value alive for as long as the reader works on it.
    const auto value = parseViewer(text);
    return T::fromJson(kit::JsonReader::of(value));
}

// Reads each text on its own and expects kit::JsonDecodeError. Since EXPECT_THROW does not stop
// the loop, one run reports all texts that were wrongly accepted, each named in its message.
template <class T>
void expectViewerFails(std::initializer_list<const char*> texts) {
    for (const char* text : texts)
        EXPECT_THROW(readViewer<T>(text), kit::JsonDecodeError) << text;
}

// Comparing serialized bytes instead of JSON values makes member order and number form part of the
// check.
QByteArray viewerBytes(const boost::json::object& object) { return kit::serializeJson(object); }

// Expected texts made once with python3's json module (json.loads, then the text-form rule applied to
// the parsed value), so that neither the parser nor the number formatting under test produced them.
TEST(TextForm, CellsOfEveryKindTravelAsTheirTextForm) {
    // Integers keep their digits, while doubles keep a fraction or an exponent: 2.0 stays "2.0"
    // and 1e2 becomes "100.0". Exponents start at 1e21 on the large side and below 0.000001 on the
    // small side. 9007199254740993 is 2^53 + 1, which a double cannot hold, so it shows that
    // integers do not pass through one. A null cell is empty text, but inside a list or object it
    // is the word null, and strings there lose their quotes.
    const std::pair<const char*, const char*> cases[] = {
        {R"(12)", "12"},
        {R"(-7)", "-7"},
        {R"(0)", "0"},
        {R"(2.0)", "2.0"},
        {R"(0.5)", "0.5"},
        {R"(12.5)", "12.5"},
        {R"(-0.0)", "-0.0"},
        {R"(1e21)", "1e+21"},
        {R"(1e20)", "100000000000000000000.0"},
        {R"(0.0000001)", "1e-7"},
        {R"(0.000001)", "0.000001"},
        {R"(1.5e-7)", "1.5e-7"},
        {R"(3.14159)", "3.14159"},
        {R"(0.1)", "0.1"},
        {R"(100.0)", "100.0"},
        {R"(1e2)", "100.0"},
        {R"(-2.5e-8)", "-2.5e-8"},
        {R"(9007199254740993)", "9007199254740993"},
        {R"(18446744073709551615)", "18446744073709551615"},
        {R"(-9223372036854775808)", "-9223372036854775808"},
        {R"(1.7976931348623157e308)", "1.7976931348623157e+308"},
        {R"(5e-324)", "5e-324"},
        {R"(true)", "true"},
        {R"(false)", "false"},
        {R"(null)", ""},
        {R"("text")", "text"},
        {R"("")", ""},
        {R"("a, b")", "a, b"},
        {R"([])", "[]"},
        {R"([1, 2.0, null, "x", true])", "[1, 2.0, null, x, true]"},
        {R"({})", "{}"},
        {R"({"a": 1, "b": [null, 0.25], "c": {"d": "e"}})", "{a: 1, b: [null, 0.25], c: {d: e}}"},
        {R"([[1], {"k": 1e-7}])", "[[1], {k: 1e-7}]"},
    };
    for (const auto& [json, expected] : cases) {
        // Puts the JSON in as the cell of column 3; the two closing braces end the cells object
        // and the row.
        const std::string row = std::string(R"({"cells": {"3": )") + json + "}}";
        // This local hides the readViewer template inside the loop, so the row is read by calling
        // fromJson directly. The temporary parsed value lives until the end of this statement,
        // which is long enough for the read.
        const auto readViewer = ViewerRowDto::fromJson(kit::JsonReader::of(boost::json::parse(row)));
        // The fallback text tells an absent cell from an empty one. Without it the null and ""
        // cases, which expect empty text, would also pass if the cell had been dropped.
        EXPECT_EQ(readViewer.cells.value(QStringLiteral("3"), QStringLiteral("<missing>")), QString::fromUtf8(expected))
            << json;
    }
}

// Row numbers lose their fraction (4.7 becomes 4) and cells become text, but other members of the
// wrong kind make the whole row fail.
TEST(ViewerRowDto, ReadsCellsFieldsAndFormulaStates) {
    const auto row = readViewer<ViewerRowDto>(
        R"({"rowNum": 4.7, "cells": {"3": 12, "4": null, "5": "text", "6": 2.0, "7": true},
            "formulaMeta": {"3": {"calcStatus": "cannot_compute"}, "4": "cannot_compute"}})");
    EXPECT_EQ(row.rowNum, 4);
    // The null cell of column 4 stays in the map with empty text, so five cells come in and five
    // are kept.
    EXPECT_EQ(row.cells, (ViewerCells{{"3", "12"}, {"4", ""}, {"5", "text"}, {"6", "2.0"}, {"7", "true"}}));
    EXPECT_FALSE(row.dataRowId);
    // A formula state is looked up by column number although the JSON keys are strings. Column 3
    // has an object with calcStatus, and column 5 has no entry, which counts as computable.
    EXPECT_TRUE(row.isCannotCompute(3));
    EXPECT_FALSE(row.isCannotCompute(4)) << "a bare string is not a formula state";
    EXPECT_FALSE(row.isCannotCompute(5));
    // A row without any formulaMeta answers false as well, so callers need not test for it first.
    EXPECT_FALSE(readViewer<ViewerRowDto>(R"({})").isCannotCompute(3));
    EXPECT_EQ(readViewer<ViewerRowDto>(R"({})").rowNum, 0);

    // withCells returns a new row that takes over the row number and the formula states; the
    // source row is not changed.
    const auto copy = row.withCells({{"3", "13"}});
    EXPECT_EQ(copy.rowNum, 4);
    EXPECT_TRUE(copy.formulaMeta);
    EXPECT_EQ(row.cells.value("3"), "12") << "the original stays as it was";

    // Quoted numbers are not converted for dataRowId or rowNum. The list form of cells is refused
    // here too, although singleRowFromBody accepts it for a single row.
    expectViewerFails<ViewerRowDto>({R"({"dataRowId": "9"})", R"({"cells": [{"columnField": 1, "cellValue": 2}]})",
                                     R"({"rowNum": "1"})", R"({"setting": []})", R"({"formulaMeta": 1})"});
}

// The plain list is strict: one element that is not an object fails the whole page. The grouped
// list skips such elements, both among the groups and among a group's rows.
TEST(ViewerRowsDtos, StrictAndTolerantLists) {
    // A total written as 40.0 is still read as the integer 40.
    const auto page = readViewer<ViewerRowsDto>(R"({"rows": [{"rowNum": 1}, {"rowNum": 2}], "totalRows": 40.0})");
    EXPECT_EQ(page.rows.size(), 2);
    EXPECT_EQ(page.totalRows, 40);
    expectViewerFails<ViewerRowsDto>({R"({"rows": [{"rowNum": 1}, "x"]})", R"({"rows": {}})", R"({"totalRows": "4"})"});

    // "skip me" and the 7 inside rows are dropped, which leaves one group with one row. The
    // numeric groupValue 5 becomes text and the null label becomes empty text.
    const auto grouped = readViewer<ViewerGroupedRowsDto>(
        R"({"groups": ["skip me", {"groupValue": 5, "groupLabel": null, "rowCount": 2, "rows": [{"rowNum": 1}, 7]}], "totalRows": 9})");
    ASSERT_EQ(grouped.groups.size(), 1);
    EXPECT_EQ(grouped.groups[0].groupValue, "5");
    EXPECT_EQ(grouped.groups[0].groupLabel, "");
    EXPECT_EQ(grouped.groups[0].rows.size(), 1);
    // Tolerance ends at stray elements. An object where a list belongs, or a quoted rowCount,
    // still throws.
    expectViewerFails<ViewerGroupedRowsDto>(
        {R"({"groups": {}})", R"({"groups": [{"rows": {}}]})", R"({"groups": [{"rowCount": "2"}]})"});
}

// An empty object is a valid answer: the group is then present with an empty name, and there are
// no columns.
TEST(ViewerMetaDto, ReadsHeaderColumnsAndAutomation) {
    const auto bare = readViewer<ViewerMetaDto>(R"({})");
    EXPECT_EQ(bare.group.groupName, "");
    EXPECT_FALSE(bare.group.groupDescription);
    EXPECT_TRUE(bare.columns.isEmpty());

    // The three columns cover a set mode, a null mode and no automation member. A column counts as
    // automated in the first case and not in the other two.
    const auto meta =
        readViewer<ViewerMetaDto>(R"({"group": {"groupId": 7, "groupName": "Leads"}, "viewerSetting": {"x": 1},
        "columns": [{"columnId": 3, "columnName": "Weighted", "blockType": "formula", "automation": {"mode": "formula"}},
                    {"columnId": 4, "automation": {"mode": null}}, {"columnId": 5}]})");
    EXPECT_EQ(meta.group.groupName, "Leads");
    ASSERT_EQ(meta.columns.size(), 3);
    EXPECT_TRUE(meta.columns[0].isAutomated());
    EXPECT_FALSE(meta.columns[1].isAutomated());
    EXPECT_FALSE(meta.columns[2].isAutomated());
    EXPECT_TRUE(meta.viewerSetting);

    // Values are not converted between kinds here, so a quoted tableId or a numeric defaultValue
    // fails the whole read, even when it sits in a single column.
    expectViewerFails<ViewerMetaDto>({R"({"columns": [1]})", R"({"group": {"tableId": "7"}})",
                                      R"({"columns": [{"isUnique": true}]})", R"({"columns": [{"defaultValue": 0}]})",
                                      R"({"group": []})"});
}

// When success is absent or not a boolean, it is true exactly if a field number could be read. A
// boolean success is taken as given, whatever the field says.
TEST(ViewerAddRowResponseDto, SuccessFollowsTheFieldWhenNotGiven) {
    struct Case {
        const char* json;
        std::optional<std::int64_t> field;
        bool success;
    };
    // The field may be a number, cut to an integer (42.9 gives 42), or numeric text ("42"). Other
    // text and booleans give none instead of an error. So "yes" with field 42 ends as success,
    // while false with field 42 stays a refusal.
    for (const Case& c :
         {Case{R"({"field": 42})", 42, true}, Case{R"({"field": "42"})", 42, true},
          Case{R"({"field": 42.9})", 42, true}, Case{R"({"field": "row"})", std::nullopt, false},
          Case{R"({"field": true})", std::nullopt, false}, Case{R"({})", std::nullopt, false},
          Case{R"({"success": false, "field": 42})", 42, false}, Case{R"({"success": "yes", "field": 42})", 42, true},
          Case{R"({"success": true})", std::nullopt, true}}) {
        const auto answer = readViewer<ViewerAddRowResponseDto>(c.json);
        EXPECT_EQ(answer.field, c.field) << c.json;
        EXPECT_EQ(answer.success, c.success) << c.json;
    }
    // A refusal can still carry recalculated cells, and they are read the same way as after a
    // success.
    const auto refused = readViewer<ViewerAddRowResponseDto>(
        R"({"success": false, "error": "No", "errorCode": "TABLE_WRITE_DENIED", "recalculatedCells": [{"groupId": 9, "columnField": 2, "rowField": 3.5, "value": "x"}]})");
    EXPECT_EQ(refused.errorCode, QStringLiteral("TABLE_WRITE_DENIED"));
    ASSERT_EQ(refused.recalculatedCells.size(), 1);
    // The leading 9 comes from groupId, as the cell has no tableId, and the row field 3.5 is cut
    // to 3.
    EXPECT_EQ(refused.recalculatedCells[0], (ViewerRecalculatedCellDto{9, 2, 3, QStringLiteral("x")}));
    // Unlike row cells, the value of a recalculated cell is not turned into text: the number 5 is
    // an error.
    expectViewerFails<ViewerAddRowResponseDto>(
        {R"({"error": 1})", R"({"recalculatedCells": ["x"]})", R"({"recalculatedCells": [{"value": 5}]})"});
}

// Here success has no fallback. An empty answer counts as refused, with no error text or code to
// explain it.
TEST(ViewerChangesResponseDto, AMissingSuccessIsARefusal) {
    const auto empty = readViewer<ViewerChangesResponseDto>(R"({})");
    EXPECT_FALSE(empty.success);
    EXPECT_FALSE(empty.error);
    EXPECT_FALSE(empty.errorCode);
    EXPECT_TRUE(empty.recalculatedCells.isEmpty());
    // When both keys are present, tableId (4) wins over groupId (9).
    EXPECT_EQ(readViewer<ViewerChangesResponseDto>(
                  R"({"success": true, "recalculatedCells": [{"tableId": 4, "groupId": 9}]})")
                  .recalculatedCells[0]
                  .tableId,
              4);
    // A success of 1 throws here, whereas the add-row answer ignores a success that is not a
    // boolean. One bad moved row fails the whole answer.
    expectViewerFails<ViewerChangesResponseDto>({R"({"success": 1})", R"({"movedRows": [1]})",
                                                 R"({"movedRows": [{"seq": 2}]})",
                                                 R"({"movedRows": [{"rowField": "2"}]})"});
}

// The target of a row deletion is the bare row number, while a cell change targets an object of
// column and row.
TEST(ViewerChangeItem, WritesMembersInOrder) {
    EXPECT_EQ(
        viewerBytes(ViewerChangeItem::forRowDelete(12).toJson()),
        R"({"targetType":"rowSettings","changeType":"delete","targetField":12,"changeInfo":{"field":"rowDeleted"}})");
    EXPECT_EQ(
        viewerBytes(ViewerChangeItem::forCellPut(3, 12, QStringLiteral("Won")).toJson()),
        R"({"targetType":"cell","changeType":"put","targetField":{"columnId":3,"rowNum":12},"changeInfo":{"field":"cell","cellValue":"Won"}})");
    // The cell value is set as a number, and it has to reach the output as 7, not as "7".
    auto info = kit::JsonObjectBuilder().set("field", "cell").set("cellValue", 7).take();
    // The first item has a widget id and the second has none. The widgetId member is written for
    // the first and left out for the second, not sent as null, and the changes keep their order.
    ViewerChangesRequest request{
        {ViewerChangeItem::forCell(3, 12, info, QStringLiteral("w-1")), ViewerChangeItem::forRowDelete(4)}};
    EXPECT_EQ(
        viewerBytes(request.toJson()),
        R"({"changes":[{"targetType":"cell","changeType":"put","targetField":{"columnId":3,"rowNum":12},)"
        R"("changeInfo":{"field":"cell","cellValue":7},"widgetId":"w-1"},)"
        R"({"targetType":"rowSettings","changeType":"delete","targetField":4,"changeInfo":{"field":"rowDeleted"}}]})");
}

// Equality needs both the column and the text to match.
TEST(CellValue, EqualityHashAndText) {
    const CellValue a{3, QStringLiteral("x")};
    EXPECT_EQ(a, (CellValue{3, QStringLiteral("x")}));
    EXPECT_NE(a, (CellValue{4, QStringLiteral("x")}));
    EXPECT_NE(a, (CellValue{3, QStringLiteral("y")}));
    // Three values go in and two remain. This holds only if equal values also hash alike, so a
    // change to the equality has to be matched in the hash.
    EXPECT_EQ(QSet<CellValue>({a, CellValue{3, QStringLiteral("x")}, CellValue{4, QStringLiteral("x")}}).size(), 2);
    EXPECT_EQ(a.toString(), "CellValue(3, x)");
    // The second cell holds a null QString, which is written as "" and not as JSON null. The cells
    // keep the order of the list.
    EXPECT_EQ(
        viewerBytes(addRowBody({a, CellValue{5, QString()}})),
        R"({"targetType":"rowSettings","createInfo":{"cellModelList":[{"columnField":3,"cellValue":"x"},{"columnField":5,"cellValue":""}]}})");
}

// Omitted flags mean an active, visible page that is no selector box, so a reader that defaulted
// every boolean to false would hide such pages.
TEST(PageDto, DefaultsAndKinds) {
    const auto page = readViewer<PageDto>(R"({"id": "p-1"})");
    EXPECT_TRUE(page.isActive);
    EXPECT_TRUE(page.isVisible);
    EXPECT_FALSE(page.isSelectorBox);
    EXPECT_FALSE(page.parentId);
    EXPECT_EQ(page.order, 0);
    EXPECT_EQ(readViewer<PageDto>(R"({"order": 2.7})").order, 2);
    // Text is not accepted for a flag or for the order, and numbers are not accepted for the ids.
    expectViewerFails<PageDto>({R"({"id": 5})", R"({"isVisible": "true"})", R"({"layoutId": 3})",
                                R"({"shortName": false})", R"({"order": "1"})"});
}

// The dataTable keys win over the older dataGroup keys, and an absent size stays distinct from 0.
TEST(WidgetConfigDto, OlderTableKeysAndAbsentGeometry) {
    struct Case {
        const char* json;
        std::optional<std::int64_t> tableId;
        bool inactive;
    };
    // A null dataTableId counts as absent, so 7.5 from dataGroupId is used and cut to 7. The
    // inactive flag works differently: a dataTableInactive that is present but not a boolean reads
    // as false, and a true dataGroupInactive beside it is not consulted.
    for (const Case& c :
         {Case{R"({"dataGroupId": 7})", 7, false}, Case{R"({"dataTableId": 3, "dataGroupId": 7})", 3, false},
          Case{R"({"dataTableId": null, "dataGroupId": 7.5})", 7, false},
          Case{R"({"dataGroupInactive": true})", std::nullopt, true},
          Case{R"({"dataTableInactive": "true", "dataGroupInactive": true})", std::nullopt, false},
          Case{R"({"dataTableInactive": 1})", std::nullopt, false}}) {
        const auto widget = readViewer<WidgetConfigDto>(c.json);
        EXPECT_EQ(widget.dataTableId, c.tableId) << c.json;
        EXPECT_EQ(widget.dataTableInactive, c.inactive) << c.json;
    }
    // Properties and style come out as empty objects when absent, so they can be used without a
    // check.
    const auto widget = readViewer<WidgetConfigDto>(R"({"id": "w", "startX": 0, "height": 4.5})");
    EXPECT_TRUE(widget.properties.empty());
    EXPECT_TRUE(widget.style.empty());
    EXPECT_EQ(widget.startX, 0);
    EXPECT_FALSE(widget.width) << "an absent width is none, not 0";
    EXPECT_EQ(widget.height, 4);
    // A quoted dataTableId throws even with a usable dataGroupId beside it; absent or null is what
    // lets the older key in.
    expectViewerFails<WidgetConfigDto>({R"({"dataTableId": "3"})", R"({"dataTableId": "3", "dataGroupId": 7})",
                                        R"({"properties": []})", R"({"presetId": "p"})", R"({"areaId": 1})",
                                        R"({"columnProperties": "x"})"});
}

// The widgets are what the assertions look at, but a malformed layout or active section still
// fails the read.
TEST(PageLayoutContentDto, ChecksLayoutAndSectionThenKeepsWidgets) {
    const auto layout = readViewer<PageLayoutContentDto>(
        R"({"layout": {"id": "l", "sections": [{"id": "main"}]}, "activeSection": {"name": "Main"}, "widgets": [{"id": "a"}, {"id": "b"}]})");
    ASSERT_EQ(layout.widgets.size(), 2);
    EXPECT_EQ(layout.widgets[1].id, "b");
    expectViewerFails<PageLayoutContentDto>({R"({"widgets": ["a"]})", R"({"layout": {"sections": [1]}})",
                                             R"({"layout": {"pageId": 1}})", R"({"activeSection": {"id": 2}})",
                                             R"({"layout": []})"});
}

// Both key spellings may be mixed within one object, as with table_id and groupName here.
TEST(DataTableDto, PicksCamelOrSnakeCaseKeys) {
    const auto snake = readViewer<DataTableDto>(R"({"table_id": 4, "groupName": "Leads"})");
    EXPECT_EQ(snake.dataTableId, 4);
    EXPECT_EQ(snake.name, "Leads");
    EXPECT_TRUE(snake.canWriteData);
    EXPECT_FALSE(snake.rowCount);
    // With both spellings present the camel case one wins, so the result is 5 and not 4.
    EXPECT_EQ(readViewer<DataTableDto>(R"({"tableId": 5, "table_id": 4})").dataTableId, 5);
    // group_id serves as the table id when no table key is given, and 6.2 is cut to 6.
    EXPECT_EQ(readViewer<DataTableDto>(R"({"group_id": 6.2, "group_name": 12, "updated_at": "x"})").dataTableId, 6);
    EXPECT_EQ(readViewer<DataTableDto>(R"({"group_name": 12})").name, "12");
    // The winner here is not decided by spelling: recent_updated comes before updatedAt.
    EXPECT_EQ(readViewer<DataTableDto>(R"({"recent_updated": "r", "updatedAt": "u"})").updatedAt, QStringLiteral("r"));
    EXPECT_FALSE(readViewer<DataTableDto>(R"({"canWriteData": false})").canWriteData);
    EXPECT_FALSE(readViewer<DataTableDto>(R"({"can_write_data": false})").canWriteData);
    // A numeric group name becomes text, but the reverse does not hold: the quoted tableId "4" is
    // an error.
    expectViewerFails<DataTableDto>({R"({"canWriteData": "false"})", R"({"tableId": "4"})", R"({"row_count": true})"});
}

TEST(BoardDtos, FileGroupsKanbanLastUpdatesAndFiles) {
    // Without a title of its own, a group is titled by its category and identifier with a middle
    // dot (U+00B7) between them.
    EXPECT_EQ(readViewer<FileGroupDto>(R"({"category": "form", "identifier": 12})").title,
              QStringLiteral("form \u00B7 12"));
    // An empty formTitle counts as missing and leads to the same built title.
    EXPECT_EQ(readViewer<FileGroupDto>(R"({"category": "form", "identifier": 12, "formTitle": ""})").title,
              QStringLiteral("form \u00B7 12"));
    // The form title is preferred to the viewer title when both are given.
    EXPECT_EQ(readViewer<FileGroupDto>(R"({"form_title": "Claims", "viewerTitle": "T", "file_count": 3})").title,
              "Claims");
    EXPECT_THROW(readViewer<FileGroupDto>(R"({"fileCount": "3"})"), kit::JsonDecodeError);

    // Of the columns, the bare 3 is skipped. Of the five cards, "x" is skipped and the one without
    // a row number is dropped. Row 3 appears twice and both of its cards are kept, which makes
    // three.
    const auto kanban = readViewer<KanbanDataDto>(
        R"({"columns": [{"columnValue": "Won", "color": "#0f0", "cardCount": 1}, 3, {"label": 7}],
        "cards": [{"rowField": 3, "columnValue": "Won", "cells": {"1": "A"}}, {"columnValue": "Lost"}, "x",
                  {"rowNum": 4, "cellModelList": [{"columnField": 1, "cellValue": "B"}, {"columnField": 1, "cellValue": "C"}, {"cellValue": 0}]},
                  {"rowField": 3, "columnValue": "Lost"}],
        "totalCards": 3})");
    ASSERT_EQ(kanban.lanes.size(), 2);
    // A lane without a label takes its column value as the label. The reverse does not happen: the
    // next lane has the label "7" and an empty value.
    EXPECT_EQ(kanban.lanes[0], (KanbanLaneDto{"Won", "Won", QStringLiteral("#0f0")}));
    EXPECT_EQ(kanban.lanes[1], (KanbanLaneDto{"", "7", std::nullopt}));
    ASSERT_EQ(kanban.cards.size(), 3) << "the card without a row number is dropped";
    // The third entry of the list names no column, so it adds no cell.
    EXPECT_EQ(kanban.cards[1].cells, (ViewerCells{{"1", "C"}}))
        << "a later entry of the same field replaces the earlier one";
    // Row 3 is listed under Won first and Lost later; the map holds one lane for a row, and the
    // later card wins.
    EXPECT_EQ(kanban.laneByRowNum.value(3), "Lost");
    EXPECT_EQ(kanban.laneByRowNum.value(4), "");
    // Skipping applies to elements that are not objects. Inside an object, a member of the wrong
    // kind throws.
    expectViewerFails<KanbanDataDto>({R"({"cards": [{"rowField": "3"}]})", R"({"columns": [{"color": 3}]})",
                                      R"({"columns": {}})", R"({"totalCards": "3"})"});

    // The row number is not among the compared members, yet it is still checked: a quoted rowNum
    // fails below.
    const auto update =
        readViewer<LastUpdateDto>(R"({"column_name": "Stage", "updated_at": "2026-03-01", "row_num": 3})");
    EXPECT_EQ(update, (LastUpdateDto{"Stage", std::nullopt, "2026-03-01"}));
    expectViewerFails<LastUpdateDto>({R"({"columnName": 3})", R"({"value": 3})", R"({"rowNum": "3"})"});

    struct Case {
        const char* name;
        bool image;
    };
    // The text after the last dot decides, regardless of case, so archive.png.zip is no image. A
    // name without a dot is taken as a whole, which is why "svg" counts and "README" does not.
    for (const Case& c : {Case{"photo.JPG", true}, Case{"a.b.webp", true}, Case{"README", false}, Case{"svg", true},
                          Case{"report.pdf", false}, Case{"archive.png.zip", false}, Case{".heic", true}})
        EXPECT_EQ((FileItemDto{0, "u", c.name, std::nullopt}).isImage(), c.image) << c.name;
}

// The three body readers differ in where they look: the single row needs an object under data, row
// fields may also sit at the root, and files may be the data list itself.
TEST(BoardAnswers, SingleRowRowFieldsAndFileLists) {
    // The 9 is the row number to use when the body gives none. Cells may come as a list of column
    // and value pairs, and the value 7 becomes text.
    const auto row = singleRowFromBody(parseViewer(R"({"data": {"cells": [{"columnField": 2, "cellValue": 7}]}})"), 9);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->rowNum, 9);
    EXPECT_EQ(row->cells, (ViewerCells{{"2", "7"}}));
    EXPECT_FALSE(row->formulaMeta);
    EXPECT_FALSE(row->dataRowId);
    // Where the service gives a data row id, it tells the row from a later one under the same number.
    EXPECT_EQ(
        singleRowFromBody(parseViewer(R"({"data": {"rowNum": 4, "dataRowId": 10031, "cells": {}}})"), 9)->dataRowId,
        10031);
    EXPECT_THROW(singleRowFromBody(parseViewer(R"({"data": {"dataRowId": "x"}})"), 9), kit::JsonDecodeError);
    // A row number in the body beats the 9 passed in; 4.2 is cut to 4.
    EXPECT_EQ(
        singleRowFromBody(parseViewer(R"({"data": {"row_num": 4.2, "cells": {"1": null}, "setting": {"c": 1}}})"), 9)
            ->rowNum,
        4);
    // With data missing or not an object there is no row, and the root is not read in its place.
    EXPECT_FALSE(singleRowFromBody(parseViewer(R"({"cells": {}})"), 9));
    EXPECT_FALSE(singleRowFromBody(parseViewer(R"({"data": []})"), 9));
    // A row number of the wrong kind is an error and does not fall back to 9.
    EXPECT_THROW(singleRowFromBody(parseViewer(R"({"data": {"rowNum": "4"}})"), 9), kit::JsonDecodeError);

    // Entries that are not numbers are skipped and 5.9 is cut to 5, so four entries give two.
    EXPECT_EQ(rowFieldsFromBody(parseViewer(R"({"data": {"row_fields": [3, "x", 5.9, null]}})")),
              (QList<std::int64_t>{3, 5}));
    EXPECT_EQ(rowFieldsFromBody(parseViewer(R"({"rowFields": [1, 2]})")), (QList<std::int64_t>{1, 2}));
    EXPECT_TRUE(rowFieldsFromBody(parseViewer(R"({"data": [1, 2]})")).isEmpty());
    EXPECT_TRUE(rowFieldsFromBody(parseViewer(R"({"data": {"rowFields": {}}})")).isEmpty());

    // Of the five entries, the one with an empty uri, the one with a negative id and the bare "x"
    // are left out.
    const auto files = filesFromBody(parseViewer(
        R"({"data": {"files": [{"id": 1, "uri": "a.png"}, {"id": 2, "uri": ""}, {"id": -1, "uri": "b"}, {"uri": "c.jpg"}, "x"]}})"));
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0].uri, "a.png");
    EXPECT_EQ(files[1].id, 0) << "a file without an id is kept when it has an address";
    EXPECT_EQ(filesFromBody(parseViewer(R"({"data": [{"id": 1, "uri": "a"}]})")).size(), 1);
    EXPECT_TRUE(filesFromBody(parseViewer(R"({"files": [{"id": 1, "uri": "a"}]})")).isEmpty()) << "never the root";
    EXPECT_TRUE(filesFromBody(parseViewer(R"(null)")).isEmpty());
    // An empty uri drops one file, but a uri of the wrong kind fails the whole list.
    EXPECT_THROW(filesFromBody(parseViewer(R"({"data": [{"id": 1, "uri": 5}]})")), kit::JsonDecodeError);
}

// dataEnvelope is strict about a data member that is neither an object nor null, while
// unwrapEnvelope leaves the body as it is when data is a list.
TEST(Envelopes, StrictDataAndUnwrap) {
    EXPECT_THROW(api::dataEnvelope(parseViewer(R"({"data": [1]})")), kit::JsonDecodeError);
    EXPECT_THROW(api::dataEnvelope(parseViewer(R"(null)")), kit::JsonDecodeError);
    // A null data counts as absent, so the root itself is returned and x is found on it.
    EXPECT_TRUE(api::dataEnvelope(parseViewer(R"({"data": null, "x": 1})")).has("x"));
    EXPECT_TRUE(api::unwrapEnvelope(parseViewer(R"({"data": [1], "x": 1})")).has("x")) << "a list is not unwrapped";
    EXPECT_TRUE(api::unwrapEnvelope(parseViewer(R"({"data": {"y": 1}, "x": 1})")).has("y"));
    // Both functions need an object at the root; a bare text cannot be unwrapped.
    EXPECT_THROW(api::unwrapEnvelope(parseViewer(R"("text")")), kit::JsonDecodeError);
}

} // namespace
