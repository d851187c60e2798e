#pragma once

#include "kit/router/navigator.h"
#include "kit/router/route_matcher.h"
#include "kit/router/stateful_navigation_shell.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <any>
#include <memory>
#include <optional>

namespace vl::kit::router {

// Decides which pages the root navigator (and a shell's branch navigators) show for a location.
class Router : public QObject {
    Q_OBJECT
public:
    explicit Router(RouterConfig config, QObject* parent = nullptr);
    ~Router() override;

    // The widget to put in the window; owned by the caller's widget tree once reparented.
    Navigator* rootNavigator() const { return root_; }
    const NavigatorKeyPtr& rootNavigatorKey() const { return config_.rootNavigatorKey; }
    const RouterConfig& config() const { return config_; }

    // Replaces what is shown with the location (after redirects).
    void go(const QString& location, std::any extra = {});
    // Opens the location on top of what is shown; completes with the pop result (empty when
    // the page was closed without one or replaced).
    QCoro::Task<std::any> push(const QString& location, std::any extra = {});
    template <class T>
    QCoro::Task<std::optional<T>> pushFor(const QString& location, std::any extra = {}) {
        const std::any result = co_await push(location, std::move(extra));
        co_return anyAs<T>(result);
    }
    // Opens the location's page on the navigator shown now (the current branch's, else the root's), whichever
    // branch its route belongs to: the member stays on the tab they are on. Completes like push.
    QCoro::Task<std::any> pushOnCurrent(const QString& location, std::any extra = {});
    bool canPop() const;
    // Pops the innermost page that can be popped; false when nothing can be.
    bool pop(std::any result = {});

    QString currentLocation() const;
    StatefulNavigationShell* shell() const { return shell_; }
    // Re-runs the redirects for the current location and follows them.
    void refresh();

    // Re-runs the redirects whenever `sender` emits `signal`.
    template <class Sender, class Signal>
    void setRefreshSignal(const Sender* sender, Signal signal) {
        QObject::disconnect(refreshConnection_);
        refreshConnection_ = connect(sender, signal, this, [this] { refresh(); });
    }

    // Used by the shell when it switches to a branch that has pages.
    void restoreBranch(StatefulNavigationShell* shell, int index);

signals:
    void locationChanged(const QString& location);

private:
    void apply(const RouteMatch& match);
    void showError(const RouteMatch& match);
    std::vector<PageEntry> pagesFor(const RouteMatch& match) const;
    PageEntry entryFor(const MatchedRoute& matched) const;
    // The page a push of `match` adds: none for an error (shown instead) or a route with no page of its own.
    std::optional<PageEntry> pushedEntry(const RouteMatch& match);
    StatefulNavigationShell* ensureShell(const StatefulShellRoute* route);
    Navigator* visibleNavigator() const;
    void notifyLocation();

    RouterConfig config_;
    RouteMatcher matcher_;
    QPointer<Navigator> root_;
    QPointer<StatefulNavigationShell> shell_;
    QString lastLocation_;
    QMetaObject::Connection refreshConnection_;
    bool refreshing_ = false;
};

} // namespace vl::kit::router
