/*
 * Builds the single /settings route, whose screen gets its container and a way to push further
 * locations.
 */
#include "app/shell/settings_routes.h"

#include "app/shell/wide_settings_screen.h"
#include "kit/async/detached.h"

namespace vl {

std::vector<kit::router::Route> settingsRoutes(const RouteContext& context) {
    // The builder runs later, so it copies this pointer and the router slot instead of referring
    // to context; the container must outlive the routes.
    kit::ProviderContainer* container = &context.container;
    RouterSlot router = context.router;
    auto builder = [container, router](const kit::router::RouteState&) -> QWidget* {
        auto push = [router](const QString& location) {
            if (router && *router)
                kit::startDetached("settings", (*router)->push(location));
        };
        // The selected category starts at General each time the screen is built.
        return new WideSettingsScreen(*container, appSettingsActions(*container, push));
    };
    return {routing::route(QStringLiteral("/settings"), builder)};
}

} // namespace vl
