/*
 * Reads one widget's JSON into a plain object with its identity, properties, style, place, size
 * and data table.
 */
#include "app/api/dto/widget_config_dto.h"

#include "app/api/dto/dto_reading.h"

namespace vl {

WidgetConfigDto WidgetConfigDto::fromJson(const kit::JsonReader& json) {
    WidgetConfigDto widget;
    widget.id = json.text("id");
    widget.type = json.text("type");
    // Absent properties or style stay an empty object.
    if (const auto* properties = json.optObject("properties"))
        widget.properties = *properties;
    if (const auto* style = json.optObject("style"))
        widget.style = *style;
    // These five members are checked but not stored, so nothing of them can be read from the
    // widget.
    dto::checkObject(json, "columnProperties");
    dto::checkObject(json, "presetColumnProperties");
    dto::checkText(json, "areaId");
    dto::checkText(json, "sectionId");
    dto::checkInteger(json, "presetId");
    widget.startX = json.optInteger("startX");
    widget.startY = json.optInteger("startY");
    widget.width = json.optInteger("width");
    widget.height = json.optInteger("height");
    // In both pairs the newer name is listed first and so goes before the older one.
    widget.dataTableId = json.optInteger(json.firstPresent({"dataTableId", "dataGroupId"}));
    widget.dataTableInactive = json.isTrue(json.firstPresent({"dataTableInactive", "dataGroupInactive"}));
    return widget;
}

} // namespace vl
