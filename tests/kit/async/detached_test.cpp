/*
 * Checks that `startDetached` turns an exception escaping from a task into a warning tagged with
 * its area, and that a life token keeps resumed work away from a destroyed owner. The fixture
 * diverts Qt's messages into `g_warnings` for each test and puts the previous handler back
 * afterwards.
 */
#include "kit/async/clock.h"
#include "kit/async/detached.h"
#include "kit/async/life_guard.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace vl::kit;

namespace {

QStringList g_warnings;
void collect(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtWarningMsg)
        g_warnings << message;
}

class DetachedTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_warnings.clear();
        previous_ = qInstallMessageHandler(collect);
    }
    void TearDown() override { qInstallMessageHandler(previous_); }
    QtMessageHandler previous_ = nullptr;
};

QCoro::Task<int> failLater(Clock& clock, qint64 ms) {
    co_await clock.delay(ms);
    throw std::runtime_error("reply lost");
}

QCoro::Task<void> failAtOnce() {
    throw std::runtime_error("no store");
    // Never reached, but its presence makes this a coroutine, so the exception is raised within
    // the task and not thrown at the caller.
    co_return;
}

// A widget-like owner whose work resumes after a wait.
class Owner {
public:
    explicit Owner(Clock& clock, int& touched) : clock_(clock), touched_(touched) {}
    QCoro::Task<void> refresh() {
        // Taken before the wait and held in the coroutine frame, so it can still be asked once the
        // owner and its guard are gone.
        const LifeToken alive = guard_.token();
        co_await clock_.delay(100);
        if (!alive)
            co_return;
        ++touched_;
    }

private:
    Clock& clock_;
    int& touched_;
    LifeGuard guard_; // last, so its tokens die first
};

} // namespace

TEST_F(DetachedTest, EscapedExceptionIsLoggedWithItsArea) {
    VirtualClock clock;
    startDetached("auth", failLater(clock, 50));
    startDetached("prefs", failAtOnce());
    ASSERT_EQ(g_warnings.size(), 1); // the task that failed before its first wait
    EXPECT_TRUE(g_warnings[0].startsWith(QStringLiteral("[prefs] detached task failure:")));
    EXPECT_TRUE(g_warnings[0].contains(QStringLiteral("no store")));

    clock.advance(50);
    ASSERT_EQ(g_warnings.size(), 2);
    EXPECT_TRUE(g_warnings[1].startsWith(QStringLiteral("[auth] detached task failure:")));
    EXPECT_TRUE(g_warnings[1].contains(QStringLiteral("reply lost")));
}

TEST_F(DetachedTest, WorkDoesNotResumeIntoAnOwnerThatDied) {
    VirtualClock clock;
    int touched = 0;
    auto owner = std::make_unique<Owner>(clock, touched);
    startDetached("test", owner->refresh());
    Owner survivor(clock, touched);
    startDetached("test", survivor.refresh());
    owner.reset();
    clock.advance(100); // ASan flags any use of the freed owner
    // Both refreshes come due at 100, but only the survivor's gets past its token check.
    EXPECT_EQ(touched, 1);
    EXPECT_TRUE(g_warnings.isEmpty());
}
