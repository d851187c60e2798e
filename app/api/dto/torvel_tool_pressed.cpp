/*
 * Reads the saved record of a press.
 */
#include "app/api/dto/torvel_tool_pressed.h"

namespace vl {

TorvelToolPressed TorvelToolPressed::fromJson(const kit::JsonReader& json) {
    TorvelToolPressed pressed;
    pressed.recordedAt = json.text("recordedAt");
    // A missing place, a null or any other kind than an object all become {"kind": "none"}.
    if (const auto* place = json.find("place"); place && place->is_object())
        pressed.place = place->get_object();
    else
        pressed.place = boost::json::object{{"kind", "none"}};
    return pressed;
}

} // namespace vl
