#pragma once

#include "app/chat/messenger_realtime.h"
#include "kit/async/clock.h"
#include "kit/async/subscription.h"
#include "kit/state/notifier.h"
#include "kit/state/provider_container.h"

#include <QCoroTask>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace vl {

// Yields a fresh access token, or none when the session could not be renewed.
using ChatTokenRefresher = std::function<QCoro::Task<std::optional<QString>>()>;

// Counts the holders of the messenger connection: open from the first acquire, closed 5 s after the last
// release; owns the reconnect policy (token refresh, a ladder of retry delays, a stop for hard refusals).
class ChatRefCountController : public kit::Notifier<int> {
public:
    static constexpr qint64 kCloseDelayMs = 5000;
    static constexpr std::array<qint64, 4> kRetryDelaysMs{2000, 5000, 15000, 30000};

    ~ChatRefCountController() override;

    int build() override;
    void acquire();
    void release();
    // Releases on the next turn of the event loop, unless the controller is gone by then: a closing screen
    // gives its reference back after its teardown, never during it.
    void releaseSoon();

    int holders() const { return count_; }
    bool isActive() const { return active_; }
    bool hasFailed() const { return failed_; }
    bool retryPending() const { return retryTimer_ != nullptr; }
    int retryAttempt() const { return retryAttempt_; }
    // Calls that were not ignored, for diagnostics.
    int acquireCount() const { return acquires_; }
    int releaseCount() const { return releases_; }

    // Driven by the connection's events (chatConnectionProvider).
    void onConnected();
    void onAuthExpired();
    void onConnectFailed(const QString& code);
    void onServerDisconnect();
    void resetForLogout();

private:
    MessengerRealtime& realtime() const;
    void connectNow();
    void reconnectWithFreshToken();
    QCoro::Task<> refreshAndConnect(kit::LifeToken token);
    void scheduleRetry(bool refresh);
    void cancelRetry();

    int count_ = 0;
    bool active_ = false;
    bool refreshing_ = false;
    bool disposed_ = false;
    bool failed_ = false;
    // A refresh was made for an expired token and no connect has succeeded since.
    bool refreshedSinceConnect_ = false;
    int retryAttempt_ = 0;
    int acquires_ = 0;
    int releases_ = 0;
    std::unique_ptr<kit::Timer> releaseTimer_;
    std::unique_ptr<kit::Timer> retryTimer_;
};

// The single-flight refresh of the API client, as the connection needs it. A test may replace it.
ChatTokenRefresher& chatTokenRefresherForTesting();

inline const auto chatTokenRefresherProvider = kit::makeProvider<ChatTokenRefresher>(
    [](kit::Ref) -> ChatTokenRefresher { return [] { return chatTokenRefresherForTesting()(); }; },
    {QStringLiteral("chatTokenRefresherProvider")});

inline const auto chatRefCountProvider =
    kit::makeNotifierProvider<ChatRefCountController>({QStringLiteral("chatRefCountProvider")});

// One owner's share of the connection: taken and given back at most once each. A share still held when
// the owner goes is given back after the current work, never inside the owner's teardown.
class ChatConnectionHold {
public:
    explicit ChatConnectionHold(kit::ProviderContainer& container) : container_(container) {}
    ~ChatConnectionHold();
    ChatConnectionHold(const ChatConnectionHold&) = delete;
    ChatConnectionHold& operator=(const ChatConnectionHold&) = delete;

    void acquire();
    void release();
    bool held() const { return held_; }

private:
    kit::ProviderContainer& container_;
    bool held_ = false;
};

// Counts successful connects; the channel list reloads and open channels resynchronise on each.
class ChatConnectionEpoch final : public kit::Notifier<int> {
public:
    int build() override { return 0; }
    void raise() { setState(state() + 1); }
};
inline const auto chatConnectionEpochProvider =
    kit::makeNotifierProvider<ChatConnectionEpoch>({QStringLiteral("chatConnectionEpochProvider")});

using ChatConnection = std::monostate;
// Wires the connection's events and the sign-out reset; the root watches it for its whole run.
extern const kit::Provider<ChatConnection> chatConnectionProvider;

} // namespace vl
