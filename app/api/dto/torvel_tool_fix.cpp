/*
 * Writes a device location as a JSON object of three numbers.
 */
#include "app/api/dto/torvel_tool_fix.h"

namespace vl {

boost::json::object TorvelToolFix::toJson() const {
    boost::json::object out;
    out["lat"] = lat;
    out["lng"] = lng;
    out["accuracy"] = accuracy;
    return out;
}

} // namespace vl
