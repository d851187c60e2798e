#pragma once

#include "app/util/route_context.h"

namespace vl {

// The page tab's branch: the page list and the pages opened from it.
std::vector<kit::router::Route> pageTabRoutes(const RouteContext& context);

} // namespace vl
