/*
 * Builds the route lists of the messenger: the tab's branch holds the split layout at /dm, the
 * other list holds the pages for a new chat, a room, and a room's settings, drawer and invitation.
 * Each page builder keeps the container's address and its own copy of the router slot, and takes
 * what else it needs from the RouteState when it runs. The container therefore has to outlive the
 * routes, while the RouteContext may go once the call returns.
 */
#include "app/screens/dm/dm_routes.h"

#include "app/screens/dm/channel_drawer_screen.h"
#include "app/screens/dm/channel_settings_screen.h"
#include "app/screens/dm/chat_list_screen.h"
#include "app/screens/dm/chat_room_screen.h"
#include "app/screens/dm/chat_split_layout.h"
#include "app/screens/dm/member_picker_screen.h"
#include "app/util/layout.h"
#include "kit/router/location.h"

#include <QSet>

namespace vl {

using kit::router::RouteState;
using routing::route;

std::vector<kit::router::Route> dmTabRoutes(const RouteContext& context) {
    // Taken as a pointer so that the closures copy an address; a reference to `context` would
    // dangle in them.
    kit::ProviderContainer* container = &context.container;
    RouterSlot router = context.router;
    return {route(QStringLiteral("/dm"), [container, router](const RouteState& state) -> QWidget* {
        return new ChatSplitLayout(*container, router, state.queryParameter(QStringLiteral("channel")));
    })};
}

std::vector<kit::router::Route> dmRoutes(const RouteContext& context) {
    kit::ProviderContainer* container = &context.container;
    RouterSlot router = context.router;
    kit::router::Route chatRoom =
        route(QStringLiteral("/dm/:channelId"), [container, router](const RouteState& state) -> QWidget* {
            const QString id = state.pathParameter(QStringLiteral("channelId"));
            return new ChatRoomWideRedirect(router, id, new ChatRoomScreen(*container, router, id));
        });
    // In a wide layout /dm/7 is answered with the split location for channel 7; nullopt lets the
    // room open as asked. The width is read from the root navigator, since a redirect is handed
    // just the state and has no page to measure.
    chatRoom.redirect = [](const RouteState& state) -> std::optional<QString> {
        auto* root = rootNavigatorKey()->currentState();
        if (!isWideLayout(root))
            return std::nullopt;
        return chatSplitLocation(state.pathParameter(QStringLiteral("channelId")));
    };
    // The pattern /dm/:channelId also fits /dm/new, with "new" as the id, so the literal route is
    // listed first.
    return {
        route(QStringLiteral("/dm/new"),
              [container, router](const RouteState&) -> QWidget* {
                  return new MemberPickerScreen(*container, router, MemberPickerMode::create);
              }),
        chatRoom,
        route(QStringLiteral("/dm/:channelId/settings"),
              [container, router](const RouteState& state) -> QWidget* {
                  return new ChannelSettingsScreen(*container, router,
                                                   state.pathParameter(QStringLiteral("channelId")));
              }),
        route(QStringLiteral("/dm/:channelId/drawer"),
              [container, router](const RouteState& state) -> QWidget* {
                  return new ChannelDrawerScreen(*container, router, state.pathParameter(QStringLiteral("channelId")));
              }),
        // The channel settings hand over the members to leave out; opened by location, nobody is hidden.
        route(QStringLiteral("/dm/:channelId/invite"),
              [container, router](const RouteState& state) -> QWidget* {
                  return new MemberPickerScreen(*container, router, MemberPickerMode::invite,
                                                state.pathParameter(QStringLiteral("channelId")),
                                                state.extraAs<QSet<std::int64_t>>().value_or(QSet<std::int64_t>()));
              }),
    };
}

} // namespace vl
