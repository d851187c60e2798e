// The connection's holders, its release delay, the retry ladder and the token refresh, in virtual time.
#include "app/chat/chat_connection.h"
#include "app/auth/auth_controller.h"
#include "app/storage/token_storage.h"
#include "kit/prefs/prefs_store.h"
#include "tests/app/chat/chat_test_support.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>

namespace vl {
namespace {

using test::FakeRealtime;

// Drives the connection through its provider container: tests acquire and release holders, feed
// events in with `fake->send`, and read back the calls made on the fake as strings. `take()` also
// empties that list, so each check sees just the calls since the one before.
class ChatConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(prefsDir.isValid());
        kit::prefs::PrefsStore::setSharedPath(prefsDir.filePath(QStringLiteral("prefs.json")));
        TokenStorage::instance().setAccessToken(std::nullopt);
        // Kept so TearDown can put it back, because the refresher below captures this fixture and
        // must not outlive it.
        savedRefresher = chatTokenRefresherForTesting();
        messengerRealtimeFactoryForTesting() = [this] { return fake; };
        chatTokenRefresherForTesting() = [this]() -> QCoro::Task<std::optional<QString>> {
            // Counted before the first suspension, so `refreshes` shows a refresh as soon as it
            // starts, 100 ms before its answer arrives.
            ++refreshes;
            co_await clock.delay(100);
            std::optional<QString> next;
            // Each refresh uses up one scripted answer. An empty queue or a scripted nullopt is a
            // refresh that yields no token, and storage is then left as it was.
            if (!tokens.empty()) {
                next = tokens.front();
                tokens.pop_front();
            }
            // The new token goes into storage before the refresher returns, and a later connect
            // then shows it, as in "connect t2".
            if (next)
                TokenStorage::instance().setAccessToken(next);
            co_return next;
        };
        // The subscription is stored in `wiring` so that the provider stays watched for the whole
        // test.
        wiring = container.watch(chatConnectionProvider, [](const ChatConnection&) {});
        // The session restore finds nobody signed in; only then does the test hold a token.
        clock.advance(AuthController::kMinimumRestoreMs);
        // The restore needs the real event loop as well as virtual time, hence a wait of up to
        // five real seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !container.read(authControllerProvider).isLoading(); }, 5000));
        TokenStorage::instance().setAccessToken(QStringLiteral("t1"));
    }
    void TearDown() override {
        // The watch ends first, while the fake factory and the refresher are still in place.
        wiring.reset();
        messengerRealtimeFactoryForTesting() = nullptr;
        chatTokenRefresherForTesting() = savedRefresher;
        TokenStorage::instance().setAccessToken(std::nullopt);
    }

    ChatRefCountController& controller() { return container.notifier(chatRefCountProvider); }
    int epoch() { return container.read(chatConnectionEpochProvider); }
    // Moves virtual time and lets the coroutines it resumed finish.
    void advance(qint64 ms) {
        clock.advance(ms);
        QCoreApplication::processEvents();
    }
    // No new call after `ms - 1`, then `expected` at `ms`.
    void expectAfter(qint64 ms, const QStringList& expected) {
        // Both steps together move the clock by exactly `ms`: a delay of 5000 is checked at 4999
        // and again at 5000.
        advance(ms - 1);
        EXPECT_EQ(fake->take(), QStringList()) << "early, before " << ms;
        advance(1);
        EXPECT_EQ(fake->take(), expected) << "at " << ms;
    }

    QTemporaryDir prefsDir;
    // Declared ahead of the scoped clock and the container. Members are destroyed in reverse
    // order, so the clock outlives everything that may still refer to it.
    kit::VirtualClock clock;
    kit::ScopedDefaultClock scopedClock{clock};
    std::shared_ptr<FakeRealtime> fake = std::make_shared<FakeRealtime>();
    ChatTokenRefresher savedRefresher;
    // Answers for the coming refreshes, in order.
    std::deque<std::optional<QString>> tokens;
    int refreshes = 0;
    kit::ProviderContainer container;
    kit::Subscription wiring;
};

const QStringList kConnect{QStringLiteral("connect t1")};
const QStringList kDisconnect{QStringLiteral("disconnect")};

TEST_F(ChatConnectionTest, OpensOnTheFirstHolderAndClosesFiveSecondsAfterTheLast) {
    controller().acquire();
    controller().acquire();
    // Two holders, yet one connect: the second acquire finds the connection already asked for.
    EXPECT_EQ(fake->take(), kConnect);
    EXPECT_EQ(container.read(chatRefCountProvider), 2);
    fake->send(RealtimeConnected{});
    EXPECT_EQ(epoch(), 1);

    controller().release();
    // One holder is left, so even a minute later nothing closes.
    advance(60000);
    EXPECT_EQ(fake->take(), QStringList());
    controller().release();
    expectAfter(ChatRefCountController::kCloseDelayMs, kDisconnect);
    EXPECT_FALSE(controller().isActive());

    // A release with nobody holding changes nothing.
    controller().release();
    EXPECT_EQ(container.read(chatRefCountProvider), 0);

    // Back within the delay: the pending close is forgotten and no new socket is built.
    controller().acquire();
    EXPECT_EQ(fake->take(), kConnect);
    fake->send(RealtimeConnected{});
    controller().release();
    // 3000 ms is short of the close delay. The minute that follows the new acquire would expose a
    // close timer still running.
    advance(3000);
    controller().acquire();
    advance(60000);
    EXPECT_EQ(fake->take(), QStringList());
    // The epoch counts connects: one for the first socket and one for the socket opened after the
    // close.
    EXPECT_EQ(epoch(), 2);
}

TEST_F(ChatConnectionTest, AHoldCountsOnceAndGivesBackWhatItHoldsAfterItsOwnerIsGone) {
    {
        ChatConnectionHold hold(container);
        hold.acquire();
        // A hold is either taken or not, so repeating acquire or release on it leaves the shared
        // count alone.
        hold.acquire();
        EXPECT_EQ(controller().holders(), 1);
        hold.release();
        hold.release();
        EXPECT_EQ(controller().holders(), 0);
        // Left taken on purpose, so the hold's destruction has something to give back. `idle` is
        // never taken and must give back nothing.
        hold.acquire();
        ChatConnectionHold idle(container);
    }
    // Not inside the owner's teardown: on the next turn, and only for the hold that was taken.
    EXPECT_EQ(controller().holders(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(controller().holders(), 0);
    // One explicit release and one deferred release reached the controller. The repeated release
    // and the idle hold add none.
    EXPECT_EQ(controller().releaseCount(), 2);
}

TEST_F(ChatConnectionTest, TemporaryRefusalsClimbTheLadderAndAConnectResetsIt) {
    controller().acquire();
    EXPECT_EQ(fake->take(), kConnect);
    // The last step repeats: after 30 s the wait grows no further.
    for (const qint64 delay : {2000, 5000, 15000, 30000, 30000}) {
        fake->send(RealtimeConnectFailed{QStringLiteral("INTERNAL")});
        EXPECT_TRUE(controller().retryPending());
        // Another holder arriving meanwhile waits for the timer.
        controller().acquire();
        // The count goes from 1 to 2 and back, never to zero, so no close delay starts. The empty
        // check inside expectAfter proves that the extra acquire did not connect early.
        controller().release();
        expectAfter(delay, kConnect);
    }
    fake->send(RealtimeConnected{});
    EXPECT_EQ(controller().retryAttempt(), 0);
    fake->send(RealtimeConnectFailed{QStringLiteral("UPSTREAM_UNAVAILABLE")});
    expectAfter(2000, kConnect);

    // Releasing and acquiring again does not reset the ladder.
    fake->send(RealtimeConnectFailed{QStringLiteral("UNKNOWN")});
    // The count touches zero while a retry is pending. The failure before this one used the 2000
    // step and no connect came since, so the wait is 5000, the second step.
    controller().release();
    controller().acquire();
    expectAfter(5000, kConnect);
}

TEST_F(ChatConnectionTest, AHardRefusalStopsUntilTheNextAcquire) {
    controller().acquire();
    controller().acquire();
    EXPECT_EQ(fake->take(), kConnect);
    fake->send(RealtimeConnectFailed{QStringLiteral("INVALID_TOKEN")});
    EXPECT_EQ(fake->take(), kDisconnect);
    EXPECT_FALSE(controller().isActive());
    // The holders stay counted although the connection is given up, so `isActive` and the count
    // can disagree.
    EXPECT_EQ(container.read(chatRefCountProvider), 2);
    advance(120000);
    EXPECT_EQ(fake->take(), QStringList());
    // A third holder is enough to try again; the count need not pass through zero first.
    controller().acquire();
    EXPECT_EQ(fake->take(), kConnect);
}

TEST_F(ChatConnectionTest, NoTokenRefreshesFirstAndRetriesTheRefresh) {
    TokenStorage::instance().setAccessToken(std::nullopt);
    // The first refresh fails and the second brings a token.
    tokens = {std::nullopt, QStringLiteral("t2")};
    controller().acquire();
    EXPECT_EQ(refreshes, 1);
    advance(100);
    EXPECT_EQ(fake->take(), QStringList());
    // A failed refresh climbs the same ladder as a refused connect, so the next refresh comes 2000
    // ms after the failure.
    EXPECT_TRUE(controller().retryPending());
    advance(2000 - 1);
    EXPECT_EQ(refreshes, 1);
    advance(1);
    EXPECT_EQ(refreshes, 2);
    advance(100);
    EXPECT_EQ(fake->take(), QStringList{QStringLiteral("connect t2")});
}

TEST_F(ChatConnectionTest, AnExpiredTokenRefreshesOnceThenWaitsOnTheLadder) {
    controller().acquire();
    EXPECT_EQ(fake->take(), kConnect);
    tokens = {QStringLiteral("t2"), QStringLiteral("t3"), QStringLiteral("t4")};

    fake->send(RealtimeAuthExpired{});
    fake->send(RealtimeAuthExpired{}); // while refreshing: nothing more
    advance(100);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(fake->take(), QStringList{QStringLiteral("connect t2")});

    // Refused again before any connect: the services disagree about time; no refresh storm.
    fake->send(RealtimeAuthExpired{});
    advance(100);
    EXPECT_EQ(refreshes, 1);
    // 100 ms have already passed since the refusal, so this stops at 1999 and the next millisecond
    // starts the refresh.
    advance(2000 - 100 - 1);
    EXPECT_EQ(refreshes, 1);
    advance(1);
    EXPECT_EQ(refreshes, 2);
    advance(100);
    EXPECT_EQ(fake->take(), QStringList{QStringLiteral("connect t3")});

    // After a connect an expiry refreshes at once again.
    fake->send(RealtimeConnected{});
    fake->send(RealtimeAuthExpired{});
    // Read without moving the clock: the connect cleared the earlier refusal, so this refresh
    // skips the ladder.
    EXPECT_EQ(refreshes, 3);
    advance(100);
    EXPECT_EQ(fake->take(), QStringList{QStringLiteral("connect t4")});
}

TEST_F(ChatConnectionTest, AServerDisconnectGoesOntoTheLadderAPlainDropDoesNot) {
    controller().acquire();
    EXPECT_EQ(fake->take(), kConnect);
    fake->send(RealtimeConnected{});
    // With false the controller starts no retry, even though a holder remains.
    fake->send(RealtimeDisconnected{false});
    advance(120000);
    EXPECT_EQ(fake->take(), QStringList());

    // The connected event arrives without a new connect call and still raises the epoch, which is
    // why the test ends at 3.
    fake->send(RealtimeConnected{});
    fake->send(RealtimeDisconnected{true});
    expectAfter(2000, kConnect);
    fake->send(RealtimeConnected{});
    EXPECT_EQ(epoch(), 3);
}

TEST_F(ChatConnectionTest, SignOutDropsEveryHolder) {
    auto& auth = container.notifier(authControllerProvider);
    AuthState in;
    in.isAuthenticated = true;
    in.user = UserInfoDto{};
    in.user->id = 1;
    auth.setData(in);
    for (int i = 0; i < 3; ++i)
        controller().acquire();
    EXPECT_EQ(fake->take(), kConnect);
    // Leaves a retry timer pending, so that the sign-out has one to cancel.
    fake->send(RealtimeConnectFailed{QStringLiteral("INTERNAL")});

    auth.setData(AuthState::signedOutState());
    // The close is immediate here; the delay after a last release does not apply.
    EXPECT_EQ(fake->take(), kDisconnect);
    EXPECT_EQ(container.read(chatRefCountProvider), 0);
    EXPECT_FALSE(controller().retryPending());
    // An owner from before the sign-out may still release late. The count must stay at zero, not
    // go negative.
    controller().release();
    EXPECT_EQ(container.read(chatRefCountProvider), 0);
    advance(120000);
    EXPECT_EQ(fake->take(), QStringList());
}

} // namespace
} // namespace vl
