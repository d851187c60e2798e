#include "app/screens/page/page_routes.h"

#include "app/widgets/placeholder_screen.h"

namespace vl {

namespace {
VL_PLACEHOLDER_SCREEN(PageScreen)
VL_PLACEHOLDER_SCREEN(AdaptivePageScreen)
VL_PLACEHOLDER_SCREEN(PageWebViewScreen)
} // namespace

using kit::router::PageTransition;
using kit::router::RouteState;
using routing::route;
using routing::screen;
using routing::screenWith;

std::vector<kit::router::Route> pageTabRoutes(const RouteContext&) {
    kit::router::Route detail = route(QStringLiteral(":id"), screenWith<AdaptivePageScreen>(QStringLiteral("id")));
    detail.transition = PageTransition::SlideRight;
    kit::router::Route web = route(QStringLiteral(":id/web"), screenWith<PageWebViewScreen>(QStringLiteral("id")));
    web.transition = PageTransition::SlideRight;
    kit::router::Route native = route(QStringLiteral(":id/native"), {});
    native.redirect = [](const RouteState& state) -> std::optional<QString> {
        return QStringLiteral("/page/") + state.pathParameter(QStringLiteral("id"));
    };
    return {route(QStringLiteral("/page"), screen<PageScreen>(), {detail, web, native})};
}

} // namespace vl
