#pragma once
// Stand-ins for the providers the shell and the root use from the messenger and home/inbox areas. They
// keep the interfaces those areas expose and do nothing on their own; the areas replace them with their
// real controllers.

#include "kit/async/async_value.h"
#include "kit/async/clock.h"
#include "kit/state/notifier.h"
#include "kit/state/provider_container.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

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

// --- Messenger

// One channel of the list, as far as the shell needs it.
struct ChatChannelSummary {
    QString id;
    int unreadCount = 0;
    friend bool operator==(const ChatChannelSummary&, const ChatChannelSummary&) = default;
};
using ChatChannelList = std::vector<ChatChannelSummary>;

class ChatChannelsNotifier : public kit::AsyncNotifier<ChatChannelList> {
public:
    QCoro::Task<ChatChannelList> build() override;
    // Reloads the list from the messenger service; the caller does not wait. No service here yet.
    void refresh();
    int refreshCount() const { return refreshes_; }

private:
    int refreshes_ = 0;
};

// Owns the messenger connection's lifetime: open while held, closed 5 s after the last release.
class ChatRefCountController : public kit::Notifier<int> {
public:
    static constexpr qint64 kCloseDelayMs = 5000;

    int build() override;
    void acquire();
    void release();
    int holders() const { return holders_; }
    bool isConnectionOpen() const { return open_; }
    int acquireCount() const { return acquires_; }
    int releaseCount() const { return releases_; }

private:
    int holders_ = 0;
    int acquires_ = 0;
    int releases_ = 0;
    bool open_ = false;
    std::shared_ptr<kit::Timer> closeTimer_;
};

using ChatConnection = std::monostate;

inline const auto chatChannelsProvider =
    kit::makeNotifierProvider<ChatChannelsNotifier>({QStringLiteral("chatChannelsProvider")});
inline const auto chatRefCountProvider =
    kit::makeNotifierProvider<ChatRefCountController>({QStringLiteral("chatRefCountProvider")});
// Watched by the root for its whole life; keeps the connection machinery alive.
inline const auto chatConnectionProvider = kit::makeProvider<ChatConnection>(
    [](kit::Ref) { return ChatConnection{}; }, {QStringLiteral("chatConnectionProvider")});
// Unread messages over all channels of the list; 0 while there is no list.
inline const auto chatUnreadCountProvider = kit::makeProvider<int>(
    [](kit::Ref ref) {
        const auto channels = ref.watch(chatChannelsProvider);
        int total = 0;
        if (const auto* list = channels.valueOrNull())
            for (const auto& channel : *list)
                total += channel.unreadCount;
        return total;
    },
    {QStringLiteral("chatUnreadCountProvider")});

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
