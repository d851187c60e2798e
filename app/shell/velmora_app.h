#pragma once

#include "app/shell/app_badge.h"
#include "app/shell/app_router.h"
#include "app/chat/chat_channels.h"
#include "app/chat/chat_connection.h"
#include "app/notifications/notification_controller.h"
#include "app/notifications/daily_digest_controller.h"
#include "app/state/user_preference_controller.h"
#include "kit/async/subscription.h"
#include "kit/state/provider_container.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QStackedLayout;

namespace vl {

class AppUpdateOfflineCover;

namespace kit::ui {
class SnackBarHost;
} // namespace kit::ui

// Unread notifications plus unread chat messages.
inline const auto appBadgeCountProvider = kit::makeProvider<int>(
    [](kit::Ref ref) { return ref.watch(inboxUnreadCountProvider) + ref.watch(chatUnreadCountProvider); },
    {QStringLiteral("appBadgeCountProvider")});

// True when the authenticated flag goes into true (a sign-in or restore), never on sign-out or refresh.
bool isTransitionIntoSignedIn(const RedirectSession* previous, const RedirectSession& next);
// A signed-in session that became signed out.
bool isTransitionOutOfSignedIn(const RedirectSession* previous, const RedirectSession& next);

// The top of the screen tree: the router's navigator behind the update gate, the taskbar badge and the
// reset of per-user state at every sign-in.
class VelmoraApp : public QWidget {
    Q_OBJECT
public:
    // `badge` may be null (no host channel, as in tests without one).
    VelmoraApp(kit::ProviderContainer& container, std::shared_ptr<AppBadge> badge, QWidget* parent = nullptr);
    ~VelmoraApp() override;

    kit::router::Router& router() const { return *router_; }
    kit::ProviderContainer& container() const { return container_; }
    AppUpdateOfflineCover* offlineCover() const { return offlineCover_; }
    kit::ui::SnackBarHost* snackBars() const { return snackBars_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshGate();
    void pushBadge(int count);

    kit::ProviderContainer& container_;
    std::shared_ptr<AppBadge> badge_;
    std::shared_ptr<kit::router::Router> router_;
    QStackedLayout* gate_ = nullptr;
    QWidget* body_ = nullptr;
    QWidget* updateScreen_ = nullptr;
    AppUpdateOfflineCover* offlineCover_ = nullptr;
    kit::ui::SnackBarHost* snackBars_ = nullptr;
    std::vector<kit::Subscription> subscriptions_;
};

} // namespace vl
