/*
 * Keeps the messenger connection open while somebody holds it and closes it a while after the last
 * holder lets go. Holders go through ChatConnectionHold to the controller, which connects with the
 * stored token or refreshes first when there is none. The provider at the end feeds the
 * connection's events back into the controller, which then resets its retries, refreshes the
 * token, schedules another attempt or gives up. The count and the active, refreshing and failed
 * flags are shared by all these paths, so each path checks them before it starts a connect.
 */
#include "app/chat/chat_connection.h"

#include <QCoreApplication>
#include <QTimer>

#include "app/api/api_client.h"
#include "app/auth/auth_controller.h"
#include "app/storage/token_storage.h"
#include "kit/async/detached.h"

#include <QtDebug>

namespace vl {

// The function lives in a static, so an assignment through the returned reference lasts for the
// rest of the process. A refused renewal and a std::exception both come out as none, which the
// controller answers with a later retry.
ChatTokenRefresher& chatTokenRefresherForTesting() {
    static ChatTokenRefresher refresher = []() -> QCoro::Task<std::optional<QString>> {
        try {
            auto task = refreshAccessToken();
            const bool renewed = co_await std::move(task);
            if (!renewed)
                co_return std::nullopt;
            // The refresh reports only whether it succeeded, so the token itself is read back from
            // storage.
            auto token = TokenStorage::instance().accessToken();
            co_return token;
        } catch (const std::exception& error) {
            qWarning().noquote() << "[chat_connection] token refresh failed: " + QString::fromUtf8(error.what());
            co_return std::nullopt;
        }
    };
    return refresher;
}

ChatRefCountController::~ChatRefCountController() { disposed_ = true; }

int ChatRefCountController::build() {
    // Both timer callbacks hold a bare `this`, so the timers are let go together with the
    // provider.
    ref().onDispose([this] {
        disposed_ = true;
        releaseTimer_.reset();
        retryTimer_.reset();
    });
    return count_;
}

MessengerRealtime& ChatRefCountController::realtime() const { return *container().read(messengerRealtimeProvider); }

void ChatRefCountController::acquire() {
    if (disposed_)
        return;
    // Dropping the timer calls off a pending close. With a release at 0 s and an acquire at 3 s,
    // the count goes from 0 to 1 while active_ is still true, and the open connection is simply
    // kept.
    releaseTimer_.reset();
    ++acquires_;
    ++count_;
    setState(count_);
    if (!active_) {
        active_ = true;
        connectNow();
        return;
    }
    // A connection is up or on its way unless the last attempt failed and nothing is scheduled.
    if (failed_ && !retryTimer_ && !refreshing_)
        connectNow();
}

void ChatRefCountController::releaseSoon() {
    // The application object is the context here, so the callback can outlive the controller; the
    // life token is checked before `this` is used.
    QTimer::singleShot(0, QCoreApplication::instance(), [this, token = alive()] {
        if (token)
            release();
    });
}

ChatConnectionHold::~ChatConnectionHold() {
    if (!held_)
        return;
    held_ = false;
    // An exception leaving a destructor would end the program.
    try {
        container_.notifier(chatRefCountProvider).releaseSoon();
    } catch (const std::exception&) {
        // The container is going away with everything it counted.
    }
}

// held_ makes a share a yes or no: an owner that acquires twice adds 1 to the count, not 2.
void ChatConnectionHold::acquire() {
    if (held_)
        return;
    held_ = true;
    container_.notifier(chatRefCountProvider).acquire();
}

void ChatConnectionHold::release() {
    if (!held_)
        return;
    held_ = false;
    container_.notifier(chatRefCountProvider).release();
}

void ChatRefCountController::release() {
    // A release queued before sign-out may arrive after resetForLogout has set the count to 0, and
    // must not take it below zero.
    if (disposed_ || count_ == 0)
        return;
    ++releases_;
    --count_;
    setState(count_);
    if (count_ > 0)
        return;
    releaseTimer_ = std::make_unique<kit::Timer>();
    releaseTimer_->start(kCloseDelayMs, [this] {
        // The timer is this callback's owner: let it go only after the work.
        if (count_ == 0 && active_) {
            // Cleared before the disconnect, so an event raised by it finds the controller
            // inactive and schedules no retry.
            active_ = false;
            cancelRetry();
            failed_ = false;
            realtime().disconnect();
        }
    });
}

// The stored token is used without checking its age; if the service finds it expired,
// onAuthExpired takes over with a refresh.
void ChatRefCountController::connectNow() {
    const auto& token = TokenStorage::instance().accessToken();
    if (token && !token->isEmpty())
        realtime().connect(*token);
    else
        reconnectWithFreshToken();
}

void ChatRefCountController::reconnectWithFreshToken() {
    if (!active_ || refreshing_)
        return;
    cancelRetry();
    // Set before the coroutine starts, so a second expiry during the refresh returns at the top
    // and one refresh runs at a time.
    refreshing_ = true;
    kit::startDetached("chat_connection", refreshAndConnect(alive()));
}

QCoro::Task<> ChatRefCountController::refreshAndConnect(kit::LifeToken token) {
    std::optional<QString> fresh;
    try {
        auto refresher = container().read(chatTokenRefresherProvider);
        auto task = refresher();
        fresh = co_await std::move(task);
    } catch (...) {
        // The token comes first in the test: once the controller is gone, not even disposed_ may
        // be read.
        if (token && !disposed_)
            refreshing_ = false;
        throw;
    }
    if (!token || disposed_)
        co_return;
    refreshing_ = false;
    // The last holder may have left and the close delay run out during the refresh; the new token
    // is then not used for a connect.
    if (!active_)
        co_return;
    if (!fresh) {
        failed_ = true;
        scheduleRetry(true);
        co_return;
    }
    realtime().connect(*fresh);
}

void ChatRefCountController::scheduleRetry(bool refresh) {
    if (!active_ || count_ == 0)
        return;
    cancelRetry();
    // Attempts 0 to 3 wait 2, 5, 15 and 30 s; attempt 4 gives min(4, 3) = 3, so every later one
    // waits 30 s as well.
    const auto index = std::min<std::size_t>(static_cast<std::size_t>(retryAttempt_), kRetryDelaysMs.size() - 1);
    ++retryAttempt_;
    retryTimer_ = std::make_unique<kit::Timer>();
    // The callback empties retryTimer_ before it connects, so a retry scheduled from inside it
    // gets a timer of its own.
    retryTimer_->start(kRetryDelaysMs[index], [this, refresh] {
        // Destroyed after the callback: the clock keeps the callback alive while it runs.
        auto timer = std::move(retryTimer_);
        if (!active_ || count_ < 1)
            return;
        if (refresh)
            reconnectWithFreshToken();
        else
            connectNow();
    });
}

void ChatRefCountController::cancelRetry() { retryTimer_.reset(); }

// Success restarts the ladder: the next failure waits 2 s again, and the next expired token is
// refreshed at once.
void ChatRefCountController::onConnected() {
    failed_ = false;
    retryAttempt_ = 0;
    refreshedSinceConnect_ = false;
    cancelRetry();
}

void ChatRefCountController::onAuthExpired() {
    if (disposed_)
        return;
    // Twice expired without a connect in between: the services disagree about time, so wait on the ladder
    // instead of refreshing again at once.
    if (refreshedSinceConnect_) {
        if (!active_ || refreshing_)
            return;
        failed_ = true;
        scheduleRetry(true);
        return;
    }
    refreshedSinceConnect_ = true;
    reconnectWithFreshToken();
}

// The three codes below count as temporary and are retried with the stored token. Any other code
// stops the connection but leaves count_ alone, so the next acquire finds active_ false and tries
// afresh.
void ChatRefCountController::onConnectFailed(const QString& code) {
    if (disposed_ || !active_)
        return;
    if (code == QLatin1String("INTERNAL") || code == QLatin1String("UPSTREAM_UNAVAILABLE") ||
        code == QLatin1String("UNKNOWN")) {
        failed_ = true;
        scheduleRetry(false);
        return;
    }
    active_ = false;
    failed_ = false;
    cancelRetry();
    realtime().disconnect();
}

void ChatRefCountController::onServerDisconnect() {
    // The server ended the session and the socket will not come back by itself.
    if (disposed_ || !active_ || refreshing_)
        return;
    failed_ = true;
    scheduleRetry(false);
}

// Leaves refreshing_ alone, because a refresh in flight clears it when it ends and then looks at
// active_.
void ChatRefCountController::resetForLogout() {
    releaseTimer_.reset();
    cancelRetry();
    count_ = 0;
    setState(0);
    active_ = false;
    failed_ = false;
    retryAttempt_ = 0;
    refreshedSinceConnect_ = false;
}

namespace {

bool signedIn(const kit::AsyncValue<AuthState>& value) {
    return !value.hasError() && value.hasValue() && value.value().isAuthenticated;
}

} // namespace

const kit::Provider<ChatConnection> chatConnectionProvider = kit::makeProvider<ChatConnection>(
    [](kit::Ref ref) {
        auto realtime = ref.read(messengerRealtimeProvider);
        auto& controller = ref.notifier(chatRefCountProvider);
        auto& epoch = ref.notifier(chatConnectionEpochProvider);
        auto events = std::make_shared<kit::Subscription>(
            realtime->events().add([&controller, &epoch](const RealtimeEvent& event) {
                if (std::holds_alternative<RealtimeConnected>(event)) {
                    epoch.raise();
                    controller.onConnected();
                } else if (std::holds_alternative<RealtimeAuthExpired>(event)) {
                    controller.onAuthExpired();
                } else if (const auto* failed = std::get_if<RealtimeConnectFailed>(&event)) {
                    controller.onConnectFailed(failed->message);
                } else if (const auto* dropped = std::get_if<RealtimeDisconnected>(&event)) {
                    if (dropped->byServer)
                        controller.onServerDisconnect();
                }
            }));
        // This callback holds the last reference to the subscription and so keeps it alive until
        // the provider goes.
        ref.onDispose([events] { events->reset(); });
        ref.listen(authControllerProvider, [realtime, &controller](const kit::AsyncValue<AuthState>* previous,
                                                                   const kit::AsyncValue<AuthState>& next) {
            // Only the step from signed in to not signed in resets; loading or an error in the new
            // value counts as not signed in.
            if (previous && signedIn(*previous) && !signedIn(next)) {
                // The reset comes first so that the disconnect's own events meet an inactive
                // controller.
                controller.resetForLogout();
                realtime->disconnect();
            }
        });
        return ChatConnection{};
    },
    {QStringLiteral("chatConnectionProvider")});

} // namespace vl
