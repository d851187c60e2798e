#include "app/shell/app_router.h"

#include "app/api/api_client.h"
#include "app/api/dto/account_info_dto.h"
#include "app/api/dto/user_info_dto.h"
#include "app/shell/app_tabs.h"
#include "app/screens/auth/auth_routes.h"
#include "app/screens/dm/dm_routes.h"
#include "app/screens/home/home_routes.h"
#include "app/shell/main_shell.h"
#include "app/screens/me/me_routes.h"
#include "app/shell/maintenance_screen.h"
#include "app/shell/splash_screen.h"
#include "app/auth/auth_controller.h"
#include "kit/router/stateful_navigation_shell.h"
#include "kit/router/router.h"
#include "kit/router/location.h"

#include <QPointer>

namespace vl {

using kit::router::Route;
using kit::router::RouteState;
using kit::router::ShellBranch;
using kit::router::StatefulShellRoute;

void RedirectSessionNotifier::publish(const RedirectSession& next) {
    if (next.phase == RedirectSession::Phase::Loading && hasState() && state().phase != RedirectSession::Phase::Loading)
        return; // the earlier outcome keeps deciding until the reload ends
    setState(next);
}

RedirectSession redirectSessionOf(const kit::AsyncValue<AuthState>& value) {
    RedirectSession session;
    if (value.hasError()) {
        session.phase = RedirectSession::Phase::Error;
        session.networkUnavailable = value.errorIs<NetworkUnavailableException>();
        return session;
    }
    const AuthState* state = value.valueOrNull();
    if (!state)
        return session; // the first restore
    session.phase = RedirectSession::Phase::Data;
    session.isAuthenticated = state->isAuthenticated;
    session.consentRequired = state->consentRequired;
    session.hasUser = state->user.has_value();
    if (state->user) {
        session.memberName = state->user->name;
        session.canManageUsers =
            UserLeadership::canManageUsersIn(*state->user, state->account ? &*state->account : nullptr);
    }
    return session;
}

kit::Subscription publishAuthSession(kit::ProviderContainer& container) {
    kit::ProviderContainer* c = &container;
    return container.listen(
        authControllerProvider,
        [c](const kit::AsyncValue<AuthState>*, const kit::AsyncValue<AuthState>& next) {
            c->notifier(redirectSessionProvider).publish(redirectSessionOf(next));
        },
        true);
}

RouterNotifier::RouterNotifier(kit::ProviderContainer& container, QObject* parent) : QObject(parent) {
    subscription_ = container.listen(redirectSessionProvider,
                                     [this](const RedirectSession*, const RedirectSession&) { emit changed(); });
}

namespace {

kit::router::RouterConfig buildConfig(kit::ProviderContainer& container, RouterSlot slot) {
    kit::router::RouterConfig config;
    config.initialLocation = QStringLiteral("/home");
    config.redirectLimit = 5;
    config.rootNavigatorKey = rootNavigatorKey();
    kit::ProviderContainer* c = &container;
    config.redirect = [c](const RouteState& state) -> std::optional<QString> {
        return appRedirect(c->read(redirectSessionProvider), state.path());
    };
    const RouteContext context{container, slot};

    StatefulShellRoute shell;
    for (const AppTab& tab : appTabs()) {
        ShellBranch branch;
        branch.routes = tab.routes(context);
        branch.navigatorKey = std::make_shared<kit::router::NavigatorKey>();
        shell.branches.push_back(std::move(branch));
    }
    shell.builder = [c](kit::router::StatefulNavigationShell* navigationShell) -> QWidget* {
        return new MainShell(navigationShell, *c);
    };
    config.routes.emplace_back(std::move(shell));

    // Pages over the shell, each area contributing its own.
    const RouteContribution areas[] = {dmRoutes, meRoutes, homeRoutes};
    for (const RouteContribution& area : areas)
        for (Route& r : area(context))
            config.routes.emplace_back(std::move(r));
    config.routes.emplace_back(routing::route(QStringLiteral("/splash"), routing::screen<SplashScreen>()));
    config.routes.emplace_back(routing::route(
        QStringLiteral("/maintenance"), [c](const RouteState&) -> QWidget* { return new MaintenanceScreen(*c); }));
    for (Route& r : authRoutes(context))
        config.routes.emplace_back(std::move(r));
    return config;
}

} // namespace

std::shared_ptr<kit::router::Router> createAppRouter(kit::ProviderContainer& container) {
    auto slot = std::make_shared<QPointer<kit::router::Router>>();
    auto router = std::make_shared<kit::router::Router>(buildConfig(container, slot));
    *slot = router.get();
    auto* notifier = new RouterNotifier(container, router.get());
    router->setRefreshSignal(notifier, &RouterNotifier::changed);
    return router;
}

} // namespace vl
