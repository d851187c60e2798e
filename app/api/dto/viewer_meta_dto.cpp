/*
 * Reads a viewer's group, columns and settings from JSON. ViewerMetaDto::fromJson drives the rest,
 * handing the group and each column a nested reader, while objects without a fixed structure here
 * are copied whole for later lookup.
 */
#include "app/api/dto/viewer_meta_dto.h"

#include "app/api/dto/dto_reading.h"

namespace vl {

namespace {
// Returns a deep copy, so the DTO does not depend on the lifetime of the JSON behind the reader.
std::optional<boost::json::object> optObjectCopy(const kit::JsonReader& json, std::string_view key) {
    if (const auto* object = json.optObject(key))
        return *object;
    return std::nullopt;
}
} // namespace

ViewerGroupDto ViewerGroupDto::fromJson(const kit::JsonReader& json) {
    ViewerGroupDto group;
    group.groupName = json.text("groupName");
    group.groupDescription = json.optText("groupDescription");
    dto::optTableId(json);
    return group;
}

ViewerColumnDto ViewerColumnDto::fromJson(const kit::JsonReader& json) {
    ViewerColumnDto column;
    column.columnId = json.integer("columnId");
    column.columnName = json.text("columnName");
    column.columnType = json.integer("columnType");
    // These two calls store nothing in the column; they only run the checks on the fields.
    dto::checkText(json, "defaultValue");
    dto::checkInteger(json, "isUnique");
    column.blockType = json.optText("blockType");
    column.automation = optObjectCopy(json, "automation");
    column.setting = optObjectCopy(json, "setting");
    return column;
}

// Only the presence of a non-null "mode" counts, not its value: {"mode": 0} is automated, while
// {"mode": null} and {} are not.
bool ViewerColumnDto::isAutomated() const {
    if (!automation)
        return false;
    const auto* mode = automation->if_contains("mode");
    return mode && !mode->is_null();
}

ViewerMetaDto ViewerMetaDto::fromJson(const kit::JsonReader& json) {
    ViewerMetaDto meta;
    if (const auto group = json.optReader("group"))
        meta.group = ViewerGroupDto::fromJson(*group);
    meta.columns =
        json.objectList("columns", [](const kit::JsonReader& column) { return ViewerColumnDto::fromJson(column); });
    meta.viewerSetting = optObjectCopy(json, "viewerSetting");
    return meta;
}

} // namespace vl
