/*
 * Checks timers and awaitable delays on a virtual clock, which moves only when `advance` is
 * called, and on the system clock, which needs a running event loop. Virtual tests start their
 * timers or coroutines first and then advance, comparing exact times without really waiting. The
 * default clock can be swapped for a scope, which redirects the free `delay` function as well.
 */
#include "kit/async/clock.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

using namespace vl::kit;

namespace {

TEST(VirtualClock, FiresTimersInTimeOrderAndMovesTime) {
    VirtualClock clock;
    const qint64 start = clock.nowMs();
    QList<QString> fired;
    Timer late(clock), early(clock), tie(clock), repeating(clock);
    late.start(300, [&] { fired << QStringLiteral("late@%1").arg(clock.monotonicMs()); });
    early.start(100, [&] { fired << QStringLiteral("early@%1").arg(clock.monotonicMs()); });
    tie.start(100, [&] { fired << QStringLiteral("tie@%1").arg(clock.monotonicMs()); });
    repeating.startRepeating(150, [&] { fired << QStringLiteral("tick@%1").arg(clock.monotonicMs()); });

    clock.advance(299);
    // Stopping at 299 leaves out the timer due at 300, and each callback sees its own due time
    // rather than the end of the advance.
    EXPECT_EQ(fired, (QList<QString>{"early@100", "tie@100", "tick@150"}));
    EXPECT_EQ(clock.monotonicMs(), 299);
    EXPECT_EQ(clock.nowMs(), start + 299);
    clock.advance(1);
    // Same due time: the one scheduled first fires first (the tick was rescheduled at 150).
    EXPECT_EQ(fired.mid(3), (QList<QString>{"late@300", "tick@300"}));
    EXPECT_FALSE(late.isActive());
    EXPECT_TRUE(repeating.isActive());
    repeating.stop();
    clock.advance(1000);
    // Still the three early entries plus the two at 300: a stopped repeating timer adds none.
    EXPECT_EQ(fired.size(), 5);
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(VirtualClock, DestroyedTimerNeverFires) {
    VirtualClock clock;
    bool fired = false;
    {
        Timer timer(clock);
        timer.start(10, [&] { fired = true; });
    }
    // Reaches the exact due time, so only the timer's destruction can explain the silence.
    clock.advance(10);
    EXPECT_FALSE(fired);
}

// Each wait starts when the previous one ends, so the recorded times add up to 100, 300 and 700.
QCoro::Task<void> ladder(Clock& clock, QList<qint64>& at) {
    for (qint64 wait : {100, 200, 400}) {
        co_await clock.delay(wait);
        at << clock.monotonicMs();
    }
}

TEST(VirtualClock, ResumesCoroutinesAsTimeAdvances) {
    VirtualClock clock;
    QList<qint64> at;
    auto task = ladder(clock, at);
    clock.advance(100);
    EXPECT_EQ(at, QList<qint64>{100});
    clock.advance(10000); // timers scheduled while advancing fire within the same advance
    EXPECT_EQ(at, (QList<qint64>{100, 300, 700}));
    EXPECT_TRUE(task.isReady());
}

TEST(DefaultClock, CanBeReplacedForAScope) {
    VirtualClock clock;
    Clock* system = &defaultClock();
    {
        ScopedDefaultClock scoped(clock);
        EXPECT_EQ(&defaultClock(), &clock);
        QList<qint64> at;
        // Takes the list as a parameter instead of capturing it: the lambda object is gone after
        // this statement, while parameters live in the coroutine frame across the wait.
        auto task = [](QList<qint64>& out) -> QCoro::Task<void> {
            co_await delay(50);
            out << defaultClock().monotonicMs();
        }(at);
        clock.advance(50);
        EXPECT_EQ(at, QList<qint64>{50});
    }
    EXPECT_EQ(&defaultClock(), system);
}

// The real clock is driven by the Qt event loop; this only checks that timers fire and delays resume.
TEST(SystemClock, TimersAndDelaysRunOnTheEventLoop) {
    SystemClock clock;
    QEventLoop loop;
    QList<QString> order;
    Timer timer(clock);
    timer.start(1, [&] { order << "timer"; });
    auto task = [](Clock& c, QList<QString>& out, QEventLoop& l) -> QCoro::Task<void> {
        co_await c.delay(5);
        out << "delay";
        l.quit();
    }(clock, order, loop);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit); // a safety net, not a timing assertion
    loop.exec();
    EXPECT_EQ(order, (QList<QString>{"timer", "delay"}));
}

} // namespace
