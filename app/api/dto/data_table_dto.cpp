/*
 * Reads a table's summary, trying several key spellings per value. An absent id becomes 0 and an
 * absent name empty, while row count and update time stay unset.
 */
#include "app/api/dto/data_table_dto.h"

#include "app/api/dto/board_reading.h"

namespace vl {

DataTableDto DataTableDto::fromJson(const kit::JsonReader& json) {
    DataTableDto table;
    table.dataTableId = dto::pickNumber(json, {"tableId", "table_id", "groupId", "group_id"}).value_or(0);
    table.name = dto::pickTextForm(json, {"groupName", "group_name"}).value_or(QString());
    table.rowCount = dto::pickNumber(json, {"rowCount", "row_count"});
    table.updatedAt = dto::pickTextForm(json, {"recentUpdated", "recent_updated", "updatedAt", "updated_at"});
    // The camel-case key wins when both are present.
    table.canWriteData = json.flag(json.has("canWriteData") ? "canWriteData" : "can_write_data", true);
    return table;
}

} // namespace vl
