#pragma once

#include "kit/router/navigator_key.h"
#include "kit/router/route_state.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace vl::kit::router {

class StatefulNavigationShell;

enum class PageTransition {
    Default,    // switch at once
    SlideRight, // enter from the right edge over 300 ms, leave the same way
};

using PageBuilder = std::function<QWidget*(const RouteState&)>;
// Answers the location to go to instead, or none to stay.
using RouteRedirect = std::function<std::optional<QString>(const RouteState&)>;
using ShellBuilder = std::function<QWidget*(StatefulNavigationShell*)>;

struct Route {
    QString path;        // "/dm/:channelId" at the top, ":id" or ":id/web" below a parent
    PageBuilder builder; // may be empty for a route that only redirects
    RouteRedirect redirect;
    PageTransition transition = PageTransition::Default;
    std::vector<Route> routes;
};

struct ShellBranch {
    std::vector<Route> routes;
    QString initialLocation; // defaults to the first route's path
    NavigatorKeyPtr navigatorKey;
};

// A shell whose branches each keep their own navigator and stack.
struct StatefulShellRoute {
    std::vector<ShellBranch> branches;
    ShellBuilder builder; // wraps the shell (rail, bars); empty shows the shell alone
};

using RouteBase = std::variant<Route, StatefulShellRoute>;

using ErrorBuilder = std::function<QWidget*(const RouteState&)>;

struct RouterConfig {
    std::vector<RouteBase> routes;
    QString initialLocation = QStringLiteral("/");
    RouteRedirect redirect;
    int redirectLimit = 5;
    ErrorBuilder errorBuilder;
    NavigatorKeyPtr rootNavigatorKey;
};

} // namespace vl::kit::router
