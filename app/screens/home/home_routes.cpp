#include "app/screens/home/home_routes.h"

#include "app/widgets/placeholder_screen.h"

namespace vl {

namespace {
VL_PLACEHOLDER_SCREEN(HomeScreen)
VL_PLACEHOLDER_SCREEN(InboxScreen)
VL_PLACEHOLDER_SCREEN(ToolRunScreen)
} // namespace

using routing::route;
using routing::screen;

std::vector<kit::router::Route> homeTabRoutes(const RouteContext&) {
    return {route(QStringLiteral("/home"), screen<HomeScreen>())};
}

std::vector<kit::router::Route> inboxTabRoutes(const RouteContext&) {
    return {route(QStringLiteral("/inbox"), screen<InboxScreen>())};
}

std::vector<kit::router::Route> homeRoutes(const RouteContext&) {
    return {route(toolRunRoute.path(), [](const kit::router::RouteState& state) -> QWidget* {
        return new ToolRunScreen(state.pathParameter(QStringLiteral("toolId")) + QLatin1Char(' ') +
                                 toolRunRoute.extraOf(state).value_or(QString()));
    })};
}

} // namespace vl
