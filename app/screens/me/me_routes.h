#pragma once

#include "app/util/route_context.h"

namespace vl {

// The profile tab's branch.
std::vector<kit::router::Route> meTabRoutes(const RouteContext& context);
// Account and company settings pages shown over the shell.
std::vector<kit::router::Route> meRoutes(const RouteContext& context);

} // namespace vl
