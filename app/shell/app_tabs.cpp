#include "app/shell/app_tabs.h"

#include "app/screens/dm/dm_routes.h"
#include "app/screens/home/home_routes.h"
#include "app/screens/me/me_routes.h"
#include "app/screens/page/page_routes.h"
#include "app/shell/settings_routes.h"
#include "app/chat/chat_channels.h"
#include "app/notifications/notification_controller.h"

namespace vl {

namespace {

constexpr char32_t kHomeIcon = 0xE0F5;
constexpr char32_t kPageIcon = 0xE0C0;
constexpr char32_t kChatIcon = 0xE117;
constexpr char32_t kRailInboxIcon = 0xE059;
constexpr char32_t kBarInboxIcon = 0xE10F;
constexpr char32_t kTabMeIcon = 0xE19F;

std::vector<kit::router::Route> profileBranch(const RouteContext& context) {
    std::vector<kit::router::Route> routes = meTabRoutes(context);
    for (kit::router::Route& r : settingsRoutes(context))
        routes.push_back(std::move(r));
    return routes;
}

} // namespace

const std::vector<AppTab>& appTabs() {
    static const std::vector<AppTab> tabs = {
        {QStringLiteral("/home"), kHomeIcon, kHomeIcon, QStringLiteral("railHome"), &AppLocalizations::shellHome,
         nullptr, RailPlace::Upper, homeTabRoutes},
        {QStringLiteral("/page"), kPageIcon, kPageIcon, QStringLiteral("railPage"), &AppLocalizations::shellPage,
         nullptr, RailPlace::Upper, pageTabRoutes},
        {QStringLiteral("/inbox"), kBarInboxIcon, kRailInboxIcon, QStringLiteral("railInbox"),
         &AppLocalizations::shellInbox, &inboxUnreadCountProvider, RailPlace::Lower, inboxTabRoutes},
        {QStringLiteral("/dm"), kChatIcon, kChatIcon, QStringLiteral("railChat"), &AppLocalizations::shellChat,
         &chatUnreadCountProvider, RailPlace::Upper, dmTabRoutes},
        {QStringLiteral("/me"), kTabMeIcon, kTabMeIcon, QStringLiteral("railAvatar"), &AppLocalizations::shellMe,
         nullptr, RailPlace::Avatar, profileBranch},
    };
    return tabs;
}

int appTabIndex(const QString& path) {
    const auto& tabs = appTabs();
    for (std::size_t i = 0; i < tabs.size(); ++i)
        if (tabs[i].path == path)
            return int(i);
    return -1;
}

} // namespace vl
