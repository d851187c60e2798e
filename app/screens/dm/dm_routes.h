#pragma once

#include "app/util/route_context.h"

namespace vl {

// The messenger tab's branch.
std::vector<kit::router::Route> dmTabRoutes(const RouteContext& context);
// Messenger pages shown over the shell.
std::vector<kit::router::Route> dmRoutes(const RouteContext& context);

} // namespace vl
