// One channel's suggestions: analysis, loading, dismissing and the "added" mark that survives failures and
// restarts of the client.
#include "app/chat/todo/chat_todo_state.h"

#include "app/l10n/localization_scope.h"
#include "kit/async/clock.h"
#include "kit/async/detached.h"
#include "kit/prefs/prefs_store.h"
#include "kit/state/provider_container.h"
#include "tests/app/chat/todo/chat_todo_fakes.h"
#include "tests/support/await.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vl {
namespace {

using test::FakeTodoApi;
using test::suggestion;

// Drives one channel's suggestions with a fake service and a virtual clock, and checks three
// things: the visible items, the calls sent and the pending ids in the store. The fixture installs
// a factory returning the current fake, then watches the channel's provider. Answers have to be
// set on the fake before the call that uses them, and delayed work runs only when a test advances
// the clock. Pending ids live in a preferences file, so they outlast the holders when a test
// simulates a restart.
const QString kChannel = QStringLiteral("c1");

class ChatTodoStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        kit::prefs::PrefsStore::setSharedPath(prefsPath());
        // The lambda reads the member when it is called, so assigning another fake to api is
        // enough for holders created later.
        chatTodoApiFactoryForTesting() = [this] { return api; };
        start();
    }
    void TearDown() override {
        // Subscription and container go first, so the holders are gone before the factory and the
        // store path they rely on are put back. The factory captures this fixture and must not
        // outlive it.
        watching.reset();
        container.reset();
        chatTodoApiFactoryForTesting() = nullptr;
        kit::prefs::PrefsStore::setSharedPath({});
    }
    QString prefsPath() const { return dir.filePath(QStringLiteral("prefs.json")); }
    void start() {
        container = std::make_unique<kit::ProviderContainer>();
        watching = container->watch(chatTodoProvider(kChannel), [](const ChatTodoState&) {});
    }
    // A new process: the store is read again from its file and every holder is new.
    void restart(std::shared_ptr<FakeTodoApi> next) {
        // The old holders are dropped before api changes; start() then builds new ones that ask
        // the factory for the next fake.
        watching.reset();
        container.reset();
        api = std::move(next);
        kit::prefs::PrefsStore::setSharedPath(prefsPath());
        start();
    }
    ChatTodoNotifier& todos() { return container->notifier(chatTodoProvider(kChannel)); }
    ChatTodoState state() { return container->read(chatTodoProvider(kChannel)); }
    // Reads the store instead of the holder's state, and so shows what a restart would find. No
    // user id is given, as nobody signs in here.
    QSet<QString> pending() { return ChatTodoPendingList(kit::prefs::PrefsStore::shared(), std::nullopt).read(); }
    QStringList ids() {
        QStringList out;
        for (const auto& s : state().items)
            out << s.id;
        return out;
    }

    QTemporaryDir dir;
    kit::VirtualClock clock;
    // Declared after the clock it refers to, so it is created later and destroyed earlier.
    kit::ScopedDefaultClock useClock{clock};
    std::shared_ptr<FakeTodoApi> api = std::make_shared<FakeTodoApi>();
    std::unique_ptr<kit::ProviderContainer> container;
    kit::Subscription watching;
};

TEST_F(ChatTodoStateTest, AnalysisMergesNewSuggestionsAndReportsOutcome) {
    api->list = {suggestion("1"), suggestion("2")};
    test::await(todos().load());
    struct Case {
        const char* name;
        QList<TodoSuggestionDto> answer;
        bool noNew;
        ChatTodoOutcome outcome;
        QStringList after;
    };
    // The cases share one holder and run in order, so each expected list contains what earlier
    // cases added. With 1, 2 listed, the answer 4, 1, 3 leaves 1 in its place and gives 1, 2, 4,
    // 3. The outcome follows the answer and not the change: the first case adds nothing and still
    // reports found.
    const std::vector<Case> cases{
        {"all already listed", {suggestion("2"), suggestion("1")}, false, ChatTodoOutcome::found, {"1", "2"}},
        {"new appended in answer order",
         {suggestion("4"), suggestion("1"), suggestion("3")},
         false,
         ChatTodoOutcome::found,
         {"1", "2", "4", "3"}},
        {"nothing", {}, false, ChatTodoOutcome::none, {"1", "2", "4", "3"}},
        {"no new messages still merges",
         {suggestion("5")},
         true,
         ChatTodoOutcome::noNewMessages,
         {"1", "2", "4", "3", "5"}},
    };
    for (const auto& c : cases) {
        api->analysis = TodoAnalysisDto{c.answer, c.noNew};
        EXPECT_EQ(test::await(todos().analyze()), c.outcome) << c.name;
        EXPECT_EQ(ids(), c.after) << c.name;
        EXPECT_FALSE(state().analyzing) << c.name;
    }
}

TEST_F(ChatTodoStateTest, SecondAnalysisWhileOneRunsIsBusyAndSendsNothing) {
    bool released = false;
    // The gate looks at the flag every 10 ms of virtual time, which holds the first analysis open
    // for as long as the test needs.
    api->analyzeGate = [&released]() -> QCoro::Task<void> {
        while (!released)
            co_await kit::delay(10);
    };
    api->analysis = TodoAnalysisDto{{suggestion("1")}, false};
    std::optional<ChatTodoOutcome> first;
    // The lambda has no captures and takes its references as parameters. The temporary lambda is
    // gone after this statement while its coroutine still runs; parameters are kept in the
    // coroutine's frame, captures would not be.
    kit::startDetached("test", [](ChatTodoNotifier& n, std::optional<ChatTodoOutcome>& out) -> QCoro::Task<> {
        out = co_await n.analyze();
    }(todos(), first));
    EXPECT_TRUE(state().analyzing);
    EXPECT_EQ(test::await(todos().analyze()), ChatTodoOutcome::busy);
    EXPECT_EQ(api->take(), QStringList{"analyze c1"});
    released = true;
    // Setting the flag alone wakes nothing; the gate sees it only when its 10 ms delay runs out.
    clock.advance(10);
    EXPECT_EQ(first, ChatTodoOutcome::found);
    EXPECT_FALSE(state().analyzing);
}

// After a receive timeout the list is fetched once and its items are shown, yet the caller still
// gets the original error and the analyzing flag is cleared.
TEST_F(ChatTodoStateTest, ReceiveTimeoutReloadsThenFails) {
    api->analyzeError = std::make_exception_ptr(test::receiveTimeout());
    api->list = {suggestion("9")};
    EXPECT_THROW(test::await(todos().analyze()), kit::http::HttpError);
    EXPECT_EQ(api->take(), (QStringList{"analyze c1", "list c1"}));
    EXPECT_EQ(ids(), QStringList{"9"});
    EXPECT_FALSE(state().analyzing);

    api->analyzeError = std::make_exception_ptr(test::httpStatus(500));
    EXPECT_THROW(test::await(todos().analyze()), kit::http::HttpError);
    EXPECT_EQ(api->take(), QStringList{"analyze c1"}); // no reload for other failures
}

TEST_F(ChatTodoStateTest, AddedMarkHidesAtOnceAndIsPendingUntilTheServiceHasIt) {
    api->list = {suggestion("1"), suggestion("2")};
    test::await(todos().load());
    // Drops the load's own entry, so the checks below see status calls only.
    api->take();
    api->statusAlways = std::make_exception_ptr(test::httpStatus(503));

    // Started detached so the test can move the clock between attempts. The first attempt is made
    // before the call returns, as the log shows without any advance.
    kit::startDetached("test", todos().markAddedLocally(QStringLiteral("1")));
    EXPECT_EQ(ids(), QStringList{"2"});
    EXPECT_EQ(pending(), QSet<QString>{"1"}); // kept before the first attempt
    EXPECT_EQ(api->take(), QStringList{"added 1"});
    // Attempts fall at 0, 1000 and 4000 ms: 999 is still too early, one more millisecond brings
    // the second, and 3000 more the third.
    clock.advance(999);
    EXPECT_TRUE(api->take().isEmpty());
    clock.advance(1);
    EXPECT_EQ(api->take(), QStringList{"added 1"});
    clock.advance(3000);
    EXPECT_EQ(api->take(), QStringList{"added 1"});
    clock.advance(60000);
    EXPECT_TRUE(api->take().isEmpty()); // three attempts, then it waits for the next load
    EXPECT_EQ(pending(), QSet<QString>{"1"});

    // A later answer of the same holder never shows it again.
    api->analysis = TodoAnalysisDto{{suggestion("1"), suggestion("3")}, false};
    test::await(todos().analyze());
    EXPECT_EQ(ids(), (QStringList{"2", "3"}));
}

TEST_F(ChatTodoStateTest, SuccessfulMarkLeavesThePendingList) {
    api->list = {suggestion("1")};
    test::await(todos().load());
    // One failure, then a null entry that the fake treats as success, so the retry after 1000 ms
    // clears the pending id.
    api->statusErrors = {std::make_exception_ptr(test::httpStatus(500)), nullptr};
    kit::startDetached("test", todos().markAddedLocally(QStringLiteral("1")));
    EXPECT_EQ(pending(), QSet<QString>{"1"});
    clock.advance(1000);
    EXPECT_TRUE(pending().isEmpty());
}

TEST_F(ChatTodoStateTest, PendingMarkSurvivesARestartAndIsRetriedByTheNextLoad) {
    // The first attempt fails and the clock is not moved, so the preferences file is all that
    // carries id 7 over the restart.
    api->statusAlways = std::make_exception_ptr(test::httpStatus(500));
    kit::startDetached("test", todos().markAddedLocally(QStringLiteral("7")));
    // The client ends before any retry ran.
    auto next = std::make_shared<FakeTodoApi>();
    next->list = {suggestion("7"), suggestion("8")};
    // Only one failure is queued and statusAlways is unset, so this covers just the retry made by
    // the next load.
    next->statusErrors = {std::make_exception_ptr(test::httpStatus(500))};
    restart(next);
    EXPECT_EQ(pending(), QSet<QString>{"7"});

    test::await(todos().load());
    EXPECT_EQ(ids(), QStringList{"8"}); // hidden while pending
    // The list is fetched first and the stored mark is sent after it. The answer still contains 7,
    // so the pending id is what keeps it out of sight.
    EXPECT_EQ(next->take(), (QStringList{"list c1", "added 7"}));
    EXPECT_EQ(pending(), QSet<QString>{"7"}); // that retry failed too

    // Another channel's load retries it as well; 409 means the service already has it.
    next->statusErrors = {std::make_exception_ptr(test::httpStatus(409))};
    kit::Subscription other = container->watch(chatTodoProvider(QStringLiteral("c2")), [](const ChatTodoState&) {});
    test::await(container->notifier(chatTodoProvider(QStringLiteral("c2"))).load());
    EXPECT_EQ(next->take(), (QStringList{"list c2", "added 7"}));
    EXPECT_TRUE(pending().isEmpty());
}

// Unlike the added mark, a dismissal is not kept for later: a 404 counts as done because the
// suggestion is gone, while a 500 reaches the caller and leaves the item listed.
TEST_F(ChatTodoStateTest, DismissRemovesOnSuccessOrGoneAndKeepsOnFailure) {
    api->list = {suggestion("1"), suggestion("2"), suggestion("3")};
    test::await(todos().load());
    test::await(todos().resolve(QStringLiteral("1")));
    EXPECT_EQ(ids(), (QStringList{"2", "3"}));
    api->statusErrors = {std::make_exception_ptr(test::httpStatus(404))};
    test::await(todos().resolve(QStringLiteral("2")));
    EXPECT_EQ(ids(), QStringList{"3"});
    api->statusErrors = {std::make_exception_ptr(test::httpStatus(500))};
    EXPECT_THROW(test::await(todos().resolve(QStringLiteral("3"))), kit::http::HttpError);
    EXPECT_EQ(ids(), QStringList{"3"});
    // A dismissed id is not hidden from later answers.
    api->list = {suggestion("1")};
    test::await(todos().load());
    EXPECT_EQ(ids(), QStringList{"1"});
}

// A failed load reports its error without clearing what an earlier load brought.
TEST_F(ChatTodoStateTest, ListFailureKeepsTheItems) {
    api->list = {suggestion("1")};
    test::await(todos().load());
    api->listError = std::make_exception_ptr(test::httpStatus(500));
    EXPECT_THROW(test::await(todos().load()), kit::http::HttpError);
    EXPECT_EQ(ids(), QStringList{"1"});
}

// The member's id ends each key, so consent and pending marks of two members in the same store
// stay apart.
TEST(ChatTodoLocalKeys, ArePerMember) {
    EXPECT_EQ(chatTodoConsentKey(QStringLiteral("42")), QStringLiteral("chat_todo_consent_v1_42"));
    EXPECT_NE(chatTodoConsentKey(QStringLiteral("42")), chatTodoConsentKey(QStringLiteral("43")));
    EXPECT_EQ(chatTodoPendingKey(QStringLiteral("42")), QStringLiteral("chat_todo_added_pending_v1_42"));
}

TEST(ChatTodoErrorText, ByServiceCode) {
    LocalizationScope scope;
    scope.setLocale(QStringLiteral("en"));
    const AppLocalizations& l = scope.localizations();
    EXPECT_EQ(chatTodoErrorMessage(l, std::make_exception_ptr(test::httpStatus(409, "ANALYSIS_IN_PROGRESS"))),
              QStringLiteral("Already looking through the conversation"));
    EXPECT_EQ(chatTodoErrorMessage(l, std::make_exception_ptr(test::httpStatus(429, "RATE_LIMITED"))),
              QStringLiteral("Please try again shortly"));
    // Three different failures end in this text: an unknown service code, a status without data
    // and an exception that is not an HTTP error.
    const QString fallback = QStringLiteral("Couldn't connect to the AI service. Please try again shortly");
    EXPECT_EQ(chatTodoErrorMessage(l, std::make_exception_ptr(test::httpStatus(500, "OTHER"))), fallback);
    EXPECT_EQ(chatTodoErrorMessage(l, std::make_exception_ptr(test::httpStatus(500))), fallback);
    EXPECT_EQ(chatTodoErrorMessage(l, std::make_exception_ptr(std::runtime_error("x"))), fallback);
}

} // namespace
} // namespace vl
