/*
 * Runs the preference controller against an in-memory service and compares what it shows with what
 * the service holds after writes that succeed, are refused or lose their answer. A test sets the
 * fake's switches, drives the controller through the container and awaits its tasks. Where a test
 * is about a later step, it awaits the first load before turning a switch, so that the load itself
 * is not affected.
 */
#include "app/state/user_preference_controller.h"
#include "kit/http/http_error.h"
#include "tests/support/await.h"

#include <boost/json/parse.hpp>
#include <QCoroTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include <stdexcept>

namespace vl {
namespace {

// A service that answers from memory; each answer can be made to fail.
class FakeApi : public UserPreferenceApi {
public:
    UserPreferences stored;
    bool failLoad = false;
    bool failWrite = false;
    bool loseAnswer = false;       // store the write, then lose its answer
    QString slowKey;               // writes of this key wait a little before ending
    QString refusedKey;            // writes of this key are refused
    std::function<void()> onWrite; // another device's doing, once a write was handled
    // Both counters go up before a failure is thrown, so they count attempts and not successes.
    int loads = 0;
    int writes = 0;
    QCoro::Task<UserPreferences> getAll() override {
        ++loads;
        if (failLoad)
            throw std::runtime_error("load refused");
        UserPreferences answer = stored; // hand out a copy; the fake keeps its own
        co_return answer;
    }
    QCoro::Task<void> setKey(QString key, QString value) override {
        ++writes;
        // The wait comes before the refusal and the store, so a write of another key can finish
        // completely during these 20 ms.
        if (key == slowKey)
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        if (failWrite || key == refusedKey)
            throw std::runtime_error("write refused");
        stored.insert(key, value);
        // The exchange empties the hook before calling it, so it runs for one write only. It sees
        // the new value already stored, and runs before the answer is lost.
        if (onWrite)
            std::exchange(onWrite, nullptr)();
        // The value is stored by now, so the timeout leaves the caller unsure of the outcome,
        // whereas the refusal above is thrown with nothing stored.
        if (loseAnswer) {
            kit::http::HttpError lost(kit::http::ErrorKind::receiveTimeout, {}, std::nullopt,
                                      QStringLiteral("no answer in time"));
            throw lost;
        }
    }
};

class UserPreferenceControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        api = std::make_shared<FakeApi>();
        setUserPreferenceApi(api);
    }
    void TearDown() override { setUserPreferenceApi(nullptr); }
    kit::AsyncValue<UserPreferences> state() { return container.read(userPreferenceControllerProvider); }
    void setKey(const QString& key, const QString& value) {
        vl::test::await(container.notifier(userPreferenceControllerProvider).setKey(key, value));
    }

    std::shared_ptr<FakeApi> api;
    kit::ProviderContainer container;
};

TEST_F(UserPreferenceControllerTest, AddsAKeyAndKeepsTheOthers) {
    api->stored = {{QStringLiteral("favoritePages"), QStringLiteral("[1]")}};
    setKey(QStringLiteral("recentPages"), QStringLiteral("[2]"));
    const UserPreferences expected{{QStringLiteral("favoritePages"), QStringLiteral("[1]")},
                                   {QStringLiteral("recentPages"), QStringLiteral("[2]")}};
    EXPECT_EQ(state().value(), expected);
    EXPECT_EQ(api->stored, expected);
}

TEST_F(UserPreferenceControllerTest, FailedWriteShowsTheChangeThenRollsBack) {
    api->stored = {{QStringLiteral("favoritePages"), QStringLiteral("[1]")}};
    // Finishing the load first keeps its value out of seen, which then holds only what the write
    // publishes.
    vl::test::await(
        container.future(kit::Provider<kit::AsyncValue<UserPreferences>>(userPreferenceControllerProvider)));
    api->failWrite = true;
    std::vector<UserPreferences> seen;
    auto watch = container.watch(userPreferenceControllerProvider, [&](const kit::AsyncValue<UserPreferences>& v) {
        if (v.hasValue())
            seen.push_back(v.value());
    });
    setKey(QStringLiteral("favoritePages"), QStringLiteral("[1,2]")); // never throws
    // Two publications: the new value shown before the service has accepted it, then the old one
    // once the write is refused.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].value(QStringLiteral("favoritePages")), QStringLiteral("[1,2]"));
    EXPECT_EQ(seen[1].value(QStringLiteral("favoritePages")), QStringLiteral("[1]"));
}

// Writing from an empty map while loading, or after a failed load, would replace every stored
// preference on the service: the write waits for the load and is refused without one.
TEST_F(UserPreferenceControllerTest, WriteWaitsForTheFirstLoad) {
    api->stored = {{QStringLiteral("favoritePages"), QStringLiteral("[1]")}};
    (void)state(); // loading starts
    setKey(QStringLiteral("recentPages"), QStringLiteral("[2]"));
    EXPECT_EQ(state().value().value(QStringLiteral("favoritePages")), QStringLiteral("[1]"));
    EXPECT_EQ(api->stored.size(), 2);
}

TEST_F(UserPreferenceControllerTest, NoWriteAndErrorKeptAfterAFailedLoad) {
    api->failLoad = true;
    EXPECT_THROW(vl::test::await(container.future(
                     kit::Provider<kit::AsyncValue<UserPreferences>>(userPreferenceControllerProvider))),
                 std::runtime_error);
    // The refusal does not come out as an exception, since await would rethrow it and end the test
    // here.
    setKey(QStringLiteral("favoritePages"), QStringLiteral("[9]"));
    // Zero attempts means the service was not called at all, not merely that a write failed.
    EXPECT_EQ(api->writes, 0);
    EXPECT_TRUE(state().hasError());
    EXPECT_FALSE(state().hasValue());
}

TEST_F(UserPreferenceControllerTest, InvalidationLoadsAgain) {
    api->stored = {{QStringLiteral("a"), QStringLiteral("1")}};
    vl::test::await(
        container.future(kit::Provider<kit::AsyncValue<UserPreferences>>(userPreferenceControllerProvider)));
    api->stored = {{QStringLiteral("b"), QStringLiteral("2")}};
    container.invalidate(userPreferenceControllerProvider);
    const auto next = vl::test::await(
        container.future(kit::Provider<kit::AsyncValue<UserPreferences>>(userPreferenceControllerProvider)));
    // The second answer replaces the map instead of being merged into it, so a key that is gone
    // from the service also goes from the state.
    EXPECT_FALSE(next.contains(QStringLiteral("a")));
    EXPECT_EQ(api->loads, 2);
}

// A refused write takes back its own key only: another key's write that the service stored meanwhile stays.
TEST_F(UserPreferenceControllerTest, ARefusedWriteTakesBackOnlyItsOwnKey) {
    api->stored = {{QStringLiteral("favoritePages"), QStringLiteral("[1]")}};
    vl::test::await(
        container.future(kit::Provider<kit::AsyncValue<UserPreferences>>(userPreferenceControllerProvider)));
    api->slowKey = QStringLiteral("favoritePages");
    api->refusedKey = QStringLiteral("favoritePages");
    auto& controller = container.notifier(userPreferenceControllerProvider);
    // QCoro tasks start running when called, so this write is already under way when the other key
    // is written, although it is awaited only afterwards.
    auto slow = controller.setKey(QStringLiteral("favoritePages"), QStringLiteral("[1,2]"));
    setKey(QStringLiteral("recentPages"), QStringLiteral("[3]"));
    vl::test::await(std::move(slow));
    EXPECT_EQ(state().value().value(QStringLiteral("favoritePages")), QStringLiteral("[1]"));
    // Restoring a copy of the whole map from before the slow write would lose this entry.
    EXPECT_EQ(state().value().value(QStringLiteral("recentPages")), QStringLiteral("[3]"));
}

// A write whose answer was lost is read back: the value the service holds is adopted, another device's
// change with it; while it cannot be read, the change stays and the next write of the key reads first.
TEST_F(UserPreferenceControllerTest, ALostAnswerIsReadBackAndTheNextWriteBuiltOnWhatTheServiceHolds) {
    api->stored = {{QStringLiteral("favoritePages"), QStringLiteral("a")}};
    vl::test::await(
        container.future(kit::Provider<kit::AsyncValue<UserPreferences>>(userPreferenceControllerProvider)));
    auto& controller = container.notifier(userPreferenceControllerProvider);
    // Passes a function of the current value instead of a finished value, so the resulting text
    // shows which value the controller built on. The item pointer refers to a string literal and
    // so outlives the task.
    const auto append = [&controller](const char* item) {
        return controller.updateKey(QStringLiteral("favoritePages"),
                                    [item](const std::optional<QString>& v) { return v.value_or("") + item; });
    };
    api->loseAnswer = true;
    // Runs after "ab" is stored, so the service holds "abx" when the answer is lost. Reading back
    // gives "abx", which settles the doubt about the key.
    api->onWrite = [this] { api->stored[QStringLiteral("favoritePages")] += "x"; };
    vl::test::await(append("b"));
    EXPECT_EQ(state().value().value(QStringLiteral("favoritePages")), QStringLiteral("abx")) << "adopted";
    EXPECT_FALSE(controller.inDoubt(QStringLiteral("favoritePages")));

    // The hook was used up by the previous write and is set again. The service stores "abxc", then
    // loads begin to fail before the answer is lost, so the read-back fails too and the key stays
    // in doubt.
    api->onWrite = [this] { api->failLoad = true; };
    vl::test::await(append("c"));
    EXPECT_EQ(state().value().value(QStringLiteral("favoritePages")), QStringLiteral("abxc")) << "kept";
    EXPECT_TRUE(controller.inDoubt(QStringLiteral("favoritePages")));

    api->failLoad = false;
    api->loseAnswer = false;
    // Stands for a change made elsewhere while the key is in doubt. The next append must read
    // "abxcy" first and write "abxcyd"; building on the shown "abxc" would give "abxcd" and drop
    // the "y".
    api->stored[QStringLiteral("favoritePages")] = QStringLiteral("abxcy");
    vl::test::await(append("d"));
    EXPECT_EQ(api->stored.value(QStringLiteral("favoritePages")), QStringLiteral("abxcyd"));
    EXPECT_EQ(state().value().value(QStringLiteral("favoritePages")), QStringLiteral("abxcyd"));
}

TEST(UserPreferenceApiBody, Shapes) {
    auto parse = [](const char* text) { return userPreferencesFromBody(boost::json::parse(text)); };
    // A null data member does not hide preferences at the top level.
    EXPECT_EQ(parse(R"({"data":null,"preferences":{"a":"x"}})").value(QStringLiteral("a")), QStringLiteral("x"));
    // An object without preferences is a valid answer that holds none.
    EXPECT_TRUE(parse(R"({"data":{}})").isEmpty());
    // Numbers and booleans are turned into text, since the map holds only strings: 3 becomes "3"
    // and true becomes "true".
    const auto typed = parse(R"({"data":{"preferences":{"n":3,"b":true,"s":"t"}}})");
    EXPECT_EQ(typed.value(QStringLiteral("n")), QStringLiteral("3"));
    EXPECT_EQ(typed.value(QStringLiteral("b")), QStringLiteral("true"));
    // An array where an object belongs must throw, because returning an empty map would look the
    // same as a user with nothing stored.
    EXPECT_THROW(parse(R"({"data":[1]})"), std::exception);
    EXPECT_THROW(parse(R"({"preferences":[1]})"), std::exception);
}

} // namespace
} // namespace vl
