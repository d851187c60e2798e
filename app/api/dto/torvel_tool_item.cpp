/*
 * Reads one entry of the tool list, where only the id is required.
 */
#include "app/api/dto/torvel_tool_item.h"

#include "app/api/dto/dto_reading.h"
#include "app/api/dto/messenger_reading.h"

namespace vl {

TorvelToolItem TorvelToolItem::fromJson(const kit::JsonReader& json) {
    TorvelToolItem tool;
    tool.id = dto::requiredText(json, "id");
    tool.name = json.text("name");
    tool.mine = json.isTrue("mine");
    // The struct's own default is passed as the fallback, so the default is stated in one place,
    // the header.
    tool.visibility = json.text("visibility", tool.visibility);
    tool.needsAck = json.isTrue("needsAck");
    tool.collects = dto::textFormList(json, "collects");
    tool.formFactor = json.text("formFactor", tool.formFactor);
    return tool;
}

} // namespace vl
