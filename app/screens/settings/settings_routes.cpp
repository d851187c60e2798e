/*
 * Maps "/settings" to a screen class that the placeholder macro generates here, without using the
 * route context.
 */
#include "app/screens/settings/settings_routes.h"

#include "app/widgets/placeholder_screen.h"

namespace vl {

namespace {
VL_PLACEHOLDER_SCREEN(WideSettingsScreen)
} // namespace

std::vector<kit::router::Route> settingsRoutes(const RouteContext&) {
    return {routing::route(QStringLiteral("/settings"), routing::screen<WideSettingsScreen>())};
}

} // namespace vl
