/*
 * Builds the route lists of the Me tab and of the settings pages opened from it. The builders hold
 * a container pointer and their own copy of the router slot, and create a new screen each time
 * they are called. Screens receive plain callbacks instead of the router; these look into the slot
 * at the moment of the call.
 */
#include "app/screens/me/me_routes.h"

#include "app/screens/me/account_settings_screen.h"
#include "app/screens/me/me_screen.h"
#include "app/screens/me/settings/app_settings_screen.h"
#include "app/screens/me/settings/employee_settings_screen.h"
#include "app/screens/me/settings/notification_settings_screen.h"
#include "app/screens/me/settings/permission_settings_screen.h"
#include "app/screens/me/settings/user_settings_screen.h"
#include "kit/async/detached.h"

namespace vl {

namespace {
// Each callback keeps its own copy of the slot. Both tests are needed, since the slot itself or
// the router in it may be null; the call then does nothing.
MeNavigation navigationOver(RouterSlot router) {
    MeNavigation navigation;
    navigation.push = [router](const QString& location) {
        if (router && *router)
            kit::startDetached("me", (*router)->push(location));
    };
    navigation.pop = [router] {
        if (router && *router)
            (*router)->pop();
    };
    navigation.go = [router](const QString& location) {
        if (router && *router)
            (*router)->go(location);
    };
    return navigation;
}
} // namespace

using routing::route;

std::vector<kit::router::Route> meTabRoutes(const RouteContext& context) {
    // The builders outlive this call, so they capture the pointer and not context. The container
    // must live as long as the routes do.
    kit::ProviderContainer* container = &context.container;
    RouterSlot router = context.router;
    auto builder = [container, router](const kit::router::RouteState&) -> QWidget* {
        return new MeScreen(*container, navigationOver(router));
    };
    return {route(QStringLiteral("/me"), builder)};
}

std::vector<kit::router::Route> meRoutes(const RouteContext& context) {
    kit::ProviderContainer* container = &context.container;
    RouterSlot router = context.router;
    auto account = [container, router](const kit::router::RouteState&) -> QWidget* {
        return new AccountSettingsScreen(*container, navigationOver(router));
    };
    // Each settings page goes back over the Me tab.
    auto back = [router] { return navigationOver(router).pop; };
    // back() runs when the page is built and hands it a pop callback of its own.
    auto app = [container, back](const kit::router::RouteState&) -> QWidget* {
        return new AppSettingsScreen(*container, back());
    };
    auto notification = [back](const kit::router::RouteState&) -> QWidget* {
        return new NotificationSettingsScreen(back());
    };
    auto permission = [container, back](const kit::router::RouteState&) -> QWidget* {
        return new PermissionSettingsScreen(*container, back());
    };
    auto employee = [container, back](const kit::router::RouteState&) -> QWidget* {
        return new EmployeeSettingsScreen(*container, back());
    };
    auto userForms = [container, back](const kit::router::RouteState&) -> QWidget* {
        return new UserSettingsScreen(*container, back());
    };
    // These paths are also written out in meMenuEntries() and in the settings button of MeScreen;
    // a change here must be made there too.
    return {
        route(QStringLiteral("/me/settings/account"), account),
        route(QStringLiteral("/me/settings/app"), app),
        route(QStringLiteral("/me/settings/notification"), notification),
        route(QStringLiteral("/me/settings/permission"), permission),
        route(QStringLiteral("/me/settings/employee"), employee),
        route(QStringLiteral("/me/settings/user-forms"), userForms),
    };
}

} // namespace vl
