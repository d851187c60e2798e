/*
 * Reads the answer to a batch of changes from JSON, turning nested list elements into DTOs through
 * a reader of their own.
 */
#include "app/api/dto/viewer_changes_response_dto.h"

namespace vl {

ViewerMovedRowDto ViewerMovedRowDto::fromJson(const kit::JsonReader& json) {
    return {json.integer("rowField"), json.optText("seq")};
}

ViewerChangesResponseDto ViewerChangesResponseDto::fromJson(const kit::JsonReader& json) {
    ViewerChangesResponseDto answer;
    answer.success = json.flag("success");
    answer.error = json.optText("error");
    answer.errorCode = json.optText("errorCode");
    answer.recalculatedCells = json.objectList(
        "recalculatedCells", [](const kit::JsonReader& cell) { return ViewerRecalculatedCellDto::fromJson(cell); });
    // The returned list is dropped; the call matters only for passing the elements through
    // ViewerMovedRowDto::fromJson, and without it "movedRows" would go unread.
    json.objectList("movedRows", [](const kit::JsonReader& row) { return ViewerMovedRowDto::fromJson(row); });
    return answer;
}

} // namespace vl
