/*
 * Builds the app's route table and keeps its redirects in step with the sign-in state. An auth
 * change is reduced to a RedirectSession and published; RouterNotifier turns a change of that
 * session into a signal, and the router uses the signal to refresh. The redirect callback reads
 * the same session from the container, so redirects work from the published copy and not from the
 * auth state itself. The container is held by plain pointer in the callbacks and must outlive the
 * router.
 */
#include "app/router/app_router.h"

#include "app/api/api_client.h"
#include "app/api/dto/account_info_dto.h"
#include "app/api/dto/user_info_dto.h"
#include "app/screens/auth/common_signin_screen.h"
#include "app/screens/auth/company_signin_screen.h"
#include "app/screens/main_shell/main_shell.h"
#include "app/screens/placeholders/placeholder_screens.h"
#include "app/screens/system/maintenance_screen.h"
#include "app/screens/system/splash_screen.h"
#include "app/state/auth_controller.h"
#include "kit/router/stateful_navigation_shell.h"
#include "kit/router/router.h"
#include "kit/router/location.h"

#include <QPointer>

namespace vl {

using kit::router::PageTransition;
using kit::router::Route;
using kit::router::RouteState;
using kit::router::ShellBranch;
using kit::router::StatefulShellRoute;
namespace ph = placeholders;

void RedirectSessionNotifier::publish(const RedirectSession& next) {
    // Loading goes through only while there is no state yet or the state is itself Loading. With
    // Data held, a reload's Loading is dropped, so the redirects do not treat a signed-in member
    // as if the session were still being restored; Data and Error replace what is held.
    if (next.phase == RedirectSession::Phase::Loading && hasState() &&
        state().phase != RedirectSession::Phase::Loading)
        return; // the earlier outcome keeps deciding until the reload ends
    setState(next);
}

RedirectSession redirectSessionOf(const kit::AsyncValue<AuthState>& value) {
    RedirectSession session;
    // The error is tested first, so a value still held beside it is ignored and the session keeps
    // its default fields apart from the phase and the network flag.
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
    // Without a user, memberName and canManageUsers keep their defaults. A user without an account
    // is still evaluated, with a null account pointer.
    if (state->user) {
        session.memberName = state->user->name;
        session.canManageUsers =
            UserLeadership::canManageUsersIn(*state->user, state->account ? &*state->account : nullptr);
    }
    return session;
}

kit::Subscription publishAuthSession(kit::ProviderContainer& container) {
    // The callback captures a pointer to the container, not a reference to this function's
    // parameter. The caller receives the subscription and decides how long the publishing lasts.
    kit::ProviderContainer* c = &container;
    return container.listen(
        authControllerProvider,
        [c](const kit::AsyncValue<AuthState>*, const kit::AsyncValue<AuthState>& next) {
            c->notifier(redirectSessionProvider).publish(redirectSessionOf(next));
        },
        true);
}

RouterNotifier::RouterNotifier(kit::ProviderContainer& container, QObject* parent) : QObject(parent) {
    // The callback captures this, so the subscription is kept in a member and tied to the
    // notifier's own lifetime.
    subscription_ = container.listen(redirectSessionProvider,
                                     [this](const RedirectSession*, const RedirectSession&) { emit changed(); });
}

const kit::router::NavigatorKeyPtr& rootNavigatorKey() {
    // One key for the whole process: the router configuration and the chat room redirect both get
    // it here, so the redirect looks at the navigator that the router uses.
    static const kit::router::NavigatorKeyPtr key = std::make_shared<kit::router::NavigatorKey>();
    return key;
}

namespace {

template <class Screen>
kit::router::PageBuilder screen() {
    return [](const RouteState&) -> QWidget* { return new Screen(); };
}

template <class Screen>
kit::router::PageBuilder screenWith(const char* parameter) {
    // The name is converted once and copied into the callback, so the builder does not depend on
    // the caller's pointer afterwards.
    const QString name = QString::fromLatin1(parameter);
    return [name](const RouteState& state) -> QWidget* { return new Screen(state.pathParameter(name)); };
}

Route route(const char* path, kit::router::PageBuilder builder, std::vector<Route> children = {}) {
    Route r;
    r.path = QString::fromLatin1(path);
    r.builder = std::move(builder);
    r.routes = std::move(children);
    return r;
}

ShellBranch branch(std::vector<Route> routes) {
    ShellBranch b;
    b.routes = std::move(routes);
    // Each branch gets a navigator key of its own, separate from the root key and from the other
    // branches.
    b.navigatorKey = std::make_shared<kit::router::NavigatorKey>();
    return b;
}

// The router the screens navigate with; filled once the router exists.
using RouterSlot = std::shared_ptr<QPointer<kit::router::Router>>;

// The sign-in screens need the router, yet the router is made from this configuration. The slot
// breaks that circle: callbacks share it now and read it when a screen is built.
kit::router::RouterConfig buildConfig(kit::ProviderContainer& container, RouterSlot slot) {
    kit::router::RouterConfig config;
    config.initialLocation = QStringLiteral("/home");
    config.redirectLimit = 5;
    config.rootNavigatorKey = rootNavigatorKey();
    kit::ProviderContainer* c = &container;
    config.redirect = [c](const RouteState& state) -> std::optional<QString> {
        // The session is read at the time of the redirect, not captured here, so each run sees the
        // latest published one.
        return appRedirect(c->read(redirectSessionProvider), state.path());
    };

    Route pageDetail = route(":id", screenWith<ph::AdaptivePageScreen>("id"));
    pageDetail.transition = PageTransition::SlideRight;
    Route pageWeb = route(":id/web", screenWith<ph::PageWebViewScreen>("id"));
    pageWeb.transition = PageTransition::SlideRight;
    // This route has no builder and exists only to redirect: "/page/7/native" leads to "/page/7".
    Route pageNative = route(":id/native", {});
    pageNative.redirect = [](const RouteState& state) -> std::optional<QString> {
        return QStringLiteral("/page/") + state.pathParameter(QStringLiteral("id"));
    };

    StatefulShellRoute shell;
    shell.branches.push_back(branch({route("/home", screen<ph::HomeScreen>())}));
    shell.branches.push_back(
        branch({route("/page", screen<ph::PageScreen>(), {pageDetail, pageWeb, pageNative})}));
    shell.branches.push_back(branch({route("/inbox", screen<ph::InboxScreen>())}));
    // The channel comes from the query, so "/dm?channel=42" passes "42" and plain "/dm" passes an
    // empty text. The chat room redirect below produces this form.
    shell.branches.push_back(branch({route("/dm", [](const RouteState& state) -> QWidget* {
        return new ph::ChatSplitLayout(state.queryParameter(QStringLiteral("channel")).value_or(QString()));
    })}));
    // Both routes sit in one branch and therefore share its navigator key.
    shell.branches.push_back(
        branch({route("/me", screen<ph::MeScreen>()), route("/settings", screen<ph::WideSettingsScreen>())}));
    shell.builder = [c](kit::router::StatefulNavigationShell* navigationShell) -> QWidget* {
        return new MainShell(navigationShell, *c);
    };
    config.routes.emplace_back(std::move(shell));

    Route chatRoom = route("/dm/:channelId", screenWith<ph::ChatRoomScreen>("channelId"));
    // On a wide layout "/dm/42" becomes "/dm?channel=42", which the shell's split view handles; on
    // a narrow one no redirect is given and the room opens as its own page. The width is checked
    // when the redirect runs, not when the table is built.
    chatRoom.redirect = [](const RouteState& state) -> std::optional<QString> {
        auto* root = rootNavigatorKey()->currentState();
        if (!isWideLayout(root))
            return std::nullopt;
        return kit::router::Location::parse(QStringLiteral("/dm"))
            .withQueryParameter(QStringLiteral("channel"), state.pathParameter(QStringLiteral("channelId")))
            .toString();
    };
    // "/dm/new" also fits the pattern "/dm/:channelId", so it stands ahead of it; where the first
    // match wins, the reverse order would open a room with the id "new".
    std::vector<Route> top = {
        route("/dm/new", screen<ph::MemberPickerScreen>()),
        chatRoom,
        route("/dm/:channelId/settings", screenWith<ph::ChannelSettingsScreen>("channelId")),
        route("/dm/:channelId/drawer", screenWith<ph::ChannelDrawerScreen>("channelId")),
        route("/dm/:channelId/invite", screenWith<ph::MemberPickerScreen>("channelId")),
        route("/me/settings/account", screen<ph::AccountSettingsScreen>()),
        route("/me/settings/app", screen<ph::AppSettingsScreen>()),
        route("/me/settings/notification", screen<ph::NotificationSettingsScreen>()),
        route("/me/settings/permission", screen<ph::PermissionSettingsScreen>()),
        route("/me/settings/employee", screen<ph::EmployeeSettingsScreen>()),
        route("/me/settings/user-forms", screen<ph::UserSettingsScreen>()),
        route("/tools/:toolId",
              [](const RouteState& state) -> QWidget* {
                  // Only a text extra is a title.
                  return new ph::ToolRunScreen(state.pathParameter(QStringLiteral("toolId")) + QLatin1Char(' ') +
                                               state.extraAs<QString>().value_or(QString()));
              }),
        route("/splash", screen<SplashScreen>()),
        route("/maintenance", [c](const RouteState&) -> QWidget* { return new MaintenanceScreen(*c); }),
        route("/auth/signin",
              [c, slot](const RouteState&) -> QWidget* {
                  // The slot is read when the screen is built, by which time createAppRouter has
                  // filled it. In a configuration from buildAppRouterConfig the pointer is null.
                  return new CommonSigninScreen(*c, slot->data());
              }),
        route("/auth/consent", screen<ph::ConsentScreen>()),
        route("/auth/signup", screen<ph::SignupStepsScreen>()),
        route("/auth/reactivate",
              [](const RouteState& state) -> QWidget* {
                  // An extra that is absent or not text becomes an empty string.
                  return new ph::ReactivateScreen(state.extraAs<QString>().value_or(QString()));
              }),
        route("/auth/forgot-password", screen<ph::ForgotPasswordScreen>()),
        route("/auth/company/signin",
              [c, slot](const RouteState&) -> QWidget* {
                  return new CompanySigninScreen(*c, slot->data());
              }),
    };
    for (Route& r : top)
        config.routes.emplace_back(std::move(r));
    return config;
}

} // namespace

kit::router::RouterConfig buildAppRouterConfig(kit::ProviderContainer& container) {
    // Nothing fills this slot, so the configuration can be examined or used without a router of
    // the app's own making.
    return buildConfig(container, std::make_shared<QPointer<kit::router::Router>>());
}

std::shared_ptr<kit::router::Router> createAppRouter(kit::ProviderContainer& container) {
    // The slot holds a QPointer, not a shared pointer: the router's own callbacks hold the slot,
    // so an owning pointer would keep the router alive for ever. It turns null when the router is
    // destroyed.
    auto slot = std::make_shared<QPointer<kit::router::Router>>();
    auto router = std::make_shared<kit::router::Router>(buildConfig(container, slot));
    *slot = router.get();
    // The router is the notifier's Qt parent and deletes it, which also ends the subscription to
    // the session.
    auto* notifier = new RouterNotifier(container, router.get());
    router->setRefreshSignal(notifier, &RouterNotifier::changed);
    return router;
}

} // namespace vl
