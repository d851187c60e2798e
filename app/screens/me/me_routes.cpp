#include "app/screens/me/me_routes.h"

#include "app/screens/me/account_settings_screen.h"
#include "app/screens/me/me_screen.h"
#include "app/widgets/placeholder_screen.h"
#include "kit/async/detached.h"

namespace vl {

namespace {
VL_PLACEHOLDER_SCREEN(AppSettingsScreen)
VL_PLACEHOLDER_SCREEN(NotificationSettingsScreen)
VL_PLACEHOLDER_SCREEN(PermissionSettingsScreen)
VL_PLACEHOLDER_SCREEN(EmployeeSettingsScreen)
VL_PLACEHOLDER_SCREEN(UserSettingsScreen)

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
using routing::screen;

std::vector<kit::router::Route> meTabRoutes(const RouteContext& context) {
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
    return {
        route(QStringLiteral("/me/settings/account"), account),
        route(QStringLiteral("/me/settings/app"), screen<AppSettingsScreen>()),
        route(QStringLiteral("/me/settings/notification"), screen<NotificationSettingsScreen>()),
        route(QStringLiteral("/me/settings/permission"), screen<PermissionSettingsScreen>()),
        route(QStringLiteral("/me/settings/employee"), screen<EmployeeSettingsScreen>()),
        route(QStringLiteral("/me/settings/user-forms"), screen<UserSettingsScreen>()),
    };
}

} // namespace vl
