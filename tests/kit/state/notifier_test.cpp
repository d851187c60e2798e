/*
 * Drives controllers whose coroutines change state after a wait, on a virtual clock that ends the
 * wait when a test advances it. PrefsController loads a map, shows a change before the service has
 * confirmed it and takes it back on failure; TypingController adds to a number after a wait. Their
 * coroutines copy an alive token before the first co_await and test it afterwards, because a
 * rebuild or disposal may have happened in between. The tests bring about those moments by
 * invalidating the provider or dropping its last subscription.
 */
#include "kit/async/clock.h"
#include "kit/state/notifier.h"

#include <gtest/gtest.h>

#include <QMap>

#include <stdexcept>

using namespace vl::kit;

namespace {

using Prefs = QMap<QString, QString>;

// Stands in for the service: each write takes 100 ms and fails while `reachable` is false.
struct FakePrefsService {
    bool reachable = true;
    QList<QString> written;
    QCoro::Task<void> write(QString key, QString value) {
        // The flag is tested after the wait, so the outcome depends on its value when the 100 ms
        // are over, not at the call.
        co_await delay(100);
        if (!reachable)
            throw std::runtime_error("connection refused");
        written << key + '=' + value;
    }
};

const auto prefsServiceProvider = makeProvider<std::shared_ptr<FakePrefsService>>(
    [](Ref) { return std::make_shared<FakePrefsService>(); }, {"prefsService"});

// Optimistic update with rollback, in the shape the preference store uses.
class PrefsController : public AsyncNotifier<Prefs> {
public:
    QCoro::Task<Prefs> build() override {
        const auto alive = this->alive();
        co_await delay(10);
        if (!alive)
            co_return Prefs{};
        co_return Prefs{{"favoritePages", "[1]"}};
    }

    QCoro::Task<void> setKey(QString key, QString value) {
        // Lives in the coroutine's frame, so it stays readable after the controller is gone.
        const auto alive = this->alive();
        const auto service = ref().read(prefsServiceProvider);
        // A state that is loading or has no value counts as an empty map, so a change made then
        // holds just the new key.
        const Prefs previous = state().hasValue() && !state().isLoading() ? *state().valueOrNull() : Prefs{};
        Prefs next = previous;
        next.insert(key, value);
        setData(next);
        try {
            co_await service->write(key, value);
        } catch (const std::exception&) {
            if (!alive)
                co_return; // rebuilt or disposed meanwhile: the old state is not ours to restore
            // Puts back the whole map as it was before this call, so a failed theme leaves an
            // earlier recentPages in place.
            setData(previous);
        }
    }
};

const auto prefsProvider = makeNotifierProvider<PrefsController>({"prefs"});

class Controllers : public testing::Test {
protected:
    // Members are destroyed in reverse order, so the container goes first and the clock outlives
    // whatever was still waiting on it.
    VirtualClock clock;
    ScopedDefaultClock useClock{clock};
    ProviderContainer container;
};

TEST_F(Controllers, OptimisticUpdateShowsAtOnceAndRollsBackOnFailure) {
    QList<Prefs> seen;
    Subscription sub = container.watch(prefsProvider, [&](const AsyncValue<Prefs>& v) {
        if (const Prefs* p = v.valueOrNull(); p && !v.isLoading())
            seen << *p;
    });
    clock.advance(10);
    ASSERT_EQ(seen.size(), 1);

    container.read(prefsServiceProvider)->reachable = true;
    auto ok = container.notifier(prefsProvider).setKey("recentPages", "[2]");
    EXPECT_EQ(seen.last().value("recentPages"), "[2]"); // before the service answered
    EXPECT_EQ(seen.last().value("favoritePages"), "[1]");
    clock.advance(100);
    EXPECT_EQ(container.read(prefsServiceProvider)->written, QList<QString>{"recentPages=[2]"});

    container.read(prefsServiceProvider)->reachable = false;
    auto failed = container.notifier(prefsProvider).setKey("theme", "dark");
    EXPECT_EQ(seen.last().value("theme"), "dark");
    clock.advance(100);
    EXPECT_FALSE(seen.last().contains("theme"));
    EXPECT_EQ(seen.last().value("recentPages"), "[2]");
}

TEST_F(Controllers, InvalidationRebuildsTheSameControllerAndDropsStaleRollbacks) {
    Subscription sub = container.watch(prefsProvider, [](const auto&) {});
    clock.advance(10);
    PrefsController* before = &container.notifier(prefsProvider);
    container.read(prefsServiceProvider)->reachable = false;
    auto write = before->setKey("k", "v");

    // The rebuild needs 10 ms and the pending write 100, so the single advance below finishes the
    // new load first and the write's failure afterwards, which is the moment the alive token is
    // needed.
    container.invalidate(prefsProvider); // a new session
    EXPECT_TRUE(container.read(prefsProvider).isLoading());
    EXPECT_EQ(&container.notifier(prefsProvider), before);
    clock.advance(100);
    // The rollback of the earlier session's write did not land on the new state.
    const auto state = container.read(prefsProvider);
    ASSERT_FALSE(state.isLoading());
    EXPECT_EQ(*state.valueOrNull(), (Prefs{{"favoritePages", "[1]"}}));
}

// A controller whose provider is dropped while its coroutine waits: after resuming it must not touch
// the freed controller (ASan reports it if it does).
class TypingController : public Notifier<int> {
public:
    explicit TypingController(QString channel) : channel_(std::move(channel)) {}
    int build() override { return 0; }

    QCoro::Task<void> sendLater(std::shared_ptr<int> resumed) {
        const auto alive = this->alive();
        co_await delay(500);
        // Counted before the token is tested, so the test can tell a coroutine that resumed and
        // stopped from one that did not resume.
        ++*resumed;
        if (!alive)
            co_return;
        setState(state() + 1);
    }

private:
    QString channel_;
};

const auto typingFamily = makeNotifierFamily<QString, TypingController>({"typing", true});

TEST_F(Controllers, CoroutineOfADestroyedControllerTouchesNothing) {
    auto resumed = std::make_shared<int>(0);
    {
        Subscription screen = container.watch(typingFamily("c1"), [](const int&) {});
        auto task = container.notifier(typingFamily("c1")).sendLater(resumed);
    } // the screen closes mid-await
    EXPECT_FALSE(container.exists(typingFamily("c1")));
    clock.advance(500);
    EXPECT_EQ(*resumed, 1);

    // While kept alive, the same work completes and publishes.
    Subscription screen = container.watch(typingFamily("c2"), [](const int&) {});
    // Taken before the screen is reset; in the other order the provider would have no holder left
    // and be disposed.
    Subscription keep = container.keepAlive(typingFamily("c2"));
    auto task = container.notifier(typingFamily("c2")).sendLater(resumed);
    screen.reset();
    clock.advance(500);
    EXPECT_EQ(container.read(typingFamily("c2")), 1);
}

TEST_F(Controllers, ListenerSeesPreviousAndNext) {
    QList<QPair<int, int>> changes;
    // `previous` may be null, shown here as -1. The expected list starts with 0, the value from
    // build(), so the first change already has a predecessor.
    Subscription sub = container.listen(typingFamily("c3"), [&](const int* previous, const int& next) {
        changes << qMakePair(previous ? *previous : -1, next);
    });
    auto& controller = container.notifier(typingFamily("c3"));
    controller.setState(4);
    controller.setState(4); // unchanged: nobody told
    controller.setState(9);
    EXPECT_EQ(changes, (QList<QPair<int, int>>{{0, 4}, {4, 9}}));
}

} // namespace
