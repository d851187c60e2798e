/*
 * Runs the tool client against a local HTTP server and checks both the requests it sends and the
 * results or TorvelToolException it gives back. The first call that needs a session opens one, and
 * its id becomes part of the path of later tool calls. A 404 in a session kept from an earlier
 * call leads to one reopening, and a 401 to one token refresh, before the failure reaches the
 * caller. The fixture holds the token, language and refresh outcome that the client's callbacks
 * read, so a test steers a client by changing these between calls.
 */
#include "tests/app/api/messenger/api_test_support.h"

#include "app/api/torvel_tool_api.h"
#include "kit/http/http_error.h"

#include <boost/json/serialize.hpp>

using namespace vl;
using kit::http::ErrorKind;
using kit::http::HttpError;
using test::Answer;
using test::RecordedRequest;

namespace {

// GoogleTest builds a new fixture for each test, so routes, recorded requests and the refresh
// count start afresh. Clients made here hold callbacks that capture this and must not outlive it.
class TorvelToolApiTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
    // listening server. It must listen before make asks for its base URL.
    void SetUp() override { ASSERT_TRUE(server.listen()); }

    // The callbacks read the fixture's members when they are called, not when the client is built,
    // so a later change of token or language reaches an existing client.
    std::unique_ptr<TorvelToolApi> make(std::optional<QString> company = QStringLiteral("velmora-demo")) {
        return std::make_unique<TorvelToolApi>(
            company, [this] { return token; },
            [this]() -> QCoro::Task<bool> {
                // Counted before the outcome is chosen, so attempts that throw or give false count
                // as well.
                ++refreshes;
                // Checked first, so a failing refresh leaves the old token in place whatever
                // refreshGives says. The exception is thrown inside the coroutine and surfaces
                // when the client awaits the task.
                if (refreshFails)
                    throw std::runtime_error("refresh failed");
                if (refreshGives)
                    token = QStringLiteral("t2");
                co_return refreshGives;
            },
            [this] { return language; }, server.baseUrl());
    }

    // Successive session requests get the ids in the order given: with S1 and S2, the first
    // opening gets S1 and the next S2. The ids go into the JSON unescaped, so they must not
    // contain quotes or backslashes.
    void routeSessions(QList<QByteArray> ids) {
        QList<Answer> answers;
        for (const auto& id : ids)
            answers.append(Answer::json(200, R"({"id": ")" + id + R"(", "expiresAt": "2026-03-01T10:00:00Z"})"));
        server.route("POST", "/api/embed/session", answers);
    }

    // Matches the path without its query, which only target carries. The result is a copy and does
    // not grow with later requests.
    QList<RecordedRequest> requestsTo(const QByteArray& path) const {
        QList<RecordedRequest> out;
        for (const auto& r : server.requests())
            if (r.path == path)
                out.append(r);
        return out;
    }

    // A template because the calls under test yield different result types. Exceptions of another
    // type pass through and fail the test.
    template <class T>
    TorvelToolException failureOf(QCoro::Task<T> task) {
        try {
            test::await(std::move(task));
        } catch (const TorvelToolException& e) {
            return e;
        }
        // Recorded as a failure without stopping, so the caller still gets an exception to
        // inspect. Its network kind could match an expectation, but the test has already failed by
        // then.
        ADD_FAILURE() << "no TorvelToolException";
        return TorvelToolException(TorvelToolErrorKind::network);
    }

    test::TestHttpServer server;
    std::optional<QString> token = QStringLiteral("t1");
    std::optional<QString> language = QStringLiteral("en");
    bool refreshGives = true;
    bool refreshFails = false;
    int refreshes = 0;
};

// An error for a request that did get an answer. The error kind is the same for every status, so
// only the status and the decoded body can tell such cases apart.
HttpError answered(int status, QByteArray body) {
    kit::http::Response response;
    response.statusCode = status;
    response.data = kit::http::Response::decode(body, kit::http::ResponseType::json);
    return HttpError(ErrorKind::badResponse, {}, response, QStringLiteral("status"));
}

} // namespace

TEST_F(TorvelToolApiTest, OpensOneSessionAndReadsAnswersWithoutEnvelope) {
    routeSessions({"S1"});
    server.route("GET", "/api/sessions/S1/tools",
                 Answer::json(200, R"({"tools": [{"id": "attendance", "name": "Check-in", "mine": 1, "needsAck": true,
                                      "collects": ["location", 5]}, {"id": "b", "formFactor": "tablet"}]})"));
    auto api = make();
    const auto tools = test::await(api->listTools());
    ASSERT_EQ(tools.size(), 2);
    EXPECT_EQ(tools[0].name, "Check-in");
    EXPECT_FALSE(tools[0].mine); // only the value true counts
    EXPECT_TRUE(tools[0].needsAck);
    // The number 5 is kept as text and not dropped.
    EXPECT_EQ(tools[0].collects, (QStringList{"location", "5"}));
    EXPECT_EQ(tools[0].visibility, "me");
    EXPECT_EQ(tools[1].formFactor, "tablet");
    // A second call on the same client, so that the count below shows the session being reused:
    // two listings, one opening.
    test::await(api->listTools());

    const auto opens = requestsTo("/api/embed/session");
    ASSERT_EQ(opens.size(), 1);
    // Compared as text, so the order of the members matters, and so does the explicit null for
    // pageId.
    EXPECT_EQ(opens[0].body,
              R"({"pageId":null,"companyId":"velmora-demo","pieces":{"current":0,"limit":-1},"locale":"en"})");
    // This covers the session request as well as the listings.
    for (const auto& r : server.requests()) {
        EXPECT_EQ(r.header("Authorization"), QByteArray("Bearer t1"));
        EXPECT_EQ(r.header("X-UI-Locale"), QByteArray("en"));
        EXPECT_EQ(r.header("Accept-Language"), QByteArray("en"));
        EXPECT_FALSE(r.header("Cookie"));
    }
}

TEST_F(TorvelToolApiTest, WithoutTokenOrLanguageSendsNoBearerAndKorean) {
    token.reset();
    language.reset();
    routeSessions({"S1"});
    server.route("GET", "/api/sessions/S1/tools/a%2Fb/run",
                 Answer::json(200, R"({"id": "a/b", "actions": [{"id": "go"}]})"));
    auto api = make();
    const auto run = test::await(api->runTool("a/b", true));
    EXPECT_EQ(run.actions.at(0).location, "none");
    EXPECT_EQ(run.placeMode, "none");
    const auto& r = server.requests().back();
    // The second argument of runTool shows up as the dark theme in the query, and the slash in the
    // tool id stays escaped.
    EXPECT_EQ(r.target, "/api/sessions/S1/tools/a%2Fb/run?theme=dark");
    EXPECT_FALSE(r.header("Authorization"));
    EXPECT_EQ(r.header("X-UI-Locale"), QByteArray("ko"));
    EXPECT_EQ(r.header("Accept-Language"), QByteArray("ko"));
}

// Ids go into the path percent-encoded. A raw slash would add a segment and let "../ack" climb to
// another route, while a raw "?" or "#" would cut the path short.
TEST_F(TorvelToolApiTest, SessionAndToolIdsStayOneSegmentEach) {
    routeSessions({"s/1?x"});
    server.route("POST", "/api/sessions/s%2F1%3Fx/tools/..%2Fack/actions/a%23b", Answer::json(200, "{}"));
    auto api = make();
    test::await(api->press("../ack", "a#b", {}));
    EXPECT_EQ(server.requests().back().target, "/api/sessions/s%2F1%3Fx/tools/..%2Fack/actions/a%23b");
}

TEST_F(TorvelToolApiTest, SessionFailuresOfItsOwn) {
    // An absent company and an empty one are treated alike: each call fails before anything is
    // sent, which the empty request list below confirms.
    for (const auto& company : {std::optional<QString>(), std::optional<QString>(QString())}) {
        auto api = make(company);
        const auto e = failureOf(api->listTools());
        EXPECT_EQ(e.kind(), TorvelToolErrorKind::http);
        EXPECT_EQ(e.code(), "no_company");
        EXPECT_EQ(failureOf(api->ack("a")).code(), "no_company");
    }
    EXPECT_TRUE(server.requests().isEmpty());

    // Status 200 is not enough: the session id must be a string, so 42 counts as no session.
    server.route("POST", "/api/embed/session", Answer::json(200, R"({"id": 42})"));
    auto api = make();
    EXPECT_EQ(failureOf(api->listTools()).code(), "no_session");
}

TEST_F(TorvelToolApiTest, AForgottenSessionIsReopenedOnce) {
    routeSessions({"S1", "S2", "S3"});
    server.route("GET", "/api/sessions/S1/tools", Answer::json(200, R"({"tools": []})"));
    server.route("GET", "/api/sessions/S1/tools/t/run",
                 Answer::json(404, R"({"error": {"code": "session_not_found"}})"));
    server.route("GET", "/api/sessions/S2/tools/t/run", Answer::json(200, R"({"id": "t"})"));
    auto api = make();
    test::await(api->listTools());
    // S1 answers 404, so the client opens S2 and repeats the run there.
    EXPECT_EQ(test::await(api->runTool("t", false)).id, "t");
    EXPECT_EQ(api->sessionId(), "S2");

    // A 404 on the repeat, or on a session opened within the call, reaches the caller.
    server.route("GET", "/api/sessions/S2/tools/u/run", Answer::json(404, "{}"));
    server.route("GET", "/api/sessions/S3/tools/u/run", Answer::json(404, "{}"));
    const auto e = failureOf(api->runTool("u", false));
    EXPECT_EQ(e.kind(), TorvelToolErrorKind::http);
    EXPECT_EQ(e.status(), 404);
    // S1 for the listing, S2 for the first repeat and S3 for the second. The 404 from S3 is not
    // tried again, or a fourth session would have been asked for.
    EXPECT_EQ(requestsTo("/api/embed/session").size(), 3);

    routeSessions({"S4"});
    server.route("GET", "/api/sessions/S4/tools", Answer::json(404, "{}"));
    // A new client has no session yet, so S4 is opened within the call itself. Its 404 is final,
    // which makes four openings and not five.
    auto fresh = make();
    EXPECT_EQ(failureOf(fresh->listTools()).status(), 404);
    EXPECT_EQ(requestsTo("/api/embed/session").size(), 4);
}

TEST_F(TorvelToolApiTest, AnExpiredTokenIsRefreshedOnceAndTheRequestRepeatedWithTheNewOne) {
    routeSessions({"S1"});
    // Answers by the bearer token, so the run succeeds only if the repeat carries the refreshed t2
    // and not the token of the first attempt.
    server.route("GET", "/api/sessions/S1/tools/t/run", [](const RecordedRequest& r) {
        return r.header("Authorization") == QByteArray("Bearer t2")
                   ? Answer::json(200, R"({"id": "t"})")
                   : Answer::json(401, R"({"error": {"code": "expired"}})");
    });
    auto api = make();
    EXPECT_EQ(test::await(api->runTool("t", false)).id, "t");
    EXPECT_EQ(refreshes, 1);

    struct Case {
        const char* name;
        bool gives;
        bool fails;
    };
    // In all three cases the caller sees the 401, even when the refresh itself throws: its
    // runtime_error must not replace the service's answer.
    for (const Case c : {Case{"refresh gives false", false, false}, Case{"refresh fails", false, true},
                         Case{"still refused after refresh", true, false}}) {
        SCOPED_TRACE(c.name);
        // Put back because the successful refresh above left t2 in place.
        token = QStringLiteral("t1");
        refreshGives = c.gives;
        refreshFails = c.fails;
        server.route("GET", "/api/sessions/S1/tools/t/run", Answer::json(401, "{}"));
        const auto e = failureOf(api->runTool("t", false));
        EXPECT_EQ(e.kind(), TorvelToolErrorKind::http);
        EXPECT_EQ(e.status(), 401);
    }
}

TEST_F(TorvelToolApiTest, ClassifiesFailures) {
    struct Case {
        const char* name;
        HttpError error;
        TorvelToolErrorKind kind;
        std::optional<int> status;
        std::optional<QString> code;
        std::optional<QString> path;
    };
    // A 400 is a refusal only when its code is tool_refused inside an error object; the path comes
    // from the issue entry, and an entry that is not an object gives none. Of the gateway errors,
    // 503 counts as server but 502 as plain http. A connect time-out is a network failure, whereas
    // send and receive time-outs are timeouts.
    const Case cases[] = {
        {"refused", answered(400, R"({"error": {"code": "tool_refused", "issues": [{"path": "ack_required"}]}})"),
         TorvelToolErrorKind::refused, 400, QStringLiteral("tool_refused"), QStringLiteral("ack_required")},
        {"other 400", answered(400, R"({"error": {"code": "invalid_body", "issues": [1]}})"), TorvelToolErrorKind::http,
         400, QStringLiteral("invalid_body"), std::nullopt},
        {"error not an object", answered(400, R"({"error": "tool_refused"})"), TorvelToolErrorKind::http, 400,
         std::nullopt, std::nullopt},
        {"bad gateway", answered(502, "<html>"), TorvelToolErrorKind::http, 502, std::nullopt, std::nullopt},
        {"unavailable", answered(503, "{}"), TorvelToolErrorKind::server, 503, std::nullopt, std::nullopt},
        {"connect time-out", HttpError(ErrorKind::connectionTimeout, {}, std::nullopt, {}),
         TorvelToolErrorKind::network, std::nullopt, std::nullopt, std::nullopt},
        {"receive time-out", HttpError(ErrorKind::receiveTimeout, {}, std::nullopt, {}), TorvelToolErrorKind::timeout,
         std::nullopt, std::nullopt, std::nullopt},
        {"send time-out", HttpError(ErrorKind::sendTimeout, {}, std::nullopt, {}), TorvelToolErrorKind::timeout,
         std::nullopt, std::nullopt, std::nullopt},
        {"cancelled", HttpError(ErrorKind::cancel, {}, std::nullopt, {}), TorvelToolErrorKind::network, std::nullopt,
         std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto e = TorvelToolException::from(c.error);
        EXPECT_EQ(e.kind(), c.kind);
        EXPECT_EQ(e.status(), c.status);
        EXPECT_EQ(e.code(), c.code);
        EXPECT_EQ(e.path(), c.path);
        // None of the bodies above carries a message, so none may be made up.
        EXPECT_FALSE(e.message());
    }
    // The text gives kind, status and code, with null for an absent value. The path is left out,
    // though this case has one.
    EXPECT_EQ(TorvelToolException::from(cases[0].error).toString(),
              "TorvelToolException(TorvelToolErrorKind.refused, 400, tool_refused)");
    EXPECT_EQ(TorvelToolException(TorvelToolErrorKind::network).toString(),
              "TorvelToolException(TorvelToolErrorKind.network, null, null)");
}

TEST_F(TorvelToolApiTest, AnUnreachableServiceIsANetworkFailure) {
    // Port 1 on the loopback host normally has no listener, so the connection is refused at once.
    auto api = std::make_unique<TorvelToolApi>(
        QStringLiteral("c"), [] { return std::nullopt; }, []() -> QCoro::Task<bool> { co_return false; },
        [] { return std::nullopt; }, QStringLiteral("http://127.0.0.1:1"));
    EXPECT_EQ(failureOf(api->listTools()).kind(), TorvelToolErrorKind::network);
    // The probe turns the same failure into false, where listTools throws.
    EXPECT_FALSE(test::await(api->genBizToolsOn()));
}

TEST_F(TorvelToolApiTest, PressSendsJsonOrAMultipartFormWithThePhoto) {
    routeSessions({"S1"});
    server.route("POST", "/api/sessions/S1/tools/t/actions/go",
                 Answer::json(200, R"({"recordedAt": "2026-03-01T09:00:00Z", "place": "somewhere"})"));
    auto api = make();
    TorvelToolApi::PressOptions plain;
    plain.key = QStringLiteral("k1");
    plain.inputs = boost::json::object{{"note", "gate"}};
    const auto pressed = test::await(api->press("t", "go", plain));
    EXPECT_EQ(pressed.recordedAt, "2026-03-01T09:00:00Z");
    // A place that is not an object is replaced by one of kind none.
    EXPECT_EQ(boost::json::serialize(pressed.place), R"({"kind":"none"})");
    // Without a photo the body is plain JSON, and the absent position is left out, not sent as
    // null.
    EXPECT_EQ(server.requests().back().body, R"({"key":"k1","inputs":{"note":"gate"}})");

    // Only the multipart half needs Python to parse the form. The JSON checks stand before this
    // line because the skip leaves the test here.
    if (!test::havePython())
        GTEST_SKIP() << "python3 is not available";
    TorvelToolApi::PressOptions photo = plain;
    photo.fix = TorvelToolFix{37.5, 127.25, 8};
    // The length is given explicitly: four bytes, six characters with their spaces and two more
    // bytes make 12, the size expected of the photo part below.
    photo.photo = QByteArray("\xff\xd8\xff\xe0 jpeg \xff\xd9", 12);
    photo.timeout = std::chrono::seconds(25);
    test::await(api->press("t", "go", photo));
    const auto parts = test::parseMultipart(server.requests().back());
    ASSERT_TRUE(parts);
    const auto& list = parts->as_array();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].at("name"), "body");
    // The JSON travels as text in a form field and holds the same key and inputs as before, plus
    // the position. The accuracy is a floating-point number, so 8 is written as 8.0.
    EXPECT_EQ(list[0].at("value"),
              R"({"key":"k1","inputs":{"note":"gate"},"fix":{"lat":37.5,"lng":127.25,"accuracy":8.0}})");
    EXPECT_EQ(list[1].at("name"), "photo");
    EXPECT_EQ(list[1].at("filename"), "photo.jpg");
    EXPECT_EQ(list[1].at("content_type"), "image/jpeg");
    EXPECT_EQ(list[1].at("size").to_number<int>(), 12);
}

TEST_F(TorvelToolApiTest, ViewAndAckInsideTheSession) {
    routeSessions({"S1"});
    // The space in the view id is escaped, so "v 1" becomes "v%201" in the path.
    server.route("POST", "/api/sessions/S1/tools/t/views/v%201/query",
                 Answer::json(200, R"({"viewId": "v 1", "rows": [1, 2]})"));
    server.route("POST", "/api/sessions/S1/tools/t/ack", Answer::json(200, ""));
    auto api = make();
    const auto data = test::await(api->view("t", "v 1"));
    EXPECT_EQ(data.viewId, "v 1");
    // The result keeps the whole answer, including the viewId that is also read out on its own.
    EXPECT_EQ(boost::json::serialize(data.result), R"({"viewId":"v 1","rows":[1,2]})");
    // Without further arguments the query starts at offset 0.
    EXPECT_EQ(server.requests().back().body, R"({"offset":0})");
    test::await(api->ack("t"));
    // Acknowledging sends no body at all, not even an empty object, and accepts an empty answer.
    EXPECT_TRUE(server.requests().back().body.isEmpty());
}

// Anything but a successful answer with the value "on" gives false and not an exception: another
// value, an empty body, or "on" under status 500. No session is routed, so the probe has to work
// without one.
TEST_F(TorvelToolApiTest, HealthProbeIsOnOnlyForOn) {
    struct Case {
        Answer answer;
        bool on;
    };
    const Case cases[] = {
        {Answer::json(200, R"({"status": "ok", "genBizTools": "on"})"), true},
        {Answer::json(200, R"({"genBizTools": "off"})"), false},
        {Answer::json(200, ""), false},
        {Answer::json(500, R"({"genBizTools": "on"})"), false},
    };
    auto api = make();
    for (const auto& c : cases) {
        server.route("GET", "/api/health", c.answer);
        EXPECT_EQ(test::await(api->genBizToolsOn()), c.on);
    }
    // The fixture does have a token and a language here, so their absence shows that the probe
    // leaves them out on purpose.
    EXPECT_FALSE(server.requests().back().header("Authorization"));
    EXPECT_FALSE(server.requests().back().header("X-UI-Locale"));
}
