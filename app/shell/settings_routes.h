#pragma once

#include "app/util/route_context.h"

namespace vl {

// The desktop settings pages, in the profile tab's branch.
std::vector<kit::router::Route> settingsRoutes(const RouteContext& context);

} // namespace vl
