/*
 * Keeps a view answer whole, with its view id read out beside it.
 */
#include "app/api/dto/torvel_tool_view_data.h"

namespace vl {

TorvelToolViewData TorvelToolViewData::fromJson(const kit::JsonReader& json) {
    TorvelToolViewData data;
    data.viewId = json.text("viewId");
    // The complete object, so "viewId" is also still inside the result when it was sent.
    data.result = json.object();
    return data;
}

} // namespace vl
