/*
 * Turns the service's JSON for table rows into row objects, either as a flat page or as groups of
 * rows. Both list forms hand their row elements to the row reading together with one cells reader,
 * so the rows of one list share their cell keys. A page and its rows use the plain list reading,
 * while groups and their rows use the tolerant one.
 */
#include "app/api/dto/viewer_row_dto.h"

namespace vl {

ViewerRowDto ViewerRowDto::fromJson(const kit::JsonReader& json) {
    ViewerCellsReader cells;
    return fromJson(json, cells);
}

ViewerRowDto ViewerRowDto::fromJson(const kit::JsonReader& json, ViewerCellsReader& cellsReader) {
    ViewerRowDto row;
    row.rowNum = json.integer("rowNum");
    row.dataRowId = json.optInteger("dataRowId");
    if (const auto* cells = json.optObject("cells"))
        row.cells = cellsReader.read(*cells);
    if (const auto* meta = json.optObject("formulaMeta"))
        row.formulaMeta = *meta;
    if (const auto* setting = json.optObject("setting"))
        row.setting = *setting;
    return row;
}

// The column number is looked up as decimal text, so column 12 is the member "12". No formulaMeta,
// no such member or a member of another kind gives false.
bool ViewerRowDto::isCannotCompute(std::int64_t columnField) const {
    if (!formulaMeta)
        return false;
    const auto* entry = formulaMeta->if_contains(std::to_string(columnField));
    if (!entry || !entry->is_object())
        return false;
    const auto* status = entry->get_object().if_contains("calcStatus");
    return status && status->is_string() && status->get_string() == "cannot_compute";
}

ViewerRowDto ViewerRowDto::withCells(ViewerCells replaced) const {
    ViewerRowDto copy = *this;
    // The copy keeps formulaMeta, so isCannotCompute answers for it as it did before the cells
    // changed.
    copy.cells = std::move(replaced);
    return copy;
}

ViewerRowsDto ViewerRowsDto::fromJson(const kit::JsonReader& json) {
    ViewerRowsDto page;
    ViewerCellsReader cells;
    page.rows =
        json.objectList("rows", [&cells](const kit::JsonReader& row) { return ViewerRowDto::fromJson(row, cells); });
    page.totalRows = json.integer("totalRows");
    return page;
}

ViewerRowGroupDto ViewerRowGroupDto::fromJson(const kit::JsonReader& json) {
    ViewerRowGroupDto group;
    group.groupValue = json.textForm("groupValue");
    group.groupLabel = json.textForm("groupLabel");
    group.rowCount = json.integer("rowCount");
    // A new reader for each group: cell keys are shared within one group, not between groups.
    ViewerCellsReader cells;
    group.rows = json.tolerantObjectList(
        "rows", [&cells](const kit::JsonReader& row) { return ViewerRowDto::fromJson(row, cells); });
    return group;
}

ViewerGroupedRowsDto ViewerGroupedRowsDto::fromJson(const kit::JsonReader& json) {
    ViewerGroupedRowsDto grouped;
    grouped.groups = json.tolerantObjectList(
        "groups", [](const kit::JsonReader& group) { return ViewerRowGroupDto::fromJson(group); });
    grouped.totalRows = json.integer("totalRows");
    return grouped;
}

} // namespace vl
