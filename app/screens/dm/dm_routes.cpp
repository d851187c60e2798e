#include "app/screens/dm/dm_routes.h"

#include "app/screens/dm/chat_room_screen.h"
#include "app/util/layout.h"
#include "app/widgets/placeholder_screen.h"
#include "kit/router/location.h"

namespace vl {

namespace {
VL_PLACEHOLDER_SCREEN(ChatSplitLayout)
VL_PLACEHOLDER_SCREEN(MemberPickerScreen)
VL_PLACEHOLDER_SCREEN(ChannelSettingsScreen)
VL_PLACEHOLDER_SCREEN(ChannelDrawerScreen)
} // namespace

using kit::router::RouteState;
using routing::route;
using routing::screen;
using routing::screenWith;

std::vector<kit::router::Route> dmTabRoutes(const RouteContext&) {
    return {route(QStringLiteral("/dm"), [](const RouteState& state) -> QWidget* {
        return new ChatSplitLayout(state.queryParameter(QStringLiteral("channel")).value_or(QString()));
    })};
}

std::vector<kit::router::Route> dmRoutes(const RouteContext& context) {
    kit::ProviderContainer* container = &context.container;
    RouterSlot router = context.router;
    kit::router::Route chatRoom =
        route(QStringLiteral("/dm/:channelId"), [container, router](const RouteState& state) -> QWidget* {
            return new ChatRoomScreen(*container, router, state.pathParameter(QStringLiteral("channelId")));
        });
    chatRoom.redirect = [](const RouteState& state) -> std::optional<QString> {
        auto* root = rootNavigatorKey()->currentState();
        if (!isWideLayout(root))
            return std::nullopt;
        return kit::router::Location::parse(QStringLiteral("/dm"))
            .withQueryParameter(QStringLiteral("channel"), state.pathParameter(QStringLiteral("channelId")))
            .toString();
    };
    return {
        route(QStringLiteral("/dm/new"), screen<MemberPickerScreen>()),
        chatRoom,
        route(QStringLiteral("/dm/:channelId/settings"),
              screenWith<ChannelSettingsScreen>(QStringLiteral("channelId"))),
        route(QStringLiteral("/dm/:channelId/drawer"), screenWith<ChannelDrawerScreen>(QStringLiteral("channelId"))),
        route(QStringLiteral("/dm/:channelId/invite"), screenWith<MemberPickerScreen>(QStringLiteral("channelId"))),
    };
}

} // namespace vl
