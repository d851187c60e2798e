#pragma once
// Stand-ins for the providers the shell and the root use from the home/inbox area. They keep the
// interfaces that area exposes and do nothing on their own; the area replaces them with its real
// controllers.

#include "kit/async/async_value.h"
#include "kit/state/notifier.h"
#include "kit/state/provider_container.h"

#include <QString>

#include <cstdint>

namespace vl {

// Tells apart the values of one placeholder's successive builds, so a reset can be seen.
std::uint64_t nextPlaceholderBuild();

// The value of a session-scoped placeholder controller.
struct SessionScopedPlaceholder {
    std::uint64_t build = 0;
    friend bool operator==(const SessionScopedPlaceholder&, const SessionScopedPlaceholder&) = default;
};

class SessionScopedPlaceholderController : public kit::AsyncNotifier<SessionScopedPlaceholder> {
public:
    QCoro::Task<SessionScopedPlaceholder> build() override;
};

// --- Home and inbox

struct NotificationListState {
    int unreadCount = 0;
    friend bool operator==(const NotificationListState&, const NotificationListState&) = default;
};

class NotificationController : public kit::AsyncNotifier<NotificationListState> {
public:
    QCoro::Task<NotificationListState> build() override;
    std::uint64_t buildSerial() const { return serial_; }

private:
    std::uint64_t serial_ = 0;
};

inline const auto notificationControllerProvider = kit::makeNotifierProvider<NotificationController>(
    kit::sessionScoped(QStringLiteral("notificationControllerProvider"), 1));
inline const auto dailyDigestProvider = kit::makeNotifierProvider<SessionScopedPlaceholderController>(
    kit::sessionScoped(QStringLiteral("dailyDigestProvider"), 8));

// The inbox's unread count; 0 while the inbox has no value.
inline const auto inboxUnreadCountProvider = kit::makeProvider<int>(
    [](kit::Ref ref) {
        const auto inbox = ref.watch(notificationControllerProvider);
        const auto* state = inbox.valueOrNull();
        return state ? state->unreadCount : 0;
    },
    {QStringLiteral("inboxUnreadCountProvider")});

} // namespace vl
