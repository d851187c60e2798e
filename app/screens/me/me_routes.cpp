#include "app/screens/me/me_routes.h"

#include "app/widgets/placeholder_screen.h"

namespace vl {

namespace {
VL_PLACEHOLDER_SCREEN(MeScreen)
VL_PLACEHOLDER_SCREEN(AccountSettingsScreen)
VL_PLACEHOLDER_SCREEN(AppSettingsScreen)
VL_PLACEHOLDER_SCREEN(NotificationSettingsScreen)
VL_PLACEHOLDER_SCREEN(PermissionSettingsScreen)
VL_PLACEHOLDER_SCREEN(EmployeeSettingsScreen)
VL_PLACEHOLDER_SCREEN(UserSettingsScreen)
} // namespace

using routing::route;
using routing::screen;

std::vector<kit::router::Route> meTabRoutes(const RouteContext&) {
    return {route(QStringLiteral("/me"), screen<MeScreen>())};
}

std::vector<kit::router::Route> meRoutes(const RouteContext&) {
    return {
        route(QStringLiteral("/me/settings/account"), screen<AccountSettingsScreen>()),
        route(QStringLiteral("/me/settings/app"), screen<AppSettingsScreen>()),
        route(QStringLiteral("/me/settings/notification"), screen<NotificationSettingsScreen>()),
        route(QStringLiteral("/me/settings/permission"), screen<PermissionSettingsScreen>()),
        route(QStringLiteral("/me/settings/employee"), screen<EmployeeSettingsScreen>()),
        route(QStringLiteral("/me/settings/user-forms"), screen<UserSettingsScreen>()),
    };
}

} // namespace vl
