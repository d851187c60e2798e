#include "app/screens/home/home_routes.h"

#include "app/screens/home/home_screen.h"
#include "app/screens/home/inbox/inbox_screen.h"
#include "app/screens/home/meeting_note/meeting_note_record_screen.h"
#include "app/screens/home/tools/tool_run_screen.h"
#include "kit/async/detached.h"
#include "kit/router/router.h"
#include "kit/router/stateful_navigation_shell.h"

#include <QList>
#include <QPointer>

#include <any>

namespace vl {

using routing::route;
using routing::screen;

std::vector<kit::router::Route> homeTabRoutes(const RouteContext& context) {
    kit::ProviderContainer* container = &context.container;
    RouterSlot router = context.router;
    return {route(QStringLiteral("/home"), [container, router](const kit::router::RouteState&) -> QWidget* {
        return new HomeScreen(*container, router);
    })};
}

namespace {

// A web application path shown over one tab (or over the shell, branch -1) of one router, from its push until
// its page goes.
struct WebPathShown {
    const kit::router::Router* router = nullptr;
    int branch = -1;
    QString path;
    bool operator==(const WebPathShown&) const = default;
};

QList<WebPathShown>& webPathsShown() {
    static QList<WebPathShown> shown;
    return shown;
}

QCoro::Task<void> showWebAppPath(QPointer<kit::router::Router> router, WebPathShown shown) {
    // Released however the push ends: its page popped, dropped, or its navigator gone.
    struct Release {
        WebPathShown shown;
        ~Release() { webPathsShown().removeOne(shown); }
    } release{shown};
    auto push = router->pushOnCurrent(QStringLiteral("/page/-/web"), std::any(shown.path));
    co_await std::move(push);
}

} // namespace

void openWebAppPath(const RouterSlot& router, const QString& path) {
    // The web view's route is keyed by page id; this page has none, so the path travels as the extra. It opens
    // over the tab the member is on, never switching to the Pages tab that owns the route.
    if (!router || !*router)
        return;
    kit::router::Router* on = *router;
    const kit::router::StatefulNavigationShell* shell = on->shell();
    const WebPathShown shown{on, shell ? shell->currentIndex() : -1, path};
    // A second press while the page opens (its tile is still under the pointer during the slide) adds nothing.
    if (webPathsShown().contains(shown))
        return;
    webPathsShown().push_back(shown);
    kit::startDetached("home", showWebAppPath(on, shown));
}

std::vector<kit::router::Route> inboxTabRoutes(const RouteContext& context) {
    kit::ProviderContainer* container = &context.container;
    RouterSlot router = context.router;
    return {route(QStringLiteral("/inbox"), [container, router](const kit::router::RouteState&) -> QWidget* {
        return new InboxScreen(*container, router);
    })};
}

std::vector<kit::router::Route> homeRoutes(const RouteContext& context) {
    kit::ProviderContainer* container = &context.container;
    RouterSlot router = context.router;
    return {route(toolRunRoute.path(),
                  [container, router](const kit::router::RouteState& state) -> QWidget* {
                      return new ToolRunScreen(*container, router, state.pathParameter(QStringLiteral("toolId")),
                                               toolRunRoute.extraOf(state));
                  }),
            route(meetingNoteRecordLocation(), [container, router](const kit::router::RouteState&) -> QWidget* {
                return new MeetingNoteRecordScreen(meetingNoteScreenDeps(
                    *container, [router] { return router && *router ? router->data() : nullptr; }));
            })};
}

} // namespace vl
