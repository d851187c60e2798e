#include "app/screens/home/home_routes.h"

#include "app/screens/home/home_screen.h"
#include "app/screens/home/inbox/inbox_screen.h"
#include "app/screens/home/meeting_note/meeting_note_record_screen.h"
#include "app/screens/home/tools/tool_run_screen.h"
#include "kit/async/detached.h"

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

void openWebAppPath(const RouterSlot& router, const QString& path) {
    // The web view's route is keyed by page id; this page has none, so the path travels as the extra. It opens
    // over the tab the member is on, never switching to the Pages tab that owns the route.
    if (router && *router)
        kit::startDetached("home", (*router)->pushOnCurrent(QStringLiteral("/page/-/web"), std::any(path)));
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
