#include "app/api/dto/last_update_dto.h"

#include "app/api/dto/board_reading.h"

namespace vl {

namespace {
// A text member picked from its camel-case or snake-case key; another kind fails the read.
std::optional<QString> pickText(const kit::JsonReader& json, std::string_view camel, std::string_view snake) {
    return json.optText(json.has(camel) ? camel : snake);
}
} // namespace

LastUpdateDto LastUpdateDto::fromJson(const kit::JsonReader& json) {
    LastUpdateDto update;
    update.columnName = pickText(json, "columnName", "column_name").value_or(QString());
    update.value = json.optText("value");
    update.updatedAt = pickText(json, "updatedAt", "updated_at").value_or(QString());
    dto::pickNumber(json, {"rowNum", "row_num"});
    return update;
}

} // namespace vl
