/*
 * Exercises the container that builds provider values on demand, caches them and passes changes on
 * to whoever watches them. Counters and logs filled by builders and dispose hooks let the tests
 * tell a cached value from a rebuilt one and see the order of teardown. A change starts by
 * altering what a builder reads and invalidating its provider; watched values are then rebuilt at
 * once, unwatched ones at the next read. The asynchronous tests add a virtual clock that finishes
 * loads on demand, and the last group resets a whole scope of providers together.
 */
#include "kit/async/clock.h"
#include "kit/state/provider_container.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>
#include <stdexcept>

using namespace vl::kit;

namespace {

// Held by shared_ptr and captured by value, so builders and dispose hooks keep it alive for as
// long as the container may call them.
struct Counters {
    int builds = 0;
    int disposals = 0;
};

TEST(ProviderContainer, CreatesOnFirstReadAndCaches) {
    auto counters = std::make_shared<Counters>();
    const auto provider = makeProvider<int>([counters](Ref) { return ++counters->builds * 10; });
    ProviderContainer container;
    EXPECT_FALSE(container.exists(provider));
    EXPECT_EQ(container.read(provider), 10);
    EXPECT_EQ(container.read(provider), 10);
    EXPECT_EQ(counters->builds, 1);
}

// base <- left <- top, base <- top: a change of base rebuilds each dependent once.
TEST(ProviderContainer, InvalidateWhileWatchedRebuildsOnceThroughADiamond) {
    auto counters = std::make_shared<Counters>();
    auto version = std::make_shared<int>(1);
    const auto base = makeProvider<int>([version](Ref) { return *version; }, {"base"});
    // Captured by reference, so both counters have to be declared before the container, whose
    // providers use them until it is destroyed.
    int leftBuilds = 0;
    int topBuilds = 0;
    const auto left = makeProvider<int>(
        [&, base](Ref ref) {
            ++leftBuilds;
            return ref.watch(base) * 10;
        },
        {"left"});
    const auto top = makeProvider<int>(
        [&, base, left](Ref ref) {
            ++topBuilds;
            ref.onDispose([counters] { ++counters->disposals; });
            return ref.watch(left) + ref.watch(base);
        },
        {"top"});

    ProviderContainer container;
    QList<int> seen;
    // The first value, 11 from 1 * 10 + 1, is not passed to the callback: `seen` later holds 22
    // alone.
    Subscription sub = container.watch(top, [&](const int& v) { seen << v; });
    EXPECT_EQ(container.read(top), 11);
    EXPECT_EQ(topBuilds, 1);

    *version = 2;
    // The watched chain is rebuilt inside this call: left becomes 20 and top 20 + 2 = 22. A
    // rebuild of top with a stale left would have given 12 and a second entry in `seen`.
    container.invalidate(base);
    EXPECT_EQ(leftBuilds, 2);
    EXPECT_EQ(topBuilds, 2);
    EXPECT_EQ(counters->disposals, 1); // the previous build's hook ran at the rebuild
    EXPECT_EQ(seen, QList<int>{22});

    // An unchanged result tells nobody, so nothing downstream is rebuilt.
    container.invalidate(base);
    EXPECT_EQ(leftBuilds, 2);
    EXPECT_EQ(topBuilds, 2);
    EXPECT_EQ(seen, QList<int>{22});
}

TEST(ProviderContainer, InvalidateUnwatchedDiscardsAndRebuildsOnNextRead) {
    auto counters = std::make_shared<Counters>();
    const auto provider = makeProvider<int>([counters](Ref ref) {
        ref.onDispose([counters] { ++counters->disposals; });
        return ++counters->builds;
    });
    ProviderContainer container;
    EXPECT_EQ(container.read(provider), 1);
    // Disposal runs here even though the rebuild is put off, so the old build's hook does not wait
    // for the next reader.
    container.invalidate(provider);
    EXPECT_EQ(counters->disposals, 1);
    EXPECT_EQ(counters->builds, 1); // nothing watches it: no rebuild yet
    EXPECT_EQ(container.read(provider), 2);
}

TEST(ProviderContainer, AutoDisposeDropsAfterLastWatcherAndBuildsAnew) {
    auto counters = std::make_shared<Counters>();
    const auto provider = makeProvider<std::shared_ptr<int>>(
        [counters](Ref ref) {
            ref.onDispose([counters] { ++counters->disposals; });
            return std::make_shared<int>(++counters->builds);
        },
        {"devices", true});
    ProviderContainer container;
    {
        Subscription first = container.watch(provider, [](const auto&) {});
        Subscription second = container.watch(provider, [](const auto&) {});
        // Resetting one of two subscriptions must not dispose the value; the end of the block
        // removes the second one and does.
        first.reset();
        EXPECT_TRUE(container.exists(provider)); // one watcher left
    }
    EXPECT_FALSE(container.exists(provider));
    EXPECT_EQ(counters->disposals, 1);

    Subscription again = container.watch(provider, [](const auto&) {});
    EXPECT_EQ(*container.read(provider), 2);

    // A keep-alive handle outlives the watcher; the value goes with the handle.
    Subscription keep = container.keepAlive(provider);
    again.reset();
    EXPECT_TRUE(container.exists(provider));
    keep.reset();
    EXPECT_FALSE(container.exists(provider));
    EXPECT_EQ(counters->disposals, 2);
}

TEST(ProviderContainer, FamilyKeysShareOneInstance) {
    auto counters = std::make_shared<Counters>();
    const auto channel = makeFamily<QString, std::shared_ptr<QString>>(
        [counters](Ref, const QString& id) {
            ++counters->builds;
            return std::make_shared<QString>(id);
        },
        {"channel", true});
    ProviderContainer container;
    // Two separately built strings with equal text address one instance, so keys are compared by
    // content; three watches make two builds.
    Subscription a = container.watch(channel(QStringLiteral("c1")), [](const auto&) {});
    Subscription b = container.watch(channel(QStringLiteral("c1")), [](const auto&) {});
    Subscription c = container.watch(channel(QStringLiteral("c2")), [](const auto&) {});
    EXPECT_EQ(counters->builds, 2);
    // Compares shared_ptrs, so equality here means the same object and not merely the same text.
    EXPECT_EQ(container.read(channel(QStringLiteral("c1"))), container.read(channel(QStringLiteral("c1"))));
    EXPECT_EQ(*container.read(channel(QStringLiteral("c2"))), QStringLiteral("c2"));
    c.reset();
    EXPECT_FALSE(container.exists(channel(QStringLiteral("c2"))));
    EXPECT_TRUE(container.exists(channel(QStringLiteral("c1"))));
}

struct Settings {
    QString baseUrl;
    int theme = 0;
    // Compares both fields, so a new theme makes the whole object unequal. The selection below
    // avoids that by comparing baseUrl by itself.
    bool operator==(const Settings&) const = default;
};

TEST(ProviderContainer, SelectionNotifiesOnlyWhenItsFieldChanges) {
    auto settings = std::make_shared<Settings>(Settings{"http://127.0.0.1:1", 0});
    const auto settingsProvider = makeProvider<Settings>([settings](Ref) { return *settings; }, {"settings"});
    int clientBuilds = 0;
    const auto client = makeProvider<QString>(
        [&, settingsProvider](Ref ref) {
            ++clientBuilds;
            return QStringLiteral("client for ") +
                   ref.watch(select(settingsProvider, [](const Settings& s) { return s.baseUrl; }));
        },
        {"client"});

    ProviderContainer container;
    QList<QString> urls;
    // No expected entry starts with "-", so the callback is not run for the initial value and
    // finds a previous one at the first change.
    Subscription urlSub = container.listen(
        select(settingsProvider, [](const Settings& s) { return s.baseUrl; }),
        [&](const QString* previous, const QString& next) { urls << (previous ? *previous : "-") + " > " + next; });
    Subscription clientSub = container.watch(client, [](const QString&) {});
    EXPECT_EQ(clientBuilds, 1);

    settings->theme = 1;
    // The settings provider is rebuilt with theme 1, but the selected baseUrl is equal to the old
    // one, and the notice stops there.
    container.invalidate(settingsProvider);
    EXPECT_EQ(clientBuilds, 1);
    EXPECT_TRUE(urls.isEmpty());

    settings->baseUrl = "http://127.0.0.1:2";
    container.invalidate(settingsProvider);
    EXPECT_EQ(clientBuilds, 2);
    EXPECT_EQ(container.read(client), QStringLiteral("client for http://127.0.0.1:2"));
    EXPECT_EQ(urls, QList<QString>{"http://127.0.0.1:1 > http://127.0.0.1:2"});
}

TEST(ProviderContainer, CycleFailsWithAnErrorInsteadOfHanging) {
    // Two providers that watch each other cannot be written as plain constants. The pointers are
    // filled one after the other and dereferenced only when a builder runs, by which time both are
    // set.
    struct Cycle {
        std::unique_ptr<Provider<int>> a;
        std::unique_ptr<Provider<int>> b;
    };
    auto cycle = std::make_shared<Cycle>();
    cycle->a = std::make_unique<Provider<int>>(
        makeProvider<int>([cycle](Ref ref) { return ref.watch(*cycle->b) + 1; }, {"a"}));
    cycle->b = std::make_unique<Provider<int>>(
        makeProvider<int>([cycle](Ref ref) { return ref.watch(*cycle->a) + 1; }, {"b"}));
    {
        ProviderContainer container;
        // Caught by hand because the message is checked too: it has to name the path a -> b -> a,
        // back to where the read began.
        try {
            container.read(*cycle->a);
            FAIL() << "expected a cycle error";
        } catch (const ProviderCycleError& e) {
            EXPECT_NE(std::string(e.what()).find("a -> b -> a"), std::string::npos) << e.what();
        }
        // Entering from the other side must fail the same way, so the first failure may not leave
        // the container stuck.
        EXPECT_THROW(container.read(*cycle->b), ProviderCycleError);
    }
    // The providers capture their own holder; break it so nothing leaks.
    cycle->a.reset();
    cycle->b.reset();
}

TEST(ProviderContainer, BuildFailureIsRethrownOnRead) {
    auto fail = std::make_shared<bool>(true);
    const auto provider = makeProvider<int>([fail](Ref) -> int {
        if (*fail)
            throw std::runtime_error("no config");
        return 3;
    });
    ProviderContainer container;
    EXPECT_THROW(container.read(provider), std::runtime_error);
    *fail = false;
    // Lets the builder run again after the failure; the cleared flag alone is not seen by the
    // container.
    container.invalidate(provider);
    EXPECT_EQ(container.read(provider), 3);
}

TEST(ProviderContainer, SubscriptionsOutlivingTheContainerAreHarmless) {
    const auto provider = makeProvider<int>([](Ref) { return 1; }, {"p", true});
    // Both handles are declared outside the block, so they are still active when the container is
    // destroyed and are reset after it.
    Subscription sub;
    Subscription keep;
    {
        ProviderContainer container;
        sub = container.watch(provider, [](const int&) {});
        keep = container.keepAlive(provider);
    }
    sub.reset();
    keep.reset();
}

// --- asynchronous providers in virtual time

class AsyncProviders : public testing::Test {
protected:
    // Destroyed last, after `useClock` and after the test's container, which may still have loads
    // waiting on it.
    VirtualClock clock;
    ScopedDefaultClock useClock{clock};
};

TEST_F(AsyncProviders, LoadsAndAwaitsTheCurrentValue) {
    const auto provider = makeFutureProvider<QString>([](Ref) -> QCoro::Task<QString> {
        co_await delay(100);
        co_return QStringLiteral("loaded");
    });
    ProviderContainer container;
    QList<bool> loading;
    Subscription sub = container.watch(provider, [&](const AsyncValue<QString>& v) { loading << v.isLoading(); });
    EXPECT_TRUE(container.read(provider).isLoading());

    std::optional<QString> awaited;
    // Captures nothing and takes its references as parameters, which the coroutine keeps in its
    // own frame; captures would live in the lambda object instead.
    auto waiter = [](ProviderContainer& c, auto p, std::optional<QString>& out) -> QCoro::Task<void> {
        out = co_await c.future(p);
    };
    auto task = waiter(container, provider, awaited);
    EXPECT_FALSE(awaited);
    clock.advance(100);
    EXPECT_EQ(awaited, QStringLiteral("loaded"));
    EXPECT_EQ(*container.read(provider).valueOrNull(), QStringLiteral("loaded"));
    // One entry: the callback hears the finished load, while the initial loading state is seen
    // through read().
    EXPECT_EQ(loading, QList<bool>{false});
}

TEST_F(AsyncProviders, ReloadKeepsThePreviousErrorVisibleWhileLoading) {
    auto attempt = std::make_shared<int>(0);
    const auto provider = makeFutureProvider<int>([attempt](Ref) -> QCoro::Task<int> {
        // Each run keeps its own number across the wait, so the first fails and the second returns
        // 2 whatever the shared counter says by then.
        const int n = ++*attempt;
        co_await delay(50);
        if (n == 1)
            throw std::runtime_error("service unreachable");
        co_return n;
    });
    ProviderContainer container;
    QList<QString> states;
    Subscription sub = container.watch(provider, [&](const AsyncValue<int>& v) {
        states << QStringLiteral("%1%2%3").arg(v.isLoading() ? "loading " : "",
                                               v.hasError() ? "error " + v.errorText() : "",
                                               v.hasValue() ? QString::number(v.value()) : "");
    });
    clock.advance(50);
    container.invalidate(provider); // the retry
    EXPECT_TRUE(container.read(provider).isLoading());
    // The old error stays readable next to the loading flag, so the middle entry below reads
    // "loading error service unreachable".
    EXPECT_TRUE(container.read(provider).errorIs<std::runtime_error>());
    clock.advance(50);
    EXPECT_EQ(states, (QList<QString>{"error service unreachable", "loading error service unreachable", "2"}));
}

TEST_F(AsyncProviders, CompletionAfterDisposalTouchesNothing) {
    auto finished = std::make_shared<int>(0);
    const auto provider = makeFutureProvider<std::vector<int>>(
        [finished](Ref ref) -> QCoro::Task<std::vector<int>> {
            // Taken before the wait. The check after it runs once the provider is gone and expects
            // the token to say so.
            const auto alive = ref.alive();
            co_await delay(100);
            ++*finished;
            EXPECT_FALSE(alive);
            co_return std::vector<int>(1000, 7);
        },
        {"sessions", true});
    ProviderContainer container;
    Subscription sub =
        container.watch(provider, [](const auto&) { ADD_FAILURE() << "no listener may hear a disposed load"; });
    sub.reset();
    EXPECT_FALSE(container.exists(provider));
    clock.advance(100);
    // The coroutine still ran to its end after disposal; what was dropped is its result.
    EXPECT_EQ(*finished, 1);
}

TEST_F(AsyncProviders, AwaitingADisposedProviderFails) {
    const auto provider = makeFutureProvider<int>([](Ref) -> QCoro::Task<int> {
        co_await delay(100);
        co_return 1;
    });
    bool failed = false;
    auto waiter = [](ProviderContainer& c, auto p, bool& failedOut) -> QCoro::Task<void> {
        try {
            co_await c.future(p);
        } catch (const ProviderDisposedError&) {
            failedOut = true;
        }
    };
    {
        ProviderContainer container;
        auto task = waiter(container, provider, failed);
    }
    // Checked before the clock moves, so it is the container's destruction, not the end of the
    // load, that resumes the waiter with an error.
    EXPECT_TRUE(failed);
    clock.advance(100); // the orphaned load ends without a container
}

} // namespace

namespace {

// Session values of providers and families are discarded together, readers before what they read (not in
// order of declaration); app values stay; hooks of caches outside the container run after them.
TEST(ProviderScopes, ResetDiscardsReadersBeforeTheirSourcesAndRunsHooks) {
    auto log = std::make_shared<std::vector<std::string>>();
    auto counter = std::make_shared<int>(0);
    const auto source = makeProvider<int>(
        [log, counter](Ref ref) {
            ref.onDispose([log] { log->push_back("source"); });
            return ++*counter;
        },
        {QStringLiteral("source"), false, ProviderScope::Session});
    // The `false` in the options leaves auto-dispose off, so values read without a watcher stay
    // until the scope is reset.
    const auto reader = makeFamily<int, int>(
        [log, source](Ref ref, const int& key) {
            ref.onDispose([log, key] { log->push_back("reader" + std::to_string(key)); });
            return ref.watch(source) + key;
        },
        {QStringLiteral("reader"), false, ProviderScope::Session});
    // Names no scope and is left alone by the Session reset. The shared counter makes it 102:
    // source took 1 before it.
    const auto app = makeProvider<int>([counter](Ref) { return 100 + ++*counter; }, {QStringLiteral("app")});

    ProviderContainer container;
    const int sourceBefore = container.read(source);
    const int appBefore = container.read(app);
    container.read(reader(1));
    container.read(reader(2));
    Subscription hook = onScopeReset(ProviderScope::Session, [log] { log->push_back("hook"); });

    container.resetScope(ProviderScope::Session);
    // source was declared and built first but goes last of the three, because both readers depend
    // on it; the hook follows after the values.
    EXPECT_EQ(*log, (std::vector<std::string>{"reader1", "reader2", "source", "hook"}));
    EXPECT_FALSE(container.isBuilt(source)); // nothing watched it: discarded, not rebuilt for nobody
    EXPECT_NE(container.read(source), sourceBefore);
    EXPECT_EQ(container.read(app), appBefore);

    hook.reset();
    log->clear();
    container.resetScope(ProviderScope::App); // app values have no reset hooks
    EXPECT_TRUE(log->empty());

    const auto declared = declaredDefinitions(ProviderScope::Session);
    auto position = [&](const QString& name) {
        return std::find_if(declared.begin(), declared.end(), [&](const auto& d) { return d->options.name == name; }) -
               declared.begin();
    };
    EXPECT_LT(position(QStringLiteral("source")), position(QStringLiteral("reader")));
    EXPECT_EQ(std::count_if(declared.begin(), declared.end(),
                            [](const auto& d) { return d->options.name == QStringLiteral("app"); }),
              0);
}

// A watched reader is rebuilt once per reset, after its source, and so sees the source's new value.
TEST(ProviderScopes, WatchedReaderIsRebuiltOnceFromItsFreshSource) {
    auto sourceBuilds = std::make_shared<int>(0);
    auto readerBuilds = std::make_shared<int>(0);
    const auto source = makeProvider<int>([sourceBuilds](Ref) { return ++*sourceBuilds; },
                                          {QStringLiteral("source"), false, ProviderScope::Session});
    const auto reader = makeProvider<int>(
        [readerBuilds, source](Ref ref) {
            ++*readerBuilds;
            return ref.watch(source) * 10;
        },
        {QStringLiteral("reader"), false, ProviderScope::Session});
    ProviderContainer container;
    std::vector<int> seen;
    Subscription watch = container.watch(reader, [&](const int& v) { seen.push_back(v); });
    ASSERT_EQ(container.read(reader), 10);
    container.resetScope(ProviderScope::Session);
    // A single 20 is 2 * 10. Rebuilding the reader before its source would have yielded 10 again
    // or needed another round.
    EXPECT_EQ(seen, (std::vector<int>{20}));
    EXPECT_EQ(*readerBuilds, 2);
    EXPECT_EQ(*sourceBuilds, 2);
}

// A watched session value is rebuilt at once and its watcher hears the new value.
TEST(ProviderScopes, WatchedSessionValueIsRebuiltAtOnce) {
    auto counter = std::make_shared<int>(0);
    const auto member = makeProvider<int>([counter](Ref) { return ++*counter; },
                                          {QStringLiteral("member"), false, ProviderScope::Session});
    ProviderContainer container;
    std::vector<int> seen;
    Subscription watch = container.watch(member, [&](const int& v) { seen.push_back(v); });
    EXPECT_EQ(container.read(member), 1);
    container.resetScope(ProviderScope::Session);
    // Unlike the unwatched source in the first scope test, this one is rebuilt within resetScope,
    // without a read.
    EXPECT_EQ(seen, (std::vector<int>{2}));
    EXPECT_TRUE(container.isBuilt(member));
}

} // namespace
