// The root's unread total, through the real engine messenger to the host's badge handler.
#include "app/l10n/localization_scope.h"
#include "app/shell/app_router.h"
#include "app/shell/velmora_app.h"
#include "host/linux/engine_window.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace vl {
namespace {

TEST(BadgeTotal, ThreeNotificationsAndFourChatMessagesSendSevenOnce) {
    host::EngineProject project;
    project.appLibraryPath = VL_TEST_APP;
    host::EngineWindow window(project);
    ASSERT_TRUE(window.createTopLevel(QStringLiteral("Velmora"), QPoint(10, 10), QSize(430, 880)));
    VlMessengerRef messenger = VlEngineGetMessenger(window.engine());

    std::vector<int> sent;
    engine::MethodChannel spy(messenger, AppBadge::kChannel);
    spy.setMethodCallHandler([&](const codec::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
        sent.push_back(host::EngineWindow::badgeCountFrom(call.arguments));
        window.handleBadgeCall(call, std::move(result));
    });
    const auto settle = [] {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    };

    LocalizationScope scope;
    kit::ProviderContainer container;
    container.notifier(redirectSessionProvider).publish(RedirectSession{RedirectSession::Phase::Data});
    {
        VelmoraApp app(container, std::make_shared<AppBadge>(messenger));
        settle();
        container.notifier(notificationControllerProvider).setData(NotificationListState{.unreadCount = 3});
        ChannelDto a;
        a.id = QStringLiteral("a");
        a.unreadCount = 1;
        ChannelDto b;
        b.id = QStringLiteral("b");
        b.unreadCount = 3;
        container.notifier(chatChannelsProvider).setState(ChatChannelList{a, b});
        settle();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), 7);
        EXPECT_EQ(window.badgeCount(), 7);

        // Unchanged counts rebuilt: nothing more goes out.
        const std::size_t before = sent.size();
        container.notifier(notificationControllerProvider).setData(NotificationListState{.unreadCount = 3});
        container.invalidate(appBadgeCountProvider);
        container.read(appBadgeCountProvider);
        settle();
        EXPECT_EQ(sent.size(), before);
        EXPECT_EQ(std::count(sent.begin(), sent.end(), 7), 1);
    }
}

} // namespace
} // namespace vl
