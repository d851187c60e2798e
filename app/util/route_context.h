#pragma once

#include "kit/router/route.h"
#include "kit/router/router.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

namespace vl::kit {
class ProviderContainer;
} // namespace vl::kit

namespace vl {

// The router the screens navigate with; filled once the router exists.
using RouterSlot = std::shared_ptr<QPointer<kit::router::Router>>;

// What an area's routes are built with.
struct RouteContext {
    kit::ProviderContainer& container;
    RouterSlot router;
};

// An area's contribution to the route table.
using RouteContribution = std::function<std::vector<kit::router::Route>(const RouteContext&)>;

namespace routing {

inline kit::router::Route route(QString path, kit::router::PageBuilder builder,
                                std::vector<kit::router::Route> children = {}) {
    kit::router::Route r;
    r.path = std::move(path);
    r.builder = std::move(builder);
    r.routes = std::move(children);
    return r;
}

// A page built from nothing but the route.
template <class Screen>
kit::router::PageBuilder screen() {
    return [](const kit::router::RouteState&) -> QWidget* { return new Screen(); };
}

// A page built from one path parameter.
template <class Screen>
kit::router::PageBuilder screenWith(QString parameter) {
    return [parameter](const kit::router::RouteState& state) -> QWidget* {
        return new Screen(state.pathParameter(parameter));
    };
}

} // namespace routing
} // namespace vl
