/*
 * Checks how late results are kept from doing harm: life tokens stop work whose owner is gone, and
 * generation tickets stop work that a newer call replaced. Loader combines both and publishes
 * through an Observable, whose subscriptions are tested on their own at the end.
 */
#include "kit/async/clock.h"
#include "kit/async/generation.h"
#include "kit/async/life_guard.h"
#include "kit/async/observable.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <memory>

using namespace vl::kit;

namespace {

class Loader {
public:
    explicit Loader(Clock& clock) : clock_(clock) {}
    QCoro::Task<void> load(int value, qint64 ms) {
        const auto alive = guard_.token();
        const auto ticket = generation_.next();
        co_await clock_.delay(ms);
        // Must come before the ticket check, because `generation_` belongs to the object that may
        // have been destroyed.
        if (!alive)
            co_return; // destroyed meanwhile: this object is gone
        if (!generation_.isCurrent(ticket))
            co_return; // a newer load started
        result_.set(value);
    }
    Observable<int>& result() { return result_; }

private:
    Clock& clock_;
    Generation generation_;
    Observable<int> result_{0};
    LifeGuard guard_; // last, so tokens die first
};

TEST(Lifetime, DestroyedOwnerIsNotTouchedAfterResuming) {
    VirtualClock clock;
    auto loader = std::make_unique<Loader>(clock);
    auto task = loader->load(1, 100);
    loader.reset();
    clock.advance(100); // ASan flags any use of the freed loader
    EXPECT_TRUE(task.isReady());
}

TEST(Lifetime, OnlyTheNewestOfOverlappingLoadsApplies) {
    VirtualClock clock;
    Loader loader(clock);
    QList<int> seen;
    Subscription sub = loader.result().watch([&](const int& v) { seen << v; });
    auto slow = loader.load(1, 300);
    auto fast = loader.load(2, 100);
    clock.advance(300);
    // The second load finishes at 100 and sets 2; the first wakes at 300 with an outdated ticket
    // and sets nothing. The initial 0 is not reported either.
    EXPECT_EQ(seen, QList<int>{2});
}

TEST(Lifetime, RevokedGuardKillsEarlierTokensOnly) {
    LifeGuard guard;
    const auto before = guard.token();
    guard.revoke();
    EXPECT_FALSE(before);
    EXPECT_TRUE(guard.token());
    // A default token belongs to no guard and counts as dead.
    EXPECT_FALSE(LifeToken());
}

TEST(Observable, NotifiesOnlyOnChangeAndStopsWithTheSubscription) {
    Observable<QString> value{"a"};
    QList<QString> seen;
    Subscription sub =
        value.listen([&](const QString& previous, const QString& next) { seen << previous + ">" + next; });
    // Setting an equal value returns false and calls no listener.
    EXPECT_FALSE(value.set("a"));
    EXPECT_TRUE(value.set("b"));
    sub.reset();
    value.set("c");
    EXPECT_EQ(seen, QList<QString>{"a>b"});
}

TEST(Observable, ListenerMayUnsubscribeOthersAndOutliveTheValue) {
    auto value = std::make_unique<Observable<int>>(0);
    int secondCalls = 0;
    // Declared ahead of `first`, whose listener captures it by reference and resets it before its
    // own turn in the same notification.
    Subscription second;
    Subscription first = value->watch([&](const int&) { second.reset(); });
    second = value->watch([&](const int&) { ++secondCalls; });
    value->set(1);
    EXPECT_EQ(secondCalls, 0);
    value.reset();
    first.reset(); // the value is gone: a no-op
}

} // namespace
