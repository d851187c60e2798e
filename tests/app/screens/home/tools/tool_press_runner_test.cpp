// A tool press from the page to the service and back: location, photo, the service's answers and what the
// page is told, against fake sources and a loopback tool service.
#include "app/api/torvel_tool_api.h"
#include "app/l10n/bind_text.h"
#include "app/l10n/localization_scope.h"
#include "app/screens/home/tools/tool_press_runner.h"
#include "kit/async/clock.h"
#include "tests/support/await.h"
#include "tests/support/http/test_http_server.h"
#include "velmora/services/geolocation.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

namespace vl {
namespace {

using test::Answer;

// Follows a press through ToolPressRunner, from the page's message to the posts it gets back. The
// fixture owns fake location and photo sources and collects service calls, view reloads and
// requests to ask again; a test sets the fakes, presses, then reads these. ToolPressAnswerTest
// keeps that fixture but sends presses through the real TorvelToolApi to a loopback server, so
// HTTP answers pass through the client's own error handling. Tests with a held photo sheet install
// a virtual clock before pressing. The device location source is checked separately, over a fake
// geolocation interface.
class FakeLocation : public ToolLocationSource {
public:
    std::optional<TorvelToolFix> next;
    // Independent of the fix: a test sets the reason itself, and an empty one stands for a missing
    // fix without a known cause.
    std::optional<LocationFailure> failure;
    bool throws = false;
    int calls = 0;
    QCoro::Task<std::optional<TorvelToolFix>> fix() override {
        ++calls;
        // Thrown inside the coroutine, so the exception is kept in the task and comes out where
        // the runner awaits it, not at the call.
        if (throws)
            throw std::runtime_error("position source broke");
        co_return next;
    }
    std::optional<LocationFailure> lastFailure() const override { return failure; }
};

class FakePhoto : public ToolPhotoSource {
public:
    PhotoChoice next;
    bool throws = false;
    qint64 holdMs = 0; // answer after this much virtual time
    // Not owned. It must be set whenever holdMs is above zero, because pick uses it without a
    // check.
    kit::Clock* clock = nullptr;
    // One entry for each time the sheet was opened, holding whether the photo was optional.
    QList<bool> asked;
    QCoro::Task<PhotoChoice> pick(bool optional) override {
        asked << optional;
        // Holding the answer keeps the sheet open, so a test can act while the press is still
        // waiting.
        if (holdMs > 0)
            co_await clock->delay(holdMs);
        if (throws)
            throw std::runtime_error("picker broke");
        co_return next;
    }
};

// The arguments of one service call exactly as the runner passed them, so tests can check what was
// sent and, by an empty list, that nothing was.
struct PressCall {
    QString actionId;
    QString key;
    boost::json::object inputs;
    std::optional<TorvelToolFix> fix;
    std::optional<QByteArray> photo;
    std::chrono::milliseconds timeout{};
};

// A tool with one action for each need. The words after an action's id are its location mode and
// its photo mode, so "where" requires a location and "maybe-snap" offers a photo. The place mode
// belongs to the whole run and can make an optional location required.
TorvelToolRun makeRun(QString placeMode = QStringLiteral("none")) {
    TorvelToolRun run;
    run.id = QStringLiteral("site");
    run.name = QStringLiteral("Site");
    run.placeMode = std::move(placeMode);
    run.actions = {{QStringLiteral("plain"), QStringLiteral("none"), QStringLiteral("none")},
                   {QStringLiteral("where"), QStringLiteral("required"), QStringLiteral("none")},
                   {QStringLiteral("maybe-where"), QStringLiteral("optional"), QStringLiteral("none")},
                   {QStringLiteral("snap"), QStringLiteral("none"), QStringLiteral("required")},
                   {QStringLiteral("maybe-snap"), QStringLiteral("none"), QStringLiteral("optional")}};
    return run;
}

// Builds the message directly, without the page parser, and leaves the inputs empty.
ToolFrameMessage pressOf(const char* action, const char* key = "key_0123456789abcdef") {
    return ToolFrameMessage{QString::fromLatin1(action), QString::fromLatin1(key), {}};
}

// Looking a field up with at() throws if it is missing, so a reply without the field fails the
// test instead of passing as empty text.
std::string typeOf(const boost::json::object& m) { return std::string(m.at("type").as_string()); }
QString textOf(const boost::json::object& m, const char* field) {
    return QString::fromUtf8(m.at(field).as_string().c_str());
}

class ToolPressRunnerTest : public ::testing::Test {
protected:
    // The locale is set before the texts are taken, because the tests compare English sentences.
    // Both sources are made anew for each test, so a fake set to throw does not affect the next
    // one.
    void SetUp() override {
        scope = std::make_unique<LocalizationScope>();
        scope->setLocale("en");
        texts = ToolPressTexts::of(currentLocalizations());
        location = std::make_shared<FakeLocation>();
        photo = std::make_shared<FakePhoto>();
    }

    // The runner shares the fake sources with the fixture, so changing a fake also affects a
    // runner that already exists. The callbacks hold the fixture's this pointer and must not run
    // after the test has ended.
    std::shared_ptr<ToolPressRunner> runner(TorvelToolRun run = makeRun()) {
        ToolPressRunner::Options options;
        options.run = std::move(run);
        options.press = [this](QString actionId, QString key, boost::json::object inputs,
                               std::optional<TorvelToolFix> fix, std::optional<QByteArray> bytes,
                               std::chrono::milliseconds timeout) -> QCoro::Task<TorvelToolPressed> {
            // Noted before any outcome is produced, so each call that reaches the service is
            // counted, however it ends.
            calls << PressCall{actionId, key, inputs, fix, bytes, timeout};
            if (pressError)
                std::rethrow_exception(pressError);
            co_return TorvelToolPressed{QStringLiteral("2026-12-14T10:00:00Z"), boost::json::object{{"kind", "none"}}};
        };
        options.location = location;
        options.photo = photo;
        options.texts = texts;
        options.askAgain = [this] { ++askAgain; };
        options.reloadViews = [this] { ++reloads; };
        return ToolPressRunner::create(std::move(options));
    }

    // Runs one press to its end and returns the posts in the order the page would get them. The
    // callback writes into a local list by reference, which works because the wait returns only
    // when handle has finished.
    QList<boost::json::object> press(const std::shared_ptr<ToolPressRunner>& r, ToolFrameMessage message) {
        QList<boost::json::object> posted;
        test::await(r->handle(std::move(message), [&](const boost::json::object& m) { posted << m; }));
        return posted;
    }

    // Held for the whole test, so the localization stays set up while runners are in use.
    std::unique_ptr<LocalizationScope> scope;
    ToolPressTexts texts;
    std::shared_ptr<FakeLocation> location;
    std::shared_ptr<FakePhoto> photo;
    QList<PressCall> calls;
    std::exception_ptr pressError;
    int askAgain = 0;
    int reloads = 0;
};

TEST_F(ToolPressRunnerTest, APlainPressIsRecordedAndTheViewsReload) {
    ToolFrameMessage message = pressOf("plain");
    // The fields are deliberately out of alphabetical order, so the serialized check below shows
    // that the runner keeps the page's order.
    message.inputs = {{QStringLiteral("b"), QStringLiteral("1")}, {QStringLiteral("a"), QStringLiteral("2")}};
    const auto posted = press(runner(), message);
    ASSERT_EQ(posted.size(), 2);
    EXPECT_EQ(typeOf(posted[0]), "status");
    EXPECT_EQ(textOf(posted[0], "message"), QStringLiteral("Recording…"));
    EXPECT_EQ(typeOf(posted[1]), "recorded");
    EXPECT_EQ(textOf(posted[1], "key"), QStringLiteral("key_0123456789abcdef"));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(boost::json::serialize(calls[0].inputs), R"({"b":"1","a":"2"})");
    EXPECT_FALSE(calls[0].fix);
    EXPECT_FALSE(calls[0].photo);
    // The fixture's runner sets no limit of its own, so this is the default in the options.
    EXPECT_EQ(calls[0].timeout, std::chrono::seconds(25));
    EXPECT_EQ(reloads, 1);
    // An action that needs neither location nor photo must not touch either source, which could
    // otherwise prompt the user for nothing.
    EXPECT_EQ(location->calls, 0);
    EXPECT_TRUE(photo->asked.isEmpty());

    // An action id that the run does not list ends at once: one failed post, with no status before
    // it.
    const auto unknown = press(runner(), pressOf("gone"));
    ASSERT_EQ(unknown.size(), 1);
    EXPECT_EQ(typeOf(unknown[0]), "failed");
    EXPECT_EQ(textOf(unknown[0], "message"), QStringLiteral("Couldn't find this button. Reopen the tool"));
}

TEST_F(ToolPressRunnerTest, LocationNeedsAndRefusals) {
    // A blocking place mode raises an optional location to required, but it does not create a need
    // by itself: an unknown mode stays at none even with "block".
    EXPECT_EQ(locationNeed("required", "none"), LocationNeed::required);
    EXPECT_EQ(locationNeed("optional", "block"), LocationNeed::required);
    EXPECT_EQ(locationNeed("optional", "none"), LocationNeed::optional);
    EXPECT_EQ(locationNeed("whatever", "block"), LocationNeed::none);

    struct Case {
        const char* action;
        const char* placeMode;
        std::optional<LocationFailure> failure;
        const char* expectedType;
        QString expectedText;
    };
    // None of these rows has a fix; the reason only picks the wording, and an empty reason leads
    // to the hint about Settings. The last two rows differ in the place mode alone: with "block"
    // the optional location refuses the press, with "none" it is recorded without one.
    const Case cases[] = {
        {"where", "none", LocationFailure::permission, "refused", QStringLiteral("Please allow location permission")},
        {"where", "none", LocationFailure::timeout, "refused",
         QStringLiteral("Could not get your location in time. Try again shortly.")},
        {"where", "none", std::nullopt, "refused", QStringLiteral("Turn on location in Settings")},
        {"maybe-where", "block", std::nullopt, "refused", QStringLiteral("Turn on location in Settings")},
        {"maybe-where", "none", std::nullopt, "recorded", {}},
    };
    for (const Case& c : cases) {
        calls.clear();
        // The fakes outlive each row, so the fix is cleared here to keep every row without one.
        location->next.reset();
        location->failure = c.failure;
        const auto posted = press(runner(makeRun(QString::fromLatin1(c.placeMode))), pressOf(c.action));
        // The first post is the location status and the last is the outcome. A recorded press may
        // post another status in between, so the count has only a lower bound.
        ASSERT_GE(posted.size(), 2) << c.action;
        EXPECT_EQ(textOf(posted[0], "message"), QStringLiteral("Checking your location…"));
        EXPECT_EQ(typeOf(posted.last()), c.expectedType) << c.action << " " << c.placeMode;
        if (std::string(c.expectedType) == "refused") {
            EXPECT_EQ(textOf(posted.last(), "reason"), QStringLiteral("location_required"));
            EXPECT_EQ(textOf(posted.last(), "message"), c.expectedText);
            // The refusal comes before the service is called, so nothing can have been recorded.
            EXPECT_TRUE(calls.isEmpty());
        } else {
            ASSERT_EQ(calls.size(), 1);
            EXPECT_FALSE(calls[0].fix); // an optional location goes on without one
        }
    }

    // With a fix available, the same coordinates and accuracy must reach the service unchanged.
    location->next = TorvelToolFix{35.5, 139.7, 12};
    calls.clear();
    press(runner(), pressOf("where"));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].fix, (TorvelToolFix{35.5, 139.7, 12}));
}

TEST_F(ToolPressRunnerTest, PhotoChoices) {
    struct Case {
        const char* action;
        PhotoChoiceKind kind;
        const char* expectedType;
        QString expectedText;
    };
    // Closing or skipping the sheet refuses a press that requires a photo, while an optional one
    // goes on without it. An unusable photo stops both: "snap" is refused and "maybe-snap" fails,
    // so a photo the user did choose is not silently dropped.
    const Case cases[] = {
        {"snap", PhotoChoiceKind::cancel, "refused", QStringLiteral("This button needs a photo to record")},
        {"snap", PhotoChoiceKind::skip, "refused", QStringLiteral("This button needs a photo to record")},
        {"snap", PhotoChoiceKind::unusable, "refused",
         QStringLiteral("This photo can't be sent. Choose another photo")},
        {"maybe-snap", PhotoChoiceKind::unusable, "failed",
         QStringLiteral("This photo can't be sent. Choose another photo")},
        {"maybe-snap", PhotoChoiceKind::cancel, "recorded", {}},
        {"snap", PhotoChoiceKind::picked, "recorded", {}},
    };
    for (const Case& c : cases) {
        calls.clear();
        photo->asked.clear();
        // Bytes come only with a picked photo, as the other choices have none to send.
        photo->next = PhotoChoice{c.kind, c.kind == PhotoChoiceKind::picked ? QByteArray("jpeg") : QByteArray()};
        const auto posted = press(runner(), pressOf(c.action));
        ASSERT_FALSE(posted.isEmpty());
        EXPECT_EQ(textOf(posted[0], "message"), QStringLiteral("Choose a photo"));
        // The sheet is opened exactly once per press and is told whether the photo is optional.
        EXPECT_EQ(photo->asked, QList<bool>{std::string(c.action) == "maybe-snap"});
        EXPECT_EQ(typeOf(posted.last()), c.expectedType) << c.action << " " << int(c.kind);
        if (std::string(c.expectedType) == "recorded") {
            ASSERT_EQ(calls.size(), 1);
            // An optional photo that was cancelled must arrive as no photo at all, not as an empty
            // one.
            EXPECT_EQ(calls[0].photo.has_value(), c.kind == PhotoChoiceKind::picked);
        } else {
            EXPECT_EQ(textOf(posted.last(), "message"), c.expectedText);
            if (std::string(c.expectedType) == "refused") {
                EXPECT_EQ(textOf(posted.last(), "reason"), QStringLiteral("photo_required"));
            }
            EXPECT_TRUE(calls.isEmpty());
        }
    }
}

TEST_F(ToolPressRunnerTest, FailingSourcesAnswerCouldNotSend) {
    location->throws = true;
    auto posted = press(runner(), pressOf("where"));
    // One status and one failure: an exception from a source ends the press with an answer, so the
    // page is not left waiting.
    ASSERT_EQ(posted.size(), 2);
    EXPECT_EQ(typeOf(posted[1]), "failed");
    EXPECT_EQ(textOf(posted[1], "message"), QStringLiteral("Couldn't send. Press again"));

    // The location source still throws at this point, but "snap" asks for no location, so the
    // failure must come from the picker.
    photo->throws = true;
    // Kept in a variable because its busy state is read after the press has ended.
    auto r = runner();
    posted = press(r, pressOf("snap"));
    ASSERT_EQ(posted.size(), 2);
    EXPECT_EQ(typeOf(posted[1]), "failed");
    EXPECT_EQ(textOf(posted[1], "message"), QStringLiteral("Couldn't send. Press again"));
    EXPECT_FALSE(r->photoBusy()); // the next press may choose a photo again
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(ToolPressRunnerTest, AnOpenPhotoSheetRepostsItsStatusAndBlocksASecondPhotoPress) {
    kit::VirtualClock clock;
    // Declared after the clock it installs, so it is undone first and the default never points at
    // a destroyed clock.
    kit::ScopedDefaultClock useClock(clock);
    photo->clock = &clock;
    // Fifty virtual seconds, long enough for two repeats of the status and short of a third.
    photo->holdMs = 50000;
    photo->next = PhotoChoice{PhotoChoiceKind::picked, QByteArray("jpeg")};
    auto r = runner();
    QList<std::pair<qint64, boost::json::object>> first;
    QList<boost::json::object> second;
    bool done = false;
    // Runner, message and callback are passed as parameters because a coroutine copies its
    // parameters into its own frame. Captures would live in the temporary lambda, which is gone by
    // the time the press resumes. The flag is a reference to a local that outlasts the task.
    auto task = [](std::shared_ptr<ToolPressRunner> r, ToolFrameMessage m, ToolPressRunner::Post post,
                   bool& done) -> QCoro::Task<void> {
        co_await r->handle(std::move(m), std::move(post));
        done = true;
    }(
                                   r, pressOf("snap"),
                                   [&](const boost::json::object& m) {
                                       first.append({clock.monotonicMs(), m});
                                   },
                                   done);
    // The task runs at once up to its first real wait, so the sheet is already open here without
    // any turn of the event loop.
    ASSERT_TRUE(r->photoBusy());
    // The second press has its own action and key and finishes while the clock stands still, so it
    // is turned away rather than queued behind the open sheet.
    test::await(
        r->handle(pressOf("maybe-snap", "other_0123456789abc"), [&](const boost::json::object& m) { second << m; }));
    ASSERT_EQ(second.size(), 1);
    EXPECT_EQ(textOf(second[0], "message"), QStringLiteral("You're already choosing a photo for another button"));
    // Five steps of 10000 ms reach 50000, the moment the picker answers.
    for (int i = 0; i < 5; ++i)
        clock.advance(10000);
    // The virtual clock has already moved; this turns the real event loop until the press has run
    // to its end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
    QList<qint64> statusTimes;
    for (const auto& [at, m] : first)
        if (typeOf(m) == "status" && textOf(m, "message") == QStringLiteral("Choose a photo"))
            statusTimes << at;
    // The status repeats every 20 seconds while the sheet is open. The next would come at 60000,
    // but the picker answers at 50000.
    EXPECT_EQ(statusTimes, (QList<qint64>{0, 20000, 40000}));
    EXPECT_EQ(typeOf(first.last().second), "recorded");
    // The repeating status must leave no timer behind once the sheet has closed.
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(ToolPressRunnerTest, ADisposedRunnerPostsNothing) {
    kit::VirtualClock clock;
    kit::ScopedDefaultClock useClock(clock);
    photo->clock = &clock;
    photo->holdMs = 1000;
    photo->next = PhotoChoice{PhotoChoiceKind::picked, QByteArray("jpeg")};
    auto r = runner();
    QList<boost::json::object> posted;
    bool done = false;
    auto task = [](std::shared_ptr<ToolPressRunner> r, ToolFrameMessage m, ToolPressRunner::Post post,
                   bool& done) -> QCoro::Task<void> {
        co_await r->handle(std::move(m), std::move(post));
        done = true;
    }(
                                   r, pressOf("snap"), [&](const boost::json::object& m) { posted << m; }, done);
    // Posts made before the dispose are legitimate, so they are counted here and only later ones
    // would fail the test.
    const qsizetype before = posted.size();
    r->dispose();
    r.reset(); // the press keeps its runner alive
    // Ends the hold, so the picked photo comes back to a runner that is already disposed.
    clock.advance(1000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
    EXPECT_EQ(posted.size(), before);
    EXPECT_EQ(calls.size(), 1); // the service call still completes
    // The press is recorded, yet a disposed runner does not call back to reload views that may be
    // gone.
    EXPECT_EQ(reloads, 0);
}

// The answer table, with the real tool client against a loopback tool service.
class ToolPressAnswerTest : public ToolPressRunnerTest {
protected:
    // The base set-up comes first because the runners need its sources and texts. The server must
    // be listening before its address goes to the client. The id in the session answer, S1, is the
    // one in the action paths the tests route.
    void SetUp() override {
        ToolPressRunnerTest::SetUp();
        ASSERT_TRUE(server.listen());
        api = std::make_shared<TorvelToolApi>(
            QStringLiteral("velmora-demo"), [] { return std::optional<QString>(QStringLiteral("t1")); },
            []() -> QCoro::Task<bool> { co_return false; }, [] { return std::optional<QString>(QStringLiteral("en")); },
            server.baseUrl());
        server.route("POST", "/api/embed/session",
                     Answer::json(200, R"({"id": "S1", "expiresAt": "2030-01-01T00:00:00Z"})"));
    }

    // Like runner(), but the press goes out over HTTP through the real client, and the limit can
    // be shortened so that a missing answer does not hold up the tests.
    std::shared_ptr<ToolPressRunner> serviceRunner(std::chrono::milliseconds timeout = std::chrono::seconds(25)) {
        ToolPressRunner::Options options;
        options.run = makeRun();
        // Takes its own copy of the shared pointer, so a test that puts another client in api
        // affects only runners made afterwards.
        options.press = [api = api](QString actionId, QString key, boost::json::object inputs,
                                    std::optional<TorvelToolFix> fix, std::optional<QByteArray> bytes,
                                    std::chrono::milliseconds timeout) -> QCoro::Task<TorvelToolPressed> {
            TorvelToolApi::PressOptions o{key, inputs, fix, bytes, timeout};
            auto sending = api->press(QStringLiteral("site"), actionId, std::move(o));
            TorvelToolPressed pressed = co_await std::move(sending);
            co_return pressed;
        };
        options.location = location;
        options.photo = photo;
        options.texts = texts;
        options.askAgain = [this] { ++askAgain; };
        options.reloadViews = [this] { ++reloads; };
        options.pressTimeout = timeout;
        return ToolPressRunner::create(std::move(options));
    }

    test::TestHttpServer server;
    std::shared_ptr<TorvelToolApi> api;
};

// A press of the same button after one whose answer was lost goes with that press's key, which the service
// records once; the press after an answered one has its own key again.
TEST_F(ToolPressAnswerTest, APressAfterALostAnswerReusesItsKey) {
    // Keys in the order the service received them, which may differ from the keys the page sent.
    QList<QByteArray> keys;
    bool cut = true;
    server.route("POST", "/api/sessions/S1/tools/site/actions/plain", [&](const test::RecordedRequest& request) {
        keys.append(QByteArray::fromStdString(
            std::string(boost::json::parse(request.body.toStdString()).as_object().at("key").as_string())));
        // Reads the flag and clears it in one step, so only the first request is cut off and the
        // later ones are answered.
        if (std::exchange(cut, false))
            return Answer{.closeWithoutAnswer = true};
        return Answer::json(200, R"({"recordedAt": "2026-03-04T09:00:00Z", "place": {"kind": "none"}})");
    });
    // One runner and one client serve all three presses, so what is kept of the lost press is
    // still there for the second.
    const auto runner = serviceRunner();
    EXPECT_EQ(typeOf(press(runner, pressOf("plain", "first_key_0123456789")).last()), "failed");
    EXPECT_EQ(typeOf(press(runner, pressOf("plain", "second_key_012345678")).last()), "recorded");
    EXPECT_EQ(typeOf(press(runner, pressOf("plain", "third_key_0123456789")).last()), "recorded");
    // The second press is sent with the first key in place of its own, so a service that had
    // already recorded the lost press can recognise it. Its answer settles the matter, and the
    // third press goes out with its own key.
    EXPECT_EQ(keys, (QList<QByteArray>{"first_key_0123456789", "first_key_0123456789", "third_key_0123456789"}));
}

TEST_F(ToolPressAnswerTest, EveryServiceAnswerHasItsReply) {
    struct Case {
        const char* name;
        Answer answer;
        const char* type;
        QString reason;
        QString text;
        int reloads;
        int askAgain;
    };
    auto hanging = Answer::json(200, "{}");
    // This answer never comes, so the client's time limit ends the press; the closing one below
    // ends it by dropping the connection.
    hanging.hang = true;
    auto closing = Answer::json(200, "{}");
    closing.closeWithoutAnswer = true;
    // Views reload after a recorded press and also where the outcome is doubtful: a 502, a timeout
    // or a dropped connection. Refusals, the 500 and the 404 leave them alone. The service's
    // message is shown for refusals, the 502 and the 404, with a general text if it is missing,
    // but the 500's "boom" is replaced by a fixed sentence. Only the reason ack_required asks the
    // user again.
    const Case cases[] = {
        {"recorded",
         Answer::json(200, R"({"recordedAt": "2026-12-14T09:00:00Z", "place": {"kind": "fix"}})"),
         "recorded",
         {},
         {},
         1,
         0},
        {"refused with a reason", Answer::json(400, R"({"error": {"code": "tool_refused", "message": "Not today.",
           "issues": [{"path": "outside_hours"}]}})"),
         "refused", QStringLiteral("outside_hours"), QStringLiteral("Not today."), 0, 0},
        {"refused without message", Answer::json(400, R"({"error": {"code": "tool_refused"}})"), "refused", QString(),
         QStringLiteral("Couldn't send. Press again"), 0, 0},
        {"ack required", Answer::json(400, R"({"error": {"code": "tool_refused", "message": "Acknowledge first.",
           "issues": [{"path": "ack_required"}]}})"),
         "refused", QStringLiteral("ack_required"), QStringLiteral("Acknowledge first."), 0, 1},
        {"502 with message",
         Answer::json(502, R"({"error": {"code": "upstream", "message": "Sheet is busy."}})"),
         "failed",
         {},
         QStringLiteral("Sheet is busy."),
         1,
         0},
        {"502 without message",
         Answer::json(502, R"({})"),
         "failed",
         {},
         QStringLiteral("Couldn't send. Press again"),
         1,
         0},
        {"server error",
         Answer::json(500, R"({"error": {"message": "boom"}})"),
         "failed",
         {},
         QStringLiteral("Please press again in a moment"),
         0,
         0},
        {"http error",
         Answer::json(404, R"({"error": {"code": "action_not_found", "message": "No such button."}})"),
         "failed",
         {},
         QStringLiteral("No such button."),
         0,
         0},
        {"timeout",
         hanging,
         "failed",
         {},
         QStringLiteral("Not sure whether it was recorded. Check the records before pressing again"),
         1,
         0},
        // Closed once the press was sent: it may have been recorded.
        {"connection closed",
         closing,
         "failed",
         {},
         QStringLiteral("Not sure whether it was recorded. Check the records before pressing again"),
         1,
         0},
    };
    for (const Case& c : cases) {
        server.route("POST", "/api/sessions/S1/tools/site/actions/plain", c.answer);
        // The counters belong to the fixture and would otherwise add up from row to row.
        reloads = 0;
        askAgain = 0;
        // A new runner for each row keeps the state of one press out of the next. The 800 ms limit
        // is spent in full only by the hanging row.
        const auto posted = press(serviceRunner(std::chrono::milliseconds(800)), pressOf("plain"));
        ASSERT_EQ(posted.size(), 2) << c.name;
        EXPECT_EQ(typeOf(posted[1]), c.type) << c.name;
        if (std::string(c.type) == "refused") {
            EXPECT_EQ(textOf(posted[1], "reason"), c.reason) << c.name;
        }
        // An empty text means the row does not check the message, as with the recorded reply,
        // which has none.
        if (!c.text.isEmpty()) {
            EXPECT_EQ(textOf(posted[1], "message"), c.text) << c.name;
        }
        EXPECT_EQ(reloads, c.reloads) << c.name;
        EXPECT_EQ(askAgain, c.askAgain) << c.name;
    }
}

TEST_F(ToolPressAnswerTest, APhotoGoesAsMultipartAndAFixAsJson) {
    // Neither answer names a place, so this also covers what the page is told when the service
    // leaves it out.
    server.route("POST", "/api/sessions/S1/tools/site/actions/snap",
                 Answer::json(200, R"({"recordedAt": "2026-12-14T09:00:00Z"})"));
    server.route("POST", "/api/sessions/S1/tools/site/actions/where",
                 Answer::json(200, R"({"recordedAt": "2026-12-14T09:00:00Z"})"));
    // The length is given explicitly: two marker bytes, ten letters and signs, and two more marker
    // bytes make 14.
    photo->next = PhotoChoice{PhotoChoiceKind::picked, QByteArray("\xFF\xD8jpeg-bytes\xFF\xD9", 14)};
    auto posted = press(serviceRunner(), pressOf("snap"));
    EXPECT_EQ(typeOf(posted.last()), "recorded");
    EXPECT_EQ(textOf(posted.last(), "recordedAt"), QStringLiteral("2026-12-14T09:00:00Z"));
    // The missing place is filled in as kind none, so the page finds a place in the reply either
    // way.
    EXPECT_EQ(boost::json::serialize(posted.last().at("place")), R"({"kind":"none"})");
    // Read before the next press, which adds a request of its own to the end of the list.
    const test::RecordedRequest& multipart = server.requests().last();
    EXPECT_TRUE(multipart.header("content-type").value_or("").startsWith("multipart/form-data"));
    EXPECT_TRUE(multipart.body.contains("filename=\"photo.jpg\""));
    // The key and inputs travel as one JSON text inside the form, next to the file.
    EXPECT_TRUE(multipart.body.contains(R"({"key":"key_0123456789abcdef","inputs":{}})"));

    location->next = TorvelToolFix{1.5, 2.5, 3};
    posted = press(serviceRunner(), pressOf("where"));
    EXPECT_EQ(typeOf(posted.last()), "recorded");
    // Compared as parsed values, so the order in which the client writes the fields does not
    // matter.
    EXPECT_EQ(
        boost::json::parse(std::string_view(server.requests().last().body.constData(),
                                            std::size_t(server.requests().last().body.size()))),
        boost::json::parse(R"({"key":"key_0123456789abcdef","inputs":{},"fix":{"lat":1.5,"lng":2.5,"accuracy":3.0}})"));
}

// A tool service behind a slow uplink: request bodies come in at a steady `bytesPerSecond`, and each request is
// answered once all of it is in (a session, then a recorded press).
class SlowUplinkService : public QTcpServer {
public:
    // The rate applies to the service as a whole, because all connections draw on one count of
    // bytes taken. Accepting a connection only registers an empty buffer for it; the timer does
    // the reading.
    explicit SlowUplinkService(qint64 bytesPerSecond) : rate_(bytesPerSecond) {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                // Small buffers on this side, so the pace is the reading below.
                socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
                // Without a limit Qt would pull everything the system holds into its own memory,
                // and the sender would never feel the slow pace.
                socket->setReadBufferSize(64 * 1024);
                // The server stays the owner of the socket; the table only refers to it.
                buffers_.insert(socket, {});
            }
        });
        // Read against the clock rather than per tick, so a late tick does not slow the pace.
        connect(&tick_, &QTimer::timeout, this, [this] {
            for (auto it = buffers_.begin(); it != buffers_.end(); ++it)
                take(it.key(), it.value());
        });
        clock_.start();
        tick_.start(10);
    }
    QList<QByteArray> paths;

private:
    // Reads what the pace allows from one connection and answers once a complete request has
    // gathered in its buffer. Until then it returns and leaves the bytes for a later tick.
    void take(QTcpSocket* socket, QByteArray& in) {
        // What the pace allows by now, less what was already read. At 1048576 bytes per second,
        // 500 ms allow 524288 in total; with 500000 taken, 24288 may be read in this call.
        const qint64 allowed = clock_.elapsed() * rate_ / 1000 - taken_;
        if (allowed > 0) {
            const QByteArray got = socket->read(allowed);
            taken_ += got.size();
            in += got;
        }
        // The blank line ends the headers; before it has arrived, the length of the body is not
        // known.
        const qsizetype headEnd = in.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        const QByteArray head = in.left(headEnd);
        qsizetype length = 0;
        // Splitting at the line feed leaves a carriage return on each line, which trimming
        // removes. The 15 is the length of the header name with its colon. A request without this
        // header counts as having no body.
        for (const QByteArray& line : head.split('\n'))
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        // The 4 is the blank line between headers and body. Answering only after the last body
        // byte is what makes the client wait for the whole upload.
        if (in.size() < headEnd + 4 + length)
            return;
        // The second word of the request line, as in "POST /path HTTP/1.1".
        const QByteArray path = head.split(' ').value(1);
        paths << path;
        // Bytes beyond this request stay, so the next one on a connection that is kept open starts
        // at the front of the buffer.
        in.remove(0, headEnd + 4 + length);
        // A session request gets the id that later paths are built from; whatever else arrives is
        // answered as a recorded press.
        const QByteArray body =
            path.endsWith("/session") ? R"({"id": "S1"})" : R"({"recordedAt": "2026-12-14T09:00:00Z"})";
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }

    qint64 rate_;
    // Bytes read so far over all connections, measured against the time since the service was
    // created.
    qint64 taken_ = 0;
    QElapsedTimer clock_;
    QTimer tick_;
    // For each connection, the bytes received but not yet answered.
    QHash<QTcpSocket*, QByteArray> buffers_;
};

// The press limit bounds silence, not the whole upload. A photo that takes longer than the limit to go up a slow
// but steady uplink is recorded, even though the system takes most of it at once and reports it sent long before
// it has left: the wait for the answer allows for that.
TEST_F(ToolPressAnswerTest, ASlowButSteadyPhotoUploadIsRecorded) {
    SlowUplinkService slow(1024 * 1024);
    ASSERT_TRUE(slow.listen(QHostAddress::LocalHost, 0));
    // Put in place before serviceRunner copies the pointer, so this press goes to the slow service
    // and not to the fixture's server.
    api = std::make_shared<TorvelToolApi>(
        QStringLiteral("velmora-demo"), [] { return std::optional<QString>(QStringLiteral("t1")); },
        []() -> QCoro::Task<bool> { co_return false; }, [] { return std::optional<QString>(QStringLiteral("en")); },
        QStringLiteral("http://127.0.0.1:%1").arg(slow.serverPort()));
    // Some four seconds at that pace, against a limit of three: a limit well above the stalls of a busy machine.
    photo->next = PhotoChoice{PhotoChoiceKind::picked, QByteArray(4 * 1024 * 1024, 'j')};
    QElapsedTimer clock;
    clock.start();
    const auto posted = press(serviceRunner(std::chrono::seconds(3)), pressOf("snap"));
    ASSERT_FALSE(posted.isEmpty());
    // The message is read only if the check fails. A recorded reply has no such field, and looking
    // it up would throw.
    EXPECT_EQ(typeOf(posted.last()), "recorded") << textOf(posted.last(), "message").toStdString();
    // One session and one press; a photo sent again after a time-out would add another path.
    EXPECT_EQ(slow.paths.size(), 2);
    EXPECT_GT(clock.elapsed(), 3000) << "the upload must outlast the limit for this to test anything";
}

// The device source over the geolocation plug-in's interface, with a fake position source.
class FakeGeolocation : public services::Geolocation {
public:
    bool enabled = true;
    services::LocationPermission permission = services::LocationPermission::WhileInUse;
    // What the user answers when asked. It does not change the permission above, so a later check
    // still reports the old state.
    services::LocationPermission afterRequest = services::LocationPermission::Denied;
    std::optional<services::GeolocationError::Kind> error;
    int requests = 0;
    std::chrono::milliseconds askedLimit{};
    QCoro::Task<bool> isLocationServiceEnabled() override { co_return enabled; }
    QCoro::Task<services::LocationPermission> checkPermission() override { co_return permission; }
    QCoro::Task<services::LocationPermission> requestPermission() override {
        ++requests;
        co_return afterRequest;
    }
    QCoro::Task<services::GeoPosition> currentPosition(std::chrono::milliseconds timeout) override {
        // Noted before a possible throw, so the limit is visible whether or not a position
        // follows.
        askedLimit = timeout;
        if (error)
            throw services::GeolocationError(*error, "no fix");
        co_return services::GeoPosition{35.68, 139.76, 8.5, {}};
    }
};

TEST(DeviceLocationSourceTest, FixesAndWhyThereIsNone) {
    FakeGeolocation geo;
    // The source fetches the interface through a function that points at a local object, so that
    // object is declared first and outlives it.
    DeviceLocationSource source(std::chrono::seconds(15), [&] { return &geo; });
    auto fix = test::await(source.fix());
    ASSERT_TRUE(fix);
    EXPECT_EQ(*fix, (TorvelToolFix{35.68, 139.76, 8.5}));
    // The limit given to the source is passed on to the position request as it is.
    EXPECT_EQ(geo.askedLimit, std::chrono::seconds(15));

    struct Case {
        bool enabled;
        services::LocationPermission permission;
        services::LocationPermission afterRequest;
        std::optional<services::GeolocationError::Kind> error;
        std::optional<LocationFailure> failure;
        int requests;
    };
    using P = services::LocationPermission;
    using K = services::GeolocationError::Kind;
    // With the service switched off there is no prompt and no reason, which the runner words as a
    // hint about Settings. A plain denial asks once. A permanent denial does not ask, even though
    // this row's answer would have granted it. Of the two position errors, only the timeout is
    // reported as a reason.
    const Case cases[] = {
        {false, P::WhileInUse, P::WhileInUse, std::nullopt, std::nullopt, 0},
        {true, P::Denied, P::Denied, std::nullopt, LocationFailure::permission, 1},
        {true, P::Denied, P::DeniedForever, std::nullopt, LocationFailure::permission, 1},
        {true, P::DeniedForever, P::WhileInUse, std::nullopt, LocationFailure::permission, 0},
        {true, P::WhileInUse, P::WhileInUse, K::Timeout, LocationFailure::timeout, 0},
        {true, P::Always, P::Always, K::Failed, std::nullopt, 0},
    };
    // One source serves all rows, so a reason must not survive into the next attempt: the row with
    // the general error follows the timeout and still expects none.
    for (const Case& c : cases) {
        geo.enabled = c.enabled;
        geo.permission = c.permission;
        geo.afterRequest = c.afterRequest;
        geo.error = c.error;
        geo.requests = 0;
        EXPECT_FALSE(test::await(source.fix()));
        EXPECT_EQ(source.lastFailure(), c.failure);
        EXPECT_EQ(geo.requests, c.requests);
    }
    // A granted request goes on to the fix.
    geo.permission = P::Denied;
    // The last row left the service enabled, so only the permission stands in the way: it starts
    // denied, the request grants it, and the same call goes on to deliver a position.
    geo.afterRequest = P::WhileInUse;
    geo.error.reset();
    EXPECT_TRUE(test::await(source.fix()));
    EXPECT_FALSE(source.lastFailure());
    EXPECT_FALSE(openIosAppSettings(false));
}

} // namespace
} // namespace vl
