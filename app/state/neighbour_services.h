#pragma once
// Stand-ins for the providers the shell and the root use from the pages, home/inbox and account areas.
// They keep the interfaces those areas expose and do nothing on their own; the areas replace them with
// their real controllers.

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

// --- Pages

inline const auto pageControllerProvider = kit::makeNotifierProvider<SessionScopedPlaceholderController>(
    kit::sessionScoped(QStringLiteral("pageControllerProvider"), 2));
inline const auto pageContentControllerProvider = kit::makeNotifierProvider<SessionScopedPlaceholderController>(
    kit::sessionScoped(QStringLiteral("pageContentControllerProvider"), 7));

// --- Account and settings

inline const auto employeeControllerProvider = kit::makeNotifierProvider<SessionScopedPlaceholderController>(
    kit::sessionScoped(QStringLiteral("employeeControllerProvider"), 4));
inline const auto permissionControllerProvider = kit::makeNotifierProvider<SessionScopedPlaceholderController>(
    kit::sessionScoped(QStringLiteral("permissionControllerProvider"), 5));
inline const auto settingsFormControllerProvider = kit::makeNotifierProvider<SessionScopedPlaceholderController>(
    kit::sessionScoped(QStringLiteral("settingsFormControllerProvider"), 6));

} // namespace vl
