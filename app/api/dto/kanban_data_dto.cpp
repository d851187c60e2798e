/*
 * Reads a kanban view in two steps: lanes go straight into the result, while cards are first read
 * into tuples and then filtered.
 */
#include "app/api/dto/kanban_data_dto.h"

#include "app/api/dto/board_reading.h"

#include <tuple>

namespace vl {

KanbanDataDto KanbanDataDto::fromJson(const kit::JsonReader& json) {
    KanbanDataDto kanban;
    kanban.lanes = json.tolerantObjectList("columns", [](const kit::JsonReader& lane) {
        KanbanLaneDto out;
        out.columnValue = lane.textForm("columnValue");
        // A lane without a label shows its column value instead.
        out.label = lane.has("label") ? lane.textForm("label") : out.columnValue;
        out.color = lane.optText("color");
        (void)lane.optInteger("cardCount");
        return out;
    });
    const auto cards = json.tolerantObjectList("cards", [](const kit::JsonReader& card) {
        // rowField wins over rowNum when both are present.
        std::optional<std::int64_t> rowNum = card.optInteger("rowField");
        if (!rowNum)
            rowNum = card.optInteger("rowNum");
        ViewerRowDto row;
        row.rowNum = rowNum.value_or(0);
        row.cells = dto::boardCells(card.has("cells") ? card.find("cells") : card.find("cellModelList"));
        // The flag keeps a real row number 0 apart from a missing one, which value_or also turns
        // into 0.
        return std::make_tuple(rowNum.has_value(), row, card.textForm("columnValue"));
    });
    for (const auto& [hasRowNum, row, laneValue] : cards) {
        if (!hasRowNum)
            continue;
        kanban.cards.append(row);
        // If two cards share row number 7, both stay in cards but the later lane value replaces
        // the earlier.
        kanban.laneByRowNum.insert(row.rowNum, laneValue);
    }
    (void)json.optInteger("totalCards");
    return kanban;
}

} // namespace vl
