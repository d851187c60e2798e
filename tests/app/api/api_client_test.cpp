/*
 * Drives the app's service and messenger clients through real HTTP requests to a loopback server,
 * then checks both what the caller gets and what the server recorded. The fixture sets up the
 * global state they work with: base URLs, secure store, cookie jar, access token and expiry
 * callback. Many tests script a refusal and a refresh answer, then look at the repeat, the token
 * left behind, the reason given to the expiry callback and the number of refreshes. Loops over
 * refresh cases put the token back on each pass, since it outlives the pass. The PlatformAuth
 * tests at the end work without the fixture, on a temporary home folder.
 */
#include "tests/app/api/memory_cookie_storage.h"
#include <gtest/gtest.h>

#include <QHash>
#include <QLocale>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "app/api/api_client.h"
#include "app/api/error_messages.h"
#include "app/api/write_outcome.h"
#include "app/api/platform_auth.h"
#include "app/api/rows_answer.h"
#include "app/config/app_config.h"
#include "app/api/app_update_signals.h"
#include "app/config/platform_services.h"
#include "app/storage/token_storage.h"
#include "tests/app/api/fake_secure_storage.h"
#include "tests/support/await.h"
#include "tests/support/http/test_http_server.h"

using namespace vl;
using kit::http::HttpError;
using kit::http::RequestOptions;
using kit::http::Response;
using test::Answer;
using test::RecordedRequest;

namespace {

QByteArray header(const RecordedRequest& r, const char* name) { return r.header(name).value_or("<none>"); }

// What a request fails with; nothing when it succeeds.
std::exception_ptr failurePtr(QCoro::Task<Response> task) {
    try {
        test::await(std::move(task));
    } catch (...) {
        // Kept as an exception_ptr rather than an HttpError, since errorMessage, writeOutcomeOf
        // and mayHaveBeenDone are handed the failure in that form.
        return std::current_exception();
    }
    return nullptr;
}

// Gives each test new clients, an in-memory cookie jar, a fake secure store and the access token
// "old". Every base URL points at the same server, so service, messenger and refresh requests end
// up in one recorded list, in the order they arrived.
class ApiClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        // The server has to listen first, because its base URL contains the port it was given.
        seam.emplace(BaseUrls{server.baseUrl(), server.baseUrl(), server.baseUrl(), server.baseUrl()});
        resetApiClientsForTesting();
        appGlobals().readPackageVersion = []() -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("3.4.5+9");
        };
        // Short limits, so that the refresh that is never answered in RefreshOutcomes times out
        // within the test.
        setRefreshTimeoutsForTesting(std::chrono::seconds(5), std::chrono::milliseconds(300));
        PlatformServices::setSecureStorage(&store);
        // The jar goes in before the clients are made: createApiClient throws std::logic_error
        // without one, as a PlatformAuth test below checks.
        setCookieJarForTesting(std::make_unique<PersistentCookieJar>(cookies));
        initApiClients();
        // Routes made by routeNeedingNewToken refuse "old" and accept "new", the token the refresh
        // answers hand out. A first request therefore meets a 401 and its repeat a 200.
        TokenStorage::instance().setAccessToken(QStringLiteral("old"));
        appUpdateRequired().set(false);
        appUpdateDownloadUrl().set(std::nullopt);
        // With a Japanese locale the app's own Accept-Language is "ja", which can be told apart
        // from a value that came from elsewhere.
        QLocale::setDefault(QLocale(QStringLiteral("ja_JP")));
        // Records the reason and leaves the tokens alone. A test that needs them gone after an
        // expiry installs its own callback.
        appGlobals().sessionExpiredCallback = [this](std::optional<QString> reason) -> QCoro::Task<void> {
            expiries.append(reason.value_or("<none>"));
            co_return;
        };
    }
    void TearDown() override {
        // The clients go before the jar they were set up with.
        resetApiClientsForTesting();
        setCookieJarForTesting(nullptr);
        // The store is a member of this fixture, so the global pointer to it must be cleared
        // before the fixture is destroyed.
        PlatformServices::setSecureStorage(nullptr);
        TokenStorage::instance().setAccessToken(std::nullopt);
        QLocale::setDefault(QLocale::c());
    }

    // Answers 200 to the bearer "new", 401 to anything else.
    void routeNeedingNewToken(const QByteArray& method, const QByteArray& path) {
        server.route(method, path, [](const RecordedRequest& r) {
            return r.header("Authorization") == QByteArray("Bearer new") ? Answer::json(200, R"({"ok":true})")
                                                                         : Answer::json(401, R"({"first":true})");
        });
    }
    void routeRefresh(Answer answer) { server.route("POST", "/api/auth/refresh", std::move(answer)); }
    // Counts by path alone, whatever the method, since the server's record was last cleared. A
    // refused request and its repeat count as two.
    int count(const QByteArray& path) const {
        int n = 0;
        for (const auto& r : server.requests())
            n += r.path == path ? 1 : 0;
        return n;
    }

    // A coroutine, so the path is taken by value and stays valid after the caller's string is
    // gone. The client is only referenced and must outlive the task.
    static QCoro::Task<Response> get(kit::http::HttpClient& client, QString path) {
        RequestOptions options;
        options.path = path;
        co_return co_await client.request(options);
    }
    // Returns the HttpError the request fails with; an exception of another type passes through to
    // the test. If the request succeeds there is no error to return, so the failure is recorded
    // and a throw leaves the test.
    static HttpError failureOf(kit::http::HttpClient& client, const QString& path) {
        try {
            test::await(get(client, path));
        } catch (const HttpError& e) {
            return e;
        }
        ADD_FAILURE() << "expected " << path.toStdString() << " to fail";
        throw std::runtime_error("no failure");
    }

    test::TestHttpServer server;
    // Optional because the base URLs are not known until SetUp has the server listening.
    std::optional<ScopedBaseUrlsForTesting> seam;
    test::FakeSecureStorage store;
    // Shared with the jar, so a test can plant entries before the jar reads them or look at what
    // the jar stored.
    std::shared_ptr<test::MemoryCookieStorage> cookies = std::make_shared<test::MemoryCookieStorage>();
    QStringList expiries;
};

TEST_F(ApiClientTest, HeadersOnTheWireForOwnAndForeignHosts) {
    server.route("GET", "/api/me", Answer::json(200, "{}"));
    test::await(get(apiClient(), "/api/me"));
    server.route("GET", "/api/channels", Answer::json(200, "{}"));
    test::await(get(messengerClient(), "/api/channels"));
    // The same server under another host name: no header of ours may reach it.
    const QString foreign = QStringLiteral("http://localhost:%1/elsewhere").arg(server.port());
    // Both outcomes are swallowed: what matters is the headers the server recorded, not how it
    // answers a path that has no route.
    test::await(get(apiClient(), foreign).then([](Response) {}, [](const std::exception&) {}));
    RequestOptions own;
    own.path = "/api/me";
    own.headers.set("ACCEPT-LANGUAGE", "de");
    test::await(apiClient().request(own));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4);
    for (int i : {0, 1}) {
        EXPECT_EQ(header(requests[i], "x-app-version"), "3.4.5+9");
        EXPECT_EQ(header(requests[i], "Authorization"), "Bearer old");
        EXPECT_EQ(header(requests[i], "Accept-Language"), "ja");
        EXPECT_EQ(header(requests[i], "X-Client-Platform"), "mobile");
        EXPECT_FALSE(requests[i].header("X-Device-Name"));
    }
    // Accept-Language is checked apart from these three, because Qt's network stack may send one
    // of its own. It just must not be the app's "ja".
    for (const char* name : {"x-app-version", "Authorization", "X-Client-Platform"})
        EXPECT_FALSE(requests[2].header(name)) << name;
    EXPECT_NE(header(requests[2], "Accept-Language"), "ja");
    // Names are compared without regard to case, so a default added beside the caller's
    // "ACCEPT-LANGUAGE" would be counted as a second header. One header with "de" means the
    // caller's value took the default's place.
    int languages = 0;
    for (const auto& [name, value] : requests[3].headers) {
        if (name.compare("accept-language", Qt::CaseInsensitive) == 0) {
            ++languages;
            EXPECT_EQ(value, "de");
        }
    }
    EXPECT_EQ(languages, 1);
}

TEST_F(ApiClientTest, NoTokenNoAuthorization) {
    server.route("GET", "/api/me", Answer::json(200, "{}"));
    store.failing = true; // the store's failure must not keep the token alive
    // The clearing reports the store's error by throwing, yet the token in memory must be gone by
    // then. Otherwise the next request would still carry "Bearer old".
    EXPECT_ANY_THROW(test::await(TokenStorage::instance().clearTokens()));
    test::await(get(apiClient(), "/api/me"));
    EXPECT_FALSE(server.requests().at(0).header("Authorization"));
}

TEST_F(ApiClientTest, ConcurrentUnauthorizedRequestsShareOneRefresh) {
    routeNeedingNewToken("GET", "/api/a");
    Answer refreshed = Answer::json(200, R"({"auth":{"accessToken":"new"}})");
    // The delay keeps the refresh running while the other 401 answers come in, so those requests
    // have to join it instead of finding a new token already there.
    refreshed.delay = std::chrono::milliseconds(100);
    routeRefresh(refreshed);

    auto all = []() -> QCoro::Task<QList<int>> {
        // QCoro tasks start when they are called, so all three requests are under way before the
        // first co_await. Awaiting each call directly would send them one after another and test
        // nothing concurrent.
        auto a = get(apiClient(), "/api/a");
        auto b = get(apiClient(), "/api/a");
        auto c = get(messengerClient(), "/api/a");
        QList<int> statuses;
        statuses.append((co_await a).statusCode);
        statuses.append((co_await b).statusCode);
        statuses.append((co_await c).statusCode);
        co_return statuses;
    };
    EXPECT_EQ(test::await(all()), (QList<int>{200, 200, 200}));
    EXPECT_EQ(count("/api/auth/refresh"), 1);
    // Counts just the requests that carried the new token: each of the three callers must repeat
    // its own request once, although they share the refresh.
    int repeats = 0;
    for (const auto& r : server.requests())
        repeats += (r.path == "/api/a" && r.header("Authorization") == QByteArray("Bearer new")) ? 1 : 0;
    EXPECT_EQ(repeats, 3);
    EXPECT_EQ(TokenStorage::instance().accessToken(), QStringLiteral("new"));
    EXPECT_TRUE(expiries.isEmpty());
}

// A service checks the sign-in before it reads a body, and ends the connection of a write it refused without
// reading the rest: its 401 arrives while a large upload is still going out, and the connection is reset under it.
TEST_F(ApiClientTest, AnUploadRefusedBeforeItsBodyIsReadIsRefreshedAndSentAgain) {
    const QByteArray path = "/api/meeting-notes/7/chunks/0";
    // The sizes are 320,000 bytes and 4 << 20 = 4,194,304 bytes, so the early refusal is tried
    // with a moderate body and with a much larger one.
    for (const qsizetype size : {qsizetype(320000), qsizetype(4 << 20)}) {
        SCOPED_TRACE(size);
        // The server and the token storage live across both passes. Without this the second pass
        // would start with "new", meet no refusal, and add its requests to the counts of the
        // first.
        server.clear();
        TokenStorage::instance().setAccessToken(QStringLiteral("old"));
        // Decides before the body is read: an answer ends the request there, while nullopt lets it
        // go on to the route below, which receives the whole body.
        server.refuseBeforeBody("PUT", path, [](const RecordedRequest& r) -> std::optional<Answer> {
            if (r.header("Authorization") == QByteArray("Bearer new"))
                return std::nullopt;
            return Answer::json(401, R"({"error":"ACCESS_TOKEN_EXPIRED"})");
        });
        QByteArray received;
        server.route("PUT", path, [&received](const RecordedRequest& r) {
            received = r.body;
            return Answer::json(200, R"({"data":{"received":true}})");
        });
        routeRefresh(Answer::json(200, R"({"auth":{"accessToken":"new"}})"));

        RequestOptions upload;
        upload.method = "PUT";
        upload.path = QString::fromLatin1(path);
        const QByteArray chunk(size, 'a');
        upload.body = kit::http::RequestBody::bytes(chunk, "application/octet-stream");
        std::optional<Response> answer;
        try {
            answer = test::await(apiClient().request(upload));
        } catch (const HttpError& e) {
            ADD_FAILURE() << "the upload failed with " << e.what();
        }
        EXPECT_TRUE(answer && answer->statusCode == 200);
        EXPECT_EQ(count("/api/auth/refresh"), 1) << "the refusal is the sign-in's, not the connection's";
        EXPECT_EQ(count(path), 2);
        // The repeat must send the chunk from its first byte, not from where the refused upload
        // was broken off.
        EXPECT_EQ(received, chunk);
        EXPECT_TRUE(expiries.isEmpty());
    }
}

// Qt reports a 400 as a protocol error; its answer must still reach the token-error rule.
TEST_F(ApiClientTest, TokenErrorIn400AnswerIsRefreshedOnTheWire) {
    server.route("GET", "/api/b", [](const RecordedRequest& r) {
        return r.header("Authorization") == QByteArray("Bearer new")
                   ? Answer::json(200, R"({"ok":true})")
                   : Answer::json(400, R"({"message":"INVALID_TOKEN_PAYLOAD"})");
    });
    routeRefresh(Answer::json(200, R"({"auth":{"accessToken":"new"}})"));
    // The 400 counts as a token error because of its message, so the path is the same as for a
    // 401: refresh once, repeat with "new", return the repeat's 200.
    EXPECT_EQ(test::await(get(apiClient(), "/api/b")).statusCode, 200);
    EXPECT_EQ(count("/api/auth/refresh"), 1);
}

// Calls refreshAccessToken directly, one row for each way a refresh can end, and checks the state
// it leaves behind: token, stored refresh_token entry, pending logout reason and update flag.
TEST_F(ApiClientTest, RefreshOutcomes) {
    const test::RefusingPort closed;
    const QString refused = closed.baseUrl();
    Answer hang;
    hang.hang = true;

    // True and False are the value refreshAccessToken returns; Unavailable stands for a
    // NetworkUnavailableException.
    enum Outcome { True, False, Unavailable };
    struct Case {
        const char* what;
        Answer answer;
        Outcome outcome;
        std::optional<QString> token; // afterwards
        std::optional<QString> pendingReason;
        bool updateRequired = false;
        bool unreachable = false;
    };
    // A 401, or a 200 without a token at auth.accessToken, ends the session and clears the token.
    // On 426, 429, 503, a time-out or a refused connection "old" stays. Among those, 426 returns
    // false and raises the update flag, while the others throw. Only the two 401 rows leave a
    // logout reason.
    const std::vector<Case> cases = {
        {"new token at the root", Answer::json(200, R"({"auth":{"accessToken":"new"}})"), True, "new"},
        {"token only under data", Answer::json(200, R"({"data":{"auth":{"accessToken":"new"}}})"), False, std::nullopt},
        {"auth not a map", Answer::json(200, R"({"auth":"new"})"), False, std::nullopt},
        {"session replaced", Answer::json(401, R"({"error":"SESSION_REPLACED"})"), False, std::nullopt,
         "SESSION_REPLACED"},
        {"plain refusal", Answer::json(401, R"({"error":"EXPIRED"})"), False, std::nullopt, "SESSION_ENDED"},
        {"update required", Answer::json(426, R"({"code":"APP_UPDATE_REQUIRED"})"), False, "old", std::nullopt, true},
        {"too many requests", Answer::json(429, "{}"), Unavailable, "old"},
        {"server unavailable", Answer::json(503, "{}"), Unavailable, "old"},
        {"receive time-out", hang, Unavailable, "old"},
        {"connection refused", Answer::json(200, "{}"), Unavailable, "old", std::nullopt, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TokenStorage::instance().setAccessToken(QStringLiteral("old"));
        // An entry under the old key, planted for each row. It must disappear exactly when the
        // access token does, so a refresh that merely failed to get through must not remove it.
        store.entries.insert("refresh_token", "legacy");
        appGlobals().pendingLogoutReason.reset();
        appUpdateRequired().set(false);
        appUpdateDownloadUrl().set(QStringLiteral("known")); // no manifest fetch here
        // Declared inside the loop so that the refusing addresses last for this row alone; the
        // other rows leave it empty and use the fixture's server.
        std::optional<ScopedBaseUrlsForTesting> away;
        if (c.unreachable)
            away.emplace(BaseUrls{refused, refused, refused, refused});
        routeRefresh(c.answer);

        if (c.outcome == Unavailable) {
            EXPECT_THROW(test::await(refreshAccessToken()), NetworkUnavailableException);
        } else {
            EXPECT_EQ(test::await(refreshAccessToken()), c.outcome == True);
        }
        EXPECT_EQ(TokenStorage::instance().accessToken(), c.token);
        EXPECT_EQ(store.entries.contains("refresh_token"), c.token.has_value()) << "cleared only with the session";
        EXPECT_EQ(appGlobals().pendingLogoutReason, c.pendingReason);
        EXPECT_EQ(appUpdateRequired().get(), c.updateRequired);
    }
}

TEST_F(ApiClientTest, RefreshRequestCarriesTheCookieAndNoSessionHeaders) {
    server.route("POST", "/api/auth/signin",
                 Answer{200, {}, {{"Set-Cookie", "refreshToken=r1; Path=/api/auth; HttpOnly"}}, R"({"auth":{}})"});
    server.route("POST", "/api/auth/refresh",
                 Answer{200,
                        {},
                        {{"Set-Cookie", "refreshToken=r2; Path=/api/auth; HttpOnly"}},
                        R"({"auth":{"accessToken":"new"}})"});
    RequestOptions signin;
    signin.method = "POST";
    signin.path = "/api/auth/signin";
    test::await(apiClient().request(signin));
    // Two refreshes are needed: the first can only show that r1 is sent, and the r2 it is answered
    // with appears on the wire in the second.
    EXPECT_TRUE(test::await(refreshAccessToken()));
    EXPECT_TRUE(test::await(refreshAccessToken()));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(header(requests[1], "Cookie"), "refreshToken=r1");
    EXPECT_EQ(header(requests[2], "Cookie"), "refreshToken=r2") << "the renewed cookie is stored";
    EXPECT_EQ(header(requests[1], "x-app-version"), "3.4.5+9");
    EXPECT_EQ(header(requests[1], "X-Client-Platform"), "mobile");
    EXPECT_EQ(requests[1].body, "{}");
    // The token "old" is still stored at this point, so the header is missing because the refresh
    // leaves it out, not because there was nothing to send.
    EXPECT_FALSE(requests[1].header("Authorization"));
    EXPECT_NE(header(requests[1], "Accept-Language"), "ja");
}

// Every refusal of the refresh ends the session with a reason the sign-in screen can say.
TEST_F(ApiClientTest, LostSessionReachesTheExpiryCallbackWithItsReason) {
    server.route("GET", "/api/a", Answer::json(401, R"({"first":true})"));
    const struct {
        const char* refusal;
        const char* reason;
    } cases[] = {{R"({"error":"SESSION_REPLACED"})", "SESSION_REPLACED"},
                 {R"({"error":"INVALID_REFRESH_TOKEN"})", "SESSION_ENDED"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal);
        // The refusal in the previous pass cleared the token, so it has to be put back for this
        // one.
        TokenStorage::instance().setAccessToken(QStringLiteral("old"));
        expiries.clear();
        routeRefresh(Answer::json(401, c.refusal));
        const HttpError error = failureOf(apiClient(), "/api/a");
        // The caller still gets the 401 of its own request; why the session ended travels
        // separately, through the expiry callback.
        EXPECT_EQ(error.statusCode(), 401);
        EXPECT_EQ(expiries, QStringList{c.reason});
        // A refresh leaves its reason here, as RefreshOutcomes checks. Once the reason has been
        // handed to the callback it must be gone, or a later logout could show it again.
        EXPECT_FALSE(appGlobals().pendingLogoutReason);
        EXPECT_FALSE(TokenStorage::instance().accessToken());
        const AppLocalizationsEn en;
        EXPECT_TRUE(logoutReasonMessage(en, QString::fromLatin1(c.reason))) << "the sign-in screen says why";
        EXPECT_EQ(errorMessage(en, std::make_exception_ptr(error)), en.logoutReasonSessionEnded())
            << "not a failed sign-in";
    }
}

// A 503 from the refresh says nothing about the session, so neither the token nor the sign-in may
// be given up. The caller gets a connection error without a response in place of the 401, which
// would read as a lost sign-in.
TEST_F(ApiClientTest, UnreachableRefreshKeepsTheSession) {
    server.route("GET", "/api/a", Answer::json(401, R"({"first":true})"));
    routeRefresh(Answer::json(503, "{}"));
    const HttpError error = failureOf(apiClient(), "/api/a");
    EXPECT_EQ(error.kind(), kit::http::ErrorKind::connectionError) << "the refresh could not get through";
    EXPECT_FALSE(error.response());
    EXPECT_FALSE(error.closedAfterSending()) << "the request itself was refused, not carried out";
    EXPECT_EQ(error.request().path, QStringLiteral("/api/a"));
    EXPECT_TRUE(expiries.isEmpty());
    EXPECT_EQ(TokenStorage::instance().accessToken(), QStringLiteral("old"));
}

// The service renews the refresh cookie on every refresh. When that answer is lost, the write that asked for it
// hears of the connection, not of a failed sign-in; the next one, refused with the stale cookie, ends the
// session with its reason.
TEST_F(ApiClientTest, ALostRefreshAnswerIsAConnectionFailureAndTheRefusalAfterItEndsTheSession) {
    server.route("POST", "/api/rows", Answer::json(401, R"({"error":"ACCESS_TOKEN_EXPIRED"})"));
    Answer cut;
    cut.closeWithoutAnswer = true; // after the service renewed the cookie
    // The list is used up in turn: the first refresh gets no answer, the second gets the 401.
    server.route("POST", "/api/auth/refresh",
                 QList<Answer>{cut, Answer::json(401, R"({"error":"INVALID_REFRESH_TOKEN"})")});
    const AppLocalizationsEn en;
    const auto write = [] {
        RequestOptions options;
        options.method = "POST";
        options.path = "/api/rows";
        options.body = kit::http::RequestBody::json(boost::json::object{{"title", "a"}});
        return apiClient().request(options);
    };

    const std::exception_ptr lost = failurePtr(write());
    EXPECT_EQ(errorMessage(en, lost), en.errorConnectionFailed());
    // The outcome is failed and not unknown, although a connection was cut: the cut hit the
    // refresh, while the write had already been answered with a 401 and so was not carried out.
    EXPECT_EQ(writeOutcomeOf(lost), WriteOutcome::failed);
    EXPECT_FALSE(mayHaveBeenDone(lost)) << "the write itself was refused";
    EXPECT_TRUE(expiries.isEmpty());
    EXPECT_EQ(TokenStorage::instance().accessToken(), QStringLiteral("old"));

    const std::exception_ptr refused = failurePtr(write());
    EXPECT_EQ(expiries, QStringList{"SESSION_ENDED"});
    EXPECT_EQ(errorMessage(en, refused), en.logoutReasonSessionEnded());
    EXPECT_EQ(logoutReasonMessage(en, QStringLiteral("SESSION_ENDED")), en.logoutReasonSessionEnded());
    // One refresh and one send for each write: neither refresh brought a token, so there was
    // nothing to repeat a write with.
    EXPECT_EQ(count("/api/auth/refresh"), 2);
    EXPECT_EQ(count("/api/rows"), 2);
}

// A write refused for an expired token goes again, whole, after the refresh. When that repeat's answer is lost,
// its own failure reaches the caller, which then reads the service back and finds the write done.
TEST_F(ApiClientTest, ARepeatAfterTheRefreshSettlesByItsOwnOutcome) {
    Answer cut;
    cut.closeWithoutAnswer = true;
    Answer held;
    held.hang = true;
    // Two ways to lose the repeat's answer: cut closes the connection after the route has run, and
    // held keeps it open until the receive time-out.
    const struct {
        const char* method;
        Answer lost;
    } cases[] = {{"POST", cut}, {"PUT", cut}, {"PATCH", cut}, {"POST", held}, {"PUT", held}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + (c.lost.hang ? " held past the time-out" : " cut after handling"));
        // The previous case refreshed to "new". Starting from that token, the write would be
        // accepted at once and there would be no repeat to test.
        TokenStorage::instance().setAccessToken(QStringLiteral("old"));
        expiries.clear();
        // Counts the writes the route carried out. The attempt with "old" is turned away before
        // the count, so 1 means that just the repeat took effect.
        int stored = 0;
        server.route(c.method, "/api/rows/7", [&stored, lost = c.lost](const RecordedRequest& r) {
            if (r.header("Authorization") != QByteArray("Bearer new"))
                return Answer::json(401, R"({"error":"ACCESS_TOKEN_EXPIRED"})");
            ++stored;
            return lost;
        });
        // The read-back route: it shows the title as soon as a write was counted, so the answer
        // depends on what the service did and not on what the caller was told.
        server.route("GET", "/api/rows/7", [&stored](const RecordedRequest&) {
            return Answer::json(200, stored ? "{\"title\":\"b\"}" : "{}");
        });
        routeRefresh(Answer::json(200, R"({"auth":{"accessToken":"new"}})"));

        RequestOptions options;
        options.method = c.method;
        options.path = "/api/rows/7";
        options.body = kit::http::RequestBody::json(boost::json::object{{"title", "b"}});
        // Ends the held cases: their answer never comes, so without a limit of its own the request
        // would wait for the client's default.
        options.receiveTimeout = std::chrono::milliseconds(300);
        const std::exception_ptr failure = failurePtr(apiClient().request(options));
        ASSERT_TRUE(failure);
        EXPECT_TRUE(mayHaveBeenDone(failure)) << "the repeat's own failure, not the first 401";
        EXPECT_EQ(stored, 1);
        EXPECT_TRUE(expiries.isEmpty());

        bool warned = false;
        // Takes the lost write through the same steps as a caller would: report the doubt, read
        // the row, decide. The title is there, so the outcome is saved although no answer to the
        // write arrived.
        auto settling = settleWrite(
            failure, QStringLiteral("test"), [&warned] { warned = true; },
            []() -> QCoro::Task<bool> {
                const Response row = co_await apiClient().get(QStringLiteral("/api/rows/7"));
                co_return row.data.is_object() && row.data.as_object().contains("title");
            });
        EXPECT_EQ(test::await(std::move(settling)), WriteOutcome::saved);
        EXPECT_TRUE(warned);
        EXPECT_EQ(stored, 1) << "never sent a third time";
    }
}

TEST_F(ApiClientTest, RepeatRefusedAgainIsNotRefreshedTwice) {
    // Numbers the requests to /api/a, so the error's body tells which attempt it belongs to. The
    // service's client makes 1 and 2, the messenger's client 3 and 4, and each caller must see the
    // later one of its pair.
    int n = 0;
    server.route("GET", "/api/a", [&n](const RecordedRequest&) {
        ++n;
        return Answer::json(401, QByteArray(R"({"attempt":)") + QByteArray::number(n) + "}");
    });
    routeRefresh(Answer::json(200, R"({"auth":{"accessToken":"new"}})"));

    HttpError error = failureOf(apiClient(), "/api/a");
    EXPECT_EQ(error.response()->data.as_object().at("attempt").as_int64(), 2) << "the repeat's own error";
    EXPECT_EQ(expiries, QStringList{"SESSION_ENDED"});
    EXPECT_EQ(count("/api/auth/refresh"), 1);

    expiries.clear();
    error = failureOf(messengerClient(), "/api/a");
    EXPECT_EQ(error.response()->data.as_object().at("attempt").as_int64(), 4);
    EXPECT_TRUE(expiries.isEmpty()) << "the messenger client never ends the session on a failed repeat";
    EXPECT_EQ(count("/api/auth/refresh"), 2);
    EXPECT_EQ(count("/api/a"), 4);
}

// What the member reads of a request refused again after the refresh and its repeat: on the service's
// client the session ended with it; the messenger's client keeps the session, and its refusal says so.
TEST_F(ApiClientTest, ARefusalAfterTheRepeatSaysWhetherTheSessionEnded) {
    server.route("GET", "/api/a", Answer::json(401, R"({"error":"ACCESS_TOKEN_EXPIRED"})"));
    routeRefresh(Answer::json(200, R"({"auth":{"accessToken":"new"}})"));
    // As the session controller does on an expiry: the tokens go.
    appGlobals().sessionExpiredCallback = [this](std::optional<QString> reason) -> QCoro::Task<void> {
        expiries.append(reason.value_or("<none>"));
        TokenStorage::instance().setAccessToken(std::nullopt);
        co_return;
    };
    const AppLocalizationsEn en;
    struct Case {
        const char* name;
        bool messenger;
        // The getter of the text the member should read, called on en below. Naming the getter
        // keeps the wording itself out of the test.
        QString (AppLocalizations::*told)() const;
        bool ended;
    };
    const Case cases[] = {
        {"the service's client", false, &AppLocalizations::logoutReasonSessionEnded, true},
        {"the messenger's client", true, &AppLocalizations::errorMessengerSigninRefused, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case ends with no token at all, because the callback above clears it, so each
        // case starts again from "old".
        TokenStorage::instance().setAccessToken(QStringLiteral("old"));
        expiries.clear();
        const std::exception_ptr failure = failurePtr(get(c.messenger ? messengerClient() : apiClient(), "/api/a"));
        ASSERT_TRUE(failure);
        EXPECT_EQ(errorMessage(en, failure), (en.*c.told)());
        // The two checks belong together: the callback must have run and the token be gone for the
        // service's client, and neither may have happened for the messenger's client.
        EXPECT_EQ(!expiries.isEmpty(), c.ended);
        EXPECT_EQ(!TokenStorage::instance().accessToken().has_value(), c.ended);
    }
}

// A 401 on these paths must reach the caller as it is. The 403 that asks for consent runs its
// callback once and starts no refresh either. The zero is checked before /api/x is requested,
// because that request does cause a refresh and so shows that the refresh works in this setup.
TEST_F(ApiClientTest, SignInAndSignUpPathsNeverRefresh) {
    for (const char* path : {"/api/auth/signin", "/api/auth/signup", "/api/auth/signup/verify"})
        server.route("GET", path, Answer::json(401, "{}"));
    server.route("GET", "/api/x", Answer::json(401, "{}"));
    server.route("GET", "/api/consent", Answer::json(403, R"({"code":"CONSENT_REQUIRED"})"));
    int consents = 0;
    appGlobals().consentRequiredCallback = [&consents] { ++consents; };
    routeRefresh(Answer::json(200, R"({"auth":{"accessToken":"new"}})"));

    for (const char* path : {"/api/auth/signin", "/api/auth/signup", "/api/auth/signup/verify"})
        EXPECT_EQ(failureOf(apiClient(), path).statusCode(), 401) << path;
    EXPECT_EQ(failureOf(apiClient(), "/api/consent").statusCode(), 403);
    EXPECT_EQ(consents, 1);
    EXPECT_EQ(count("/api/auth/refresh"), 0);
    failureOf(apiClient(), "/api/x"); // the same refusal elsewhere does refresh
    EXPECT_EQ(count("/api/auth/refresh"), 1);
}

// A rows request reads its answer's bytes: its failures still meet the rules that read the answer as
// JSON, and the repeat after a refresh is read from its bytes too.
TEST_F(ApiClientTest, RowsRequestsKeepTheErrorRules) {
    server.route("GET", "/api/rows", [](const RecordedRequest& r) {
        return r.header("Authorization") == QByteArray("Bearer new")
                   ? Answer::json(200, R"({"data":{"rows":[{"rowNum":7,"cells":{"1":"a"}}],"totalRows":1}})")
                   : Answer::json(400, R"({"message":"INVALID_TOKEN_PAYLOAD"})");
    });
    routeRefresh(Answer::json(200, R"({"auth":{"accessToken":"new"}})"));
    // Goes through the whole chain in one call: the 400 with its token error, the refresh, the
    // repeat, and the rows read from the repeat's bytes.
    const ViewerRowsDto page = test::await(api::getRows(apiClient(), QStringLiteral("/api/rows"), {}));
    ASSERT_EQ(page.rows.size(), 1);
    EXPECT_EQ(page.rows[0].rowNum, 7);
    EXPECT_EQ(page.rows[0].cells.value("1"), "a");
    EXPECT_EQ(count("/api/auth/refresh"), 1);

    server.route("GET", "/api/rows/consent", Answer::json(403, R"({"code":"CONSENT_REQUIRED"})"));
    int consents = 0;
    appGlobals().consentRequiredCallback = [&consents] { ++consents; };
    try {
        test::await(api::getRows(apiClient(), QStringLiteral("/api/rows/consent"), {}));
        ADD_FAILURE() << "no error";
    } catch (const HttpError& e) {
        ASSERT_TRUE(e.response());
        // The answer was asked for as bytes, but for a failure data must hold the parsed object,
        // or the code in it could not be found.
        EXPECT_TRUE(e.response()->data.is_object()) << "the caller's messages read the answer too";
    }
    // The callback refers to the local counter, so it must not outlive this test.
    appGlobals().consentRequiredCallback = {};
    EXPECT_EQ(consents, 1);
}

TEST_F(ApiClientTest, AuthenticationFailureTable) {
    struct Case {
        int status;
        const char* body;
        bool expected;
    };
    // A 401 counts whatever its body says. A 400 counts when a token error is found in its
    // message, code or callMessage, or in a body of plain text; "x TOKEN_NOT_FOUND" shows that the
    // name may be part of a longer text. A message that says something else wins over the code, as
    // the BAD_INPUT row with a code shows. The same words under a 403 do not count.
    const std::vector<Case> cases = {
        {401, "{}", true},
        {400, R"({"message":"TOKEN_NOT_FOUND"})", true},
        {400, "INVALID_TOKEN_PAYLOAD", true},
        {400, R"({"code":"INVALID_TOKEN_PAYLOAD"})", true},
        {400, R"({"callMessage":"x TOKEN_NOT_FOUND"})", true},
        {400, R"({"message":"BAD_INPUT"})", false},
        {400, R"({"message":"BAD_INPUT","code":"TOKEN_NOT_FOUND"})", false},
        {403, R"({"message":"TOKEN_NOT_FOUND"})", false},
        {500, "{}", false},
    };
    for (const Case& c : cases) {
        Response r;
        r.statusCode = c.status;
        r.rawBody = c.body;
        // Uses the client library's own decoding, so that isAuthnFailure sees data in the form a
        // received answer would have, also for the row whose body is not JSON.
        r.data = Response::decode(r.rawBody, kit::http::ResponseType::json);
        EXPECT_EQ(isAuthnFailure(HttpError(kit::http::ErrorKind::badResponse, {}, r, "x")), c.expected)
            << c.status << " " << c.body;
    }
    // Without a response there is no status to judge, so a failed connection must not lead to a
    // refresh.
    EXPECT_FALSE(isAuthnFailure(HttpError(kit::http::ErrorKind::connectionError, {}, std::nullopt, "x")));
}

TEST_F(ApiClientTest, MultipartRepeatSendsTheSameForm) {
    routeNeedingNewToken("POST", "/api/files");
    routeRefresh(Answer::json(200, R"({"auth":{"accessToken":"new"}})"));
    kit::http::FormData form;
    form.addField("title", "notes");
    form.addFile("file", kit::http::MultipartFile::fromBytes("hello bytes", "a.txt", "text/plain"));
    RequestOptions upload;
    upload.method = "POST";
    upload.path = "/api/files";
    upload.body = kit::http::RequestBody::multipart(form);
    EXPECT_EQ(test::await(apiClient().request(upload)).statusCode, 200);

    QList<QByteArray> bodies;
    for (const auto& r : server.requests())
        if (r.path == "/api/files")
            bodies.append(r.body);
    ASSERT_EQ(bodies.size(), 2);
    // Comparing the raw bytes covers the multipart boundary and the order of the parts as well as
    // the content. The first body went out with "old" and was refused, the second is the repeat.
    EXPECT_EQ(bodies[0], bodies[1]);
    EXPECT_TRUE(bodies[1].contains("hello bytes"));
}

TEST_F(ApiClientTest, UpdateRequiredRaisesTheFlagAndFetchesTheAddressOnce) {
    server.route("GET", "/api/a", Answer::json(426, R"({"code":"APP_UPDATE_REQUIRED"})"));
    // The manifest gives a path without a host; the address published below must have the server's
    // base URL in front of it.
    server.route("GET", "/apk-manifest.json", Answer::json(200, R"({"url":"/dl/app.apk"})"));
    EXPECT_EQ(failureOf(apiClient(), "/api/a").statusCode(), 426);
    EXPECT_TRUE(appUpdateRequired().get());
    // The request fails without waiting for the manifest, so the address turns up later, once the
    // event loop has run.
    EXPECT_TRUE(QTest::qWaitFor([] { return appUpdateDownloadUrl().get().has_value(); }));
    EXPECT_EQ(appUpdateDownloadUrl().get(), server.baseUrl() + "/dl/app.apk");
    failureOf(apiClient(), "/api/a");
    // Lets a second manifest request, if one were started, get going before the count is taken.
    QCoreApplication::processEvents();
    EXPECT_EQ(count("/apk-manifest.json"), 1) << "a known address is not fetched again";
    EXPECT_EQ(count("/api/auth/refresh"), 0);
}

TEST_F(ApiClientTest, CookieRulesOnTheWire) {
    server.route("POST", "/api/auth/signin",
                 Answer{200,
                        {},
                        {{"Set-Cookie", "refreshToken=r1; HttpOnly"}, // default path: /api/auth
                         {"Set-Cookie", "site=s; Path=/"},
                         {"Set-Cookie", "old=o; Path=/; Expires=Thu, 01 Jan 2015 00:00:00 GMT"},
                         {"Set-Cookie", "safe=x; Path=/; Secure"}},
                        "{}"});
    // Max-Age=0 deletes the cookie. The path has to match the default one it was stored under,
    // /api/auth, or the two would be different cookies.
    server.route("POST", "/api/auth/signout",
                 Answer{401, {}, {{"Set-Cookie", "refreshToken=; Path=/api/auth; Max-Age=0"}}, "{}"});
    server.route("GET", "/api/auth/check", Answer::json(200, "{}"));
    server.route("GET", "/api/me", Answer::json(200, "{}"));
    RequestOptions signin;
    signin.method = "POST";
    signin.path = "/api/auth/signin";
    test::await(apiClient().request(signin));
    EXPECT_TRUE(test::await(hasRefreshTokenLocally()));
    test::await(get(apiClient(), "/api/auth/check"));
    test::await(get(apiClient(), "/api/me"));
    test::await(get(messengerClient(), "/api/me"));

    // Set-Cookie of a failed answer is stored too.
    RequestOptions signout;
    signout.method = "POST";
    signout.path = "/api/auth/signout";
    // Marks the request as already repeated, so its 401 is followed by neither a refresh nor a
    // second try, and the record below keeps exactly six requests.
    signout.extra.insert("_retried", true);
    EXPECT_THROW(test::await(apiClient().request(signout)), HttpError);
    EXPECT_FALSE(test::await(hasRefreshTokenLocally()));
    test::await(get(apiClient(), "/api/auth/check"));

    const auto r = server.requests();
    // In order: sign-in, check, me, me through the messenger's client, sign-out, check. The
    // indexes below rely on this.
    ASSERT_EQ(r.size(), 6);
    EXPECT_EQ(header(r[1], "Cookie"), "refreshToken=r1; site=s") << "longer path first; expired and Secure left out";
    EXPECT_EQ(header(r[2], "Cookie"), "site=s") << "the default path excludes other folders";
    EXPECT_FALSE(r[3].header("Cookie")) << "the messenger client has no cookie manager";
    EXPECT_EQ(header(r[5], "Cookie"), "site=s");
    // Looks in the storage itself: a cookie deleted just in memory would come back with the next
    // jar.
    EXPECT_FALSE(cookies->entries.value("127.0.0.1").contains("refreshToken"));
}

TEST_F(ApiClientTest, UndecodableEntryIsDeletedAfterOneFailedRequest) {
    // The fixture's jar and clients are dropped first, so that a new jar starts from the entries
    // planted here.
    setCookieJarForTesting(nullptr);
    resetApiClientsForTesting();
    // The index names the host, and the host's own entry is text that cannot be parsed as JSON.
    cookies->entries.insert(".index", R"(["127.0.0.1"])");
    cookies->entries.insert("127.0.0.1", "{not json");
    setCookieJarForTesting(std::make_unique<PersistentCookieJar>(cookies));
    initApiClients();
    server.route("GET", "/api/me", Answer::json(200, "{}"));

    const HttpError error = failureOf(apiClient(), "/api/me");
    // Not a connection error: the request fails while its cookies are being loaded, before
    // anything is sent. That is why the server has recorded a single request at the end, the
    // second one.
    EXPECT_EQ(error.kind(), kit::http::ErrorKind::unknown);
    EXPECT_EQ(error.message(), "Failed to load cookies for the request.");
    EXPECT_FALSE(cookies->entries.contains("127.0.0.1"));
    EXPECT_EQ(test::await(get(apiClient(), "/api/me")).statusCode, 200);
    EXPECT_EQ(server.requests().size(), 1);
}

TEST(PlatformAuth, InitOnceRemovesTheLeftoverFolderAndGuardsConfiguration) {
    resetApiClientsForTesting();
    setCookieJarForTesting(nullptr);
    EXPECT_FALSE(test::await(hasRefreshTokenLocally()));
    kit::http::HttpClient client;
    // Caught by hand because the message is checked as well, and EXPECT_THROW compares just the
    // type.
    try {
        configurePlatformAuth(client);
        ADD_FAILURE() << "configured without a jar";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "initPlatformAuth() must be awaited before configurePlatformAuth()");
    }
    EXPECT_THROW(createApiClient(), std::logic_error);

    // On Linux, Qt finds the documents folder through user-dirs.dirs in XDG_CONFIG_HOME. Pointing
    // that variable at a temporary folder keeps the clean-up away from the real documents of
    // whoever runs the test.
    QTemporaryDir home;
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    QDir(home.path()).mkpath("config");
    QDir(home.path()).mkpath("docs/.cookies/nested");
    QFile dirs(home.path() + "/config/user-dirs.dirs");
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DOCUMENTS_DIR=\"" + home.path().toUtf8() + "/docs\"\n");
    // Closing writes the buffered line to disk, where it must be before initPlatformAuth looks up
    // the folder.
    dirs.close();
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());

    test::await(initPlatformAuth());
    EXPECT_FALSE(QDir(home.path() + "/docs/.cookies").exists());
    PersistentCookieJar* jar = cookieJar();
    ASSERT_NE(jar, nullptr);
    // The folder is made again so that a second clean-up would be noticed: it must still exist
    // after the next call.
    QDir(home.path()).mkpath("docs/.cookies");
    test::await(initPlatformAuth());
    EXPECT_EQ(cookieJar(), jar) << "a second call neither replaces the jar";
    EXPECT_TRUE(QDir(home.path() + "/docs/.cookies").exists()) << "nor deletes anything";
    EXPECT_FALSE(deviceName());

    // The environment belongs to the whole test process, so the earlier value is put back for the
    // tests that follow.
    qputenv("XDG_CONFIG_HOME", previous);
    setCookieJarForTesting(nullptr);
}

// A leftover ".cookies" that is a link: the link goes, whatever it points at stays.
TEST(PlatformAuth, LeftoverFolderLinkIsRemovedWithoutFollowingIt) {
    setCookieJarForTesting(nullptr);
    QTemporaryDir home;
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    QDir(home.path()).mkpath("config");
    QDir(home.path()).mkpath("docs");
    QDir(home.path()).mkpath("elsewhere");
    QFile precious(home.path() + "/elsewhere/precious.txt");
    // Opening for writing creates the file. It stays empty, since the test only asks whether it
    // survives.
    ASSERT_TRUE(precious.open(QIODevice::WriteOnly));
    precious.close();
    ASSERT_TRUE(QFile::link(home.path() + "/elsewhere", home.path() + "/docs/.cookies"));
    QFile dirs(home.path() + "/config/user-dirs.dirs");
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DOCUMENTS_DIR=\"" + home.path().toUtf8() + "/docs\"\n");
    dirs.close();
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());

    test::await(initPlatformAuth());
    EXPECT_FALSE(QFileInfo(home.path() + "/docs/.cookies").exists());
    // Needed beside the check above: exists() follows a link and is also false for one whose
    // target is gone, while isSymLink() looks at the link itself.
    EXPECT_FALSE(QFileInfo(home.path() + "/docs/.cookies").isSymLink());
    // Tells removing the link from emptying the folder behind it: a recursive delete through the
    // link would have taken this file.
    EXPECT_TRUE(QFile::exists(home.path() + "/elsewhere/precious.txt"));

    qputenv("XDG_CONFIG_HOME", previous);
    setCookieJarForTesting(nullptr);
}

} // namespace
