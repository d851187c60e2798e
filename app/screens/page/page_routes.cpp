/*
 * Builds the routes under "/page": the list at the root, and below it a page, its web view, a
 * redirect and whatever gridRoutes() returns. The screens receive closures for opening, going back
 * and asking whether there is a way back, and these look the router up only when called.
 */
#include "app/screens/page/page_routes.h"

#include "app/screens/board/grid/sub_grid_screen.h"
#include "app/screens/page/native_page_screen.h"
#include "app/screens/page/page_screen.h"
#include "app/screens/page/web/page_web_view_screen.h"
#include "kit/async/detached.h"

namespace vl {

using kit::router::PageTransition;
using kit::router::RouteState;
using routing::route;
using routing::screenWith;

std::vector<kit::router::Route> pageTabRoutes(const RouteContext& context) {
    kit::ProviderContainer* container = &context.container;
    RouterSlot router = context.router;
    // Checks both the slot and what it holds at each call, so a call made before there is a router
    // does nothing. push() returns something to await, which a plain callback cannot do, so it
    // runs detached.
    auto open = [router](const QString& location) {
        if (router && *router)
            kit::startDetached("pages", (*router)->push(location));
    };
    auto back = [router] {
        if (router && *router)
            (*router)->pop();
    };

    kit::router::Route detail =
        route(QStringLiteral(":id"), [container, open, back, router](const RouteState& state) -> QWidget* {
            return new AdaptivePageScreen(*container, state.pathParameter(QStringLiteral("id")),
                                          PageWidgetHost{container, open, {}, router}, back);
        });
    detail.transition = PageTransition::SlideRight;
    auto canPop = [router] { return router && *router && (*router)->canPop(); };
    kit::router::Route web =
        route(QStringLiteral(":id/web"), [container, canPop, back](const RouteState& state) -> QWidget* {
            // "-" with a path of the web application as the extra opens that path (meeting notes and the
            // like, which are no page); only the embedded pages' own paths are taken.
            QString pageId = state.pathParameter(QStringLiteral("id"));
            std::optional<QString> path;
            if (pageId == QLatin1String("-")) {
                const std::optional<QString> extra = state.extraAs<QString>();
                // For example "/m/notes" is taken, while "/page/3" and "/m/../x" leave `path`
                // empty.
                if (extra && extra->startsWith(QLatin1String("/m/")) && !extra->contains(QLatin1String("..")))
                    path = *extra;
                // "-" only marks the path form and is no page id, so the screen gets an empty one.
                pageId.clear();
            }
            return new PageWebViewScreen(*container, pageId, path, canPop, back);
        });
    web.transition = PageTransition::SlideRight;
    // A path without a screen of its own: "/page/7/native" leads to "/page/7".
    kit::router::Route native = route(QStringLiteral(":id/native"), {});
    native.redirect = [](const RouteState& state) -> std::optional<QString> {
        return QStringLiteral("/page/") + state.pathParameter(QStringLiteral("id"));
    };
    auto list = [container, open](const RouteState&) -> QWidget* {
        return new PageScreen(*container, [open](const QString& id) { open(QStringLiteral("/page/") + id); });
    };
    std::vector<kit::router::Route> children{detail, web, native};
    // Added as siblings of the page routes, so their paths also continue "/page".
    for (auto& child : gridRoutes(context))
        children.push_back(std::move(child));
    return {route(QStringLiteral("/page"), list, children)};
}

} // namespace vl
