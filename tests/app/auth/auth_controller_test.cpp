/*
 * Drives AuthController against a test server through restore, sign-in, expiry, consent and
 * sign-out. Reading authControllerProvider builds the controller and starts the restore, whose
 * minimum wait runs on a virtual clock: tests move that with clock.advance, while waitFor lets
 * real network answers arrive. What counts afterwards is the published AuthState, the access
 * token, the refresh cookie and the requests the server received. The token storage and the
 * appGlobals callbacks are shared by the whole process, so a test that replaces a callback with
 * one that captures its locals has to put it back.
 */
#include "tests/app/state/session_fixture.h"

#include "app/api/auth_api.h"
#include "app/auth/auth_controller.h"
#include "kit/async/first_frame.h"
#include "kit/http/http_client.h"
#include "kit/http/interceptor.h"
#include "kit/state/provider_container.h"

#include <QScopeGuard>

using namespace vl;
using test::Answer;
using test::kSigninBody;
using test::RecordedRequest;

namespace {

// %1 takes the session id; limitAnswer wraps the text in the 409 that makes the controller ask
// before ending other sessions.
const char* kLimitBody =
    R"({"error":"SESSION_LIMIT_CONFIRM","data":{"evictions":[{"sessionId":"%1","platform":"desktop"}]}})";

Answer limitAnswer(const QString& sessionId) {
    return Answer::json(409, QString::fromLatin1(kLimitBody).arg(sessionId).toUtf8());
}

// Adds a provider container to the session fixture, which supplies the server, clock, cookies and
// secure store. Tests set up routes and stored credentials before start(), because the first read
// already begins the restore.
class AuthControllerTest : public test::SessionFixture {
protected:
    // Also builds the controller when there is none, so a first call here starts a restore just as
    // start() does.
    kit::AsyncValue<AuthState> value() { return container.read(authControllerProvider); }
    AuthController& controller() { return container.notifier(authControllerProvider); }

    // Runs the restore that starting the controller begins.
    void start() { (void)container.read(authControllerProvider); }

    // Brings the controller to a signed-in state with the token access-1. With no cookie stored
    // the first restore ends signed out once the minimum has passed, and the session is then
    // opened from a ready sign-in body without a request. On a second call the controller already
    // exists and the restore is over, so just the session is opened again.
    void signInDirectly() {
        start();
        // The restore keeps loading until the virtual clock has covered the minimum, so without
        // this step the wait below would not end.
        clock.advance(AuthController::kMinimumRestoreMs);
        waitFor([&] { return !value().isLoading(); });
        auto answer = SigninResponseDto::fromSigninBody(kit::parseJson(kSigninBody));
        test::await(controller().openSocialSession(answer));
    }

    kit::ProviderContainer container;
};

TEST_F(AuthControllerTest, RestoreSignedInWaitsForTheMinimumInVirtualTime) {
    storeRefreshCookie();
    server.route("POST", "/api/auth/refresh", Answer::json(200, R"({"auth":{"accessToken":"fresh"}})"));
    server.route("POST", "/api/auth/auto-signin", Answer::json(200, kSigninBody));
    start();
    // Reaching auto-signin shows that the refresh was answered, as its token signs this request.
    waitFor([&] { return requestsTo("/api/auth/auto-signin").size() == 1; });
    // Real time for the answer to arrive; the virtual clock does not move, so the state must still
    // be loading.
    QTest::qWait(50);
    EXPECT_TRUE(value().isLoading()) << "published before the minimum";
    EXPECT_EQ(requestsTo("/api/auth/auto-signin").first().header("Authorization"), QByteArray("Bearer fresh"));
    // Checks the exact edge: one millisecond short still loads, and the next one lets the result
    // out.
    clock.advance(AuthController::kMinimumRestoreMs - 1);
    EXPECT_TRUE(value().isLoading());
    clock.advance(1);
    waitFor([&] { return !value().isLoading(); });
    ASSERT_TRUE(value().hasValue());
    EXPECT_TRUE(value().value().isAuthenticated);
    EXPECT_EQ(value().value().companyId, QStringLiteral("acme"));
    // The sign-in body's token has replaced the "fresh" one that the refresh brought.
    EXPECT_EQ(TokenStorage::instance().accessToken(), QStringLiteral("access-1"));
}

TEST_F(AuthControllerTest, RestoreSignedOutWithoutCookieOrWithAutoLoginOff) {
    // No cookie: no request at all, signed out after the minimum.
    start();
    // Leaves real time for a stray request to reach the server before the test claims there was
    // none.
    QTest::qWait(20);
    EXPECT_TRUE(value().isLoading());
    clock.advance(AuthController::kMinimumRestoreMs);
    waitFor([&] { return !value().isLoading(); });
    EXPECT_FALSE(value().value().isAuthenticated);
    EXPECT_TRUE(server.requests().isEmpty());

    // Automatic sign-in switched off: the cookie stays and nothing is sent.
    storeRefreshCookie();
    kit::prefs::PrefsStore::shared()->setBool(QStringLiteral("wide_auto_login"), false);
    // Without this, start() would read the state already published and no second restore would
    // run.
    container.invalidate(authControllerProvider);
    start();
    clock.advance(AuthController::kMinimumRestoreMs);
    waitFor([&] { return !value().isLoading(); });
    EXPECT_FALSE(value().value().isAuthenticated);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(hasRefreshCookie());
}

TEST_F(AuthControllerTest, RestoreWaitsForTheFirstFrameWithinTheMinimum) {
    storeRefreshCookie();
    server.route("POST", "/api/auth/refresh", Answer::json(200, R"({"auth":{"accessToken":"fresh"}})"));
    server.route("POST", "/api/auth/auto-signin", Answer::json(200, kSigninBody));
    kit::FirstFrame& firstFrame = kit::FirstFrame::shared();
    firstFrame.hold();
    // The first frame is shared by the whole process. A failed ASSERT leaves the test early, and a
    // gate left closed would hold up the restores of later tests.
    const auto reopen = qScopeGuard([&] { firstFrame.open(); });
    start();
    // Until the first frame nothing of the session is read or sent, even past the minimum.
    clock.advance(AuthController::kMinimumRestoreMs);
    QTest::qWait(50);
    EXPECT_TRUE(value().isLoading());
    EXPECT_TRUE(server.requests().isEmpty());
    // The wait counted towards the splash's minimum: once restored it publishes without another one.
    firstFrame.open();
    // The clock is not moved again after the gate opens, so this wait ends just because the
    // minimum was measured from the start of the restore.
    waitFor([&] { return !value().isLoading(); });
    ASSERT_TRUE(value().hasValue());
    EXPECT_TRUE(value().value().isAuthenticated);
    EXPECT_EQ(requestsTo("/api/auth/refresh").size(), 1);
    EXPECT_EQ(requestsTo("/api/auth/auto-signin").size(), 1);
}

TEST_F(AuthControllerTest, UnreachableServicePublishesAtOnceAndKeepsTheSession) {
    storeRefreshCookie();
    server.route("POST", "/api/auth/refresh", Answer::json(503, R"({"error":"MAINTENANCE"})"));
    start();
    // No clock.advance here: an unreachable service is published without waiting for the minimum.
    waitFor([&] { return !value().isLoading(); });
    // An error value rather than a signed-out state, and the cookie stays, so the later retry has
    // something to restore from.
    EXPECT_TRUE(value().errorIs<NetworkUnavailableException>());
    EXPECT_TRUE(hasRefreshCookie());

    // The maintenance retry restores once the service is back.
    server.route("POST", "/api/auth/refresh", Answer::json(200, R"({"auth":{"accessToken":"fresh"}})"));
    server.route("POST", "/api/auth/auto-signin", Answer::json(200, kSigninBody));
    container.invalidate(authControllerProvider);
    start();
    waitFor([&] { return requestsTo("/api/auth/auto-signin").size() == 1; });
    clock.advance(AuthController::kMinimumRestoreMs);
    // An error also counts as not loading, as seen above, so the wait asks for a value as well.
    waitFor([&] { return value().hasValue() && !value().isLoading(); });
    EXPECT_TRUE(value().value().isAuthenticated);
}

TEST_F(AuthControllerTest, AutoSigninRefusedClearsTokensWithoutReason) {
    // A token with no refresh cookie sends the restore straight to auto-signin, without a refresh
    // first.
    TokenStorage::instance().setAccessToken(QStringLiteral("stale"));
    server.route("POST", "/api/auth/auto-signin", Answer::json(403, R"({"error":"FORBIDDEN"})"));
    start();
    waitFor([&] { return requestsTo("/api/auth/auto-signin").size() == 1; });
    clock.advance(AuthController::kMinimumRestoreMs);
    waitFor([&] { return !value().isLoading(); });
    EXPECT_EQ(value().value(), AuthState::signedOutState());
    EXPECT_FALSE(TokenStorage::instance().accessToken());
    // Clearing goes beyond the token in use: the secure store is asked to remove its refresh_token
    // entry too.
    EXPECT_TRUE(store.removed.contains(QStringLiteral("refresh_token")));
}

TEST_F(AuthControllerTest, SessionLimitAsksThenRepeatsWithTheChosenSessions) {
    signInDirectly();
    server.route("POST", "/api/auth/signin",
                 QList<Answer>{limitAnswer("s1"), limitAnswer("s2"), Answer::json(200, kSigninBody)});
    QList<QStringList> asked;
    EvictConfirmCallback confirm = [&](QList<EvictCandidate> candidates) -> QCoro::Task<bool> {
        QStringList ids;
        for (const auto& c : candidates)
            ids << c.sessionId;
        asked << ids;
        co_return true;
    };
    test::await(controller().signin(QStringLiteral("mina@example.com"), QStringLiteral(" pw "), confirm, true));
    // The first 409 names s1, so the member is asked and the request goes again with s1 confirmed.
    // That brings a 409 for s2, a second question and a third request. Each repeat carries just
    // the ids of the latest question, ["s2"] and not ["s1","s2"].
    ASSERT_EQ(asked, (QList<QStringList>{{"s1"}, {"s2"}}));
    const auto sent = requestsTo("/api/auth/signin");
    ASSERT_EQ(sent.size(), 3);
    // The whole body is compared: the first request has no confirmEvictSessionIds, and the spaces
    // around the password are kept.
    EXPECT_EQ(
        sent[0].body,
        QByteArray(R"({"email":"mina@example.com","password":" pw ","rememberMe":true,"supportsEvictConfirm":true})"));
    EXPECT_TRUE(sent[1].body.endsWith(R"("confirmEvictSessionIds":["s1"]})"));
    EXPECT_TRUE(sent[2].body.endsWith(R"("confirmEvictSessionIds":["s2"]})"));
    EXPECT_TRUE(value().value().isAuthenticated);

    // Declining ends signed out, without an error and without another request.
    server.route("POST", "/api/auth/signin", limitAnswer("s3"));
    EvictConfirmCallback decline = [](QList<EvictCandidate>) -> QCoro::Task<bool> { co_return false; };
    test::await(controller().signin(QStringLiteral("mina@example.com"), QStringLiteral("pw"), decline, false));
    // Three requests from the first sign-in and one from this one; declining adds no more.
    EXPECT_EQ(requestsTo("/api/auth/signin").size(), 4);
    EXPECT_FALSE(value().hasError());
    EXPECT_EQ(value().value(), AuthState::signedOutState());
}

TEST_F(AuthControllerTest, SigninFailureIsTheErrorValue) {
    signInDirectly();
    server.route("POST", "/api/auth/signin", Answer::json(401, R"({"error":"INVALID_CREDENTIALS"})"));
    EvictConfirmCallback never = [](QList<EvictCandidate>) -> QCoro::Task<bool> { co_return true; };
    test::await(controller().signin(QStringLiteral("a@b.c"), QStringLiteral("x"), never, true));
    // A refused sign-in is published as the provider's error value; signin itself does not throw.
    EXPECT_TRUE(value().errorIs<kit::http::HttpError>());
    // A failed sign-in leaves the earlier token alone.
    EXPECT_EQ(TokenStorage::instance().accessToken(), QStringLiteral("access-1"));
}

TEST_F(AuthControllerTest, SessionReplacedDuringARequestSignsOutWithThatReason) {
    signInDirectly();
    server.route("GET", "/api/user/me", Answer::json(401, R"({"error":"TOKEN_EXPIRED"})"));
    server.route("POST", "/api/auth/refresh", Answer::json(401, R"({"error":"SESSION_REPLACED"})"));
    // The 401 makes the client try a refresh, whose refusal names the reason. That reason reaches
    // the controller through the session-expired callback before this call ends, while the request
    // itself still fails for its caller.
    EXPECT_THROW(test::await(apiClient().get(QStringLiteral("/api/user/me"))), kit::http::HttpError);
    EXPECT_EQ(value().value(), AuthState::signedOutState(QStringLiteral("SESSION_REPLACED")));
    EXPECT_FALSE(TokenStorage::instance().accessToken());
    EXPECT_FALSE(appGlobals().pendingLogoutReason);

    // A later expiry without a reason keeps the first one.
    test::await(controller().setExpired());
    EXPECT_EQ(value().value().reason, QStringLiteral("SESSION_REPLACED"));
}

// Requests failing together share one refresh; only the first expiry carries the reason, and the
// keyring answering later must not let a reasonless one overwrite it.
TEST_F(AuthControllerTest, ParallelExpiriesKeepTheSessionReplacedReason) {
    signInDirectly();
    // Removals stay open for a while, which leaves the first expiry unfinished when the next ones
    // come in.
    store.deferRemovals = true;
    server.route("GET", "/api/user/me", Answer::json(401, R"({"error":"TOKEN_EXPIRED"})"));
    Answer replaced = Answer::json(401, R"({"error":"SESSION_REPLACED"})");
    // Holds the shared refresh open long enough for all three requests to be refused and join it;
    // an instant answer could let one of them begin a refresh of its own.
    replaced.delay = std::chrono::milliseconds(100);
    server.route("POST", "/api/auth/refresh", replaced);
    auto all = []() -> QCoro::Task<int> {
        const QString path = QStringLiteral("/api/user/me");
        // QCoro tasks start when they are called, so the three requests are under way together
        // before the first co_await. The loop below just collects their results.
        auto a = apiClient().get(path);
        auto b = apiClient().get(path);
        auto c = apiClient().get(path);
        int failures = 0;
        for (auto* task : {&a, &b, &c}) {
            try {
                co_await std::move(*task);
            } catch (const kit::http::HttpError&) {
                ++failures;
            }
        }
        co_return failures;
    };
    EXPECT_EQ(test::await(all()), 3);
    // Three failures but a single refresh: the requests waited for the same one.
    EXPECT_EQ(requestsTo("/api/auth/refresh").size(), 1);
    EXPECT_EQ(value().value(), AuthState::signedOutState(QStringLiteral("SESSION_REPLACED")));

    // The same when two expiries are reported directly.
    signInDirectly();
    auto first = controller().setExpired(QStringLiteral("SESSION_REPLACED"));
    // Started before the first is awaited, so the expiry without a reason arrives while the other
    // may still be clearing the store.
    auto second = controller().setExpired();
    test::await(std::move(first));
    test::await(std::move(second));
    EXPECT_EQ(value().value().reason, QStringLiteral("SESSION_REPLACED"));
}

TEST_F(AuthControllerTest, ConsentRequiredHoldsTheMemberUntilRecorded) {
    signInDirectly();
    server.route("GET", "/api/pages", Answer::json(403, R"({"error":"CONSENT_REQUIRED"})"));
    EXPECT_THROW(test::await(apiClient().get(QStringLiteral("/api/pages"))), kit::http::HttpError);
    // A 403 with this code does not end the session. It sets a flag on the signed-in state, and
    // the request still fails for its caller.
    EXPECT_TRUE(value().value().consentRequired);
    EXPECT_TRUE(value().value().isAuthenticated);

    server.route("POST", "/api/auth/consent", Answer::json(500, "{}"));
    EXPECT_THROW(test::await(controller().acceptFirstLoginConsent()), kit::http::HttpError);
    // The flag drops just once the service has recorded the consent; a failed attempt throws and
    // leaves the member held.
    EXPECT_TRUE(value().value().consentRequired);

    server.route("POST", "/api/auth/consent", Answer::json(200, "{}"));
    test::await(controller().acceptFirstLoginConsent());
    EXPECT_FALSE(value().value().consentRequired);
    EXPECT_EQ(requestsTo("/api/auth/consent").last().body, QByteArray(R"({"channel":"mobile"})"));
}

TEST_F(AuthControllerTest, CallbacksFollowEveryBuild) {
    start();
    ASSERT_TRUE(appGlobals().sessionExpiredCallback);
    // Both callbacks are emptied first, so finding them set afterwards shows that the second build
    // installed them and that they are not left from the first.
    appGlobals().sessionExpiredCallback = nullptr;
    appGlobals().consentRequiredCallback = nullptr;
    container.invalidate(authControllerProvider);
    start();
    EXPECT_TRUE(appGlobals().sessionExpiredCallback);
    EXPECT_TRUE(appGlobals().consentRequiredCallback);
}

// Notes that an answer came back while `after` holds.
class AnswerSeen : public kit::http::Interceptor {
public:
    // Keeps references, not copies, so both flags must outlive each response that passes through.
    // Passing responseHook to the base asks for the response step.
    AnswerSeen(const bool& after, bool& seen) : Interceptor(responseHook), after_(after), seen_(seen) {}
    QCoro::Task<kit::http::ResponseStep> onResponse(kit::http::Response response, kit::http::HttpClient&) override {
        if (after_)
            seen_ = true;
        // The response goes on unchanged; this interceptor just watches.
        co_return kit::http::ResponseStep::next(std::move(response));
    }

private:
    const bool& after_;
    bool& seen_;
};

// A restore outlived by its container and clock (a test's end, a process that is ending) ends where its answer
// wakes it: it reads neither the controller nor the clock it started on, and stores no token.
TEST_F(AuthControllerTest, ARestoreOutlivedByItsOwnerEndsWhereItWakes) {
    storeRefreshCookie();
    server.route("POST", "/api/auth/refresh", Answer::json(200, R"({"auth":{"accessToken":"fresh"}})"));
    // Held in place, as a test's own members are, so what is left of it after its end is what a late read meets.
    std::optional<kit::VirtualClock> ownClock(std::in_place);
    // Makes ownClock the default while it lives, so the restore started below runs on a clock this
    // test can destroy.
    std::optional<kit::ScopedDefaultClock> ownScope(std::in_place, *ownClock);
    auto owner = std::make_unique<kit::ProviderContainer>();
    bool gone = false;
    server.route("POST", "/api/auth/auto-signin", [&](const RecordedRequest&) {
        // Destroys everything the restore started on while it is still waiting for this very
        // answer. The container goes first, then the scope, and the clock last because the scope
        // refers to it.
        owner.reset();
        ownScope.reset();
        ownClock.reset();
        gone = true;
        return Answer::json(200, kSigninBody);
    });
    bool answered = false;
    apiClient().addInterceptor(std::make_shared<AnswerSeen>(gone, answered));
    (void)owner->read(authControllerProvider);
    waitFor([&] { return answered; });
    // The interceptor sees the answer before the restore does, so pending events are run to let
    // the restore wake and end.
    QCoreApplication::processEvents();
    // "fresh" was stored by the refresh, before the owner went. The answer's access-1 must not
    // replace it.
    EXPECT_EQ(TokenStorage::instance().accessToken(), QStringLiteral("fresh"));
}

// Sign-out against a service that is down still sends the request and leaves no usable login behind.
TEST_F(AuthControllerTest, SignOutWithTheServiceDownForgetsTheRefreshCookie) {
    signInDirectly();
    // Stored after signing in, since a cookie present earlier would make the restore send a
    // refresh. It also lets the test see the cookie go out with the logout.
    storeRefreshCookie();
    Answer down;
    down.closeWithoutAnswer = true;
    server.route("POST", "/api/auth/logout", down);
    test::await(controller().logout());
    // The network layer may resend once on a dropped connection; what matters is that it went out.
    ASSERT_GE(requestsTo("/api/auth/logout").size(), 1);
    // The request still carries the token and the cookie, so both are cleared after it has been
    // built and not before.
    EXPECT_EQ(requestsTo("/api/auth/logout").first().header("Authorization"), QByteArray("Bearer access-1"));
    EXPECT_TRUE(requestsTo("/api/auth/logout").first().header("Cookie").value_or("").contains("refreshToken=r1"));
    EXPECT_EQ(value().value(), AuthState::signedOutState());
    EXPECT_FALSE(TokenStorage::instance().accessToken());
    EXPECT_FALSE(hasRefreshCookie());
    // Also gone from the stored entry, so the next start cannot restore it.
    const QString host = QUrl(server.baseUrl()).host();
    // Looked up with and without the cookie_ prefix, so the check holds whichever key is used. A
    // key that is not there gives an empty value and passes, as does an entry rewritten without
    // the cookie.
    EXPECT_FALSE(cookies->entries.value(QStringLiteral("cookie_") + host).contains(QStringLiteral("refreshToken")));
    EXPECT_FALSE(cookies->entries.value(host).contains(QStringLiteral("refreshToken")));
}

TEST_F(AuthControllerTest, SignOutWaitsForARunningRefreshBeforeClearing) {
    signInDirectly();
    storeRefreshCookie();
    server.route("POST", "/api/auth/logout", Answer::json(200, "{}"));
    std::vector<QString> order;
    // Takes the place of the wait for a running refresh and lets that refresh succeed at the worst
    // moment: it stores cookie r2 and the token "renewed". Were sign-out to clear before waiting,
    // both would outlive it.
    appGlobals().waitForRefreshInFlight = [&]() -> QCoro::Task<void> {
        order.push_back(QStringLiteral("refresh ended"));
        // A renewed cookie lands while the sign-out is under way.
        const QUrl url(server.baseUrl() + QStringLiteral("/api/auth/refresh"));
        const QStringList renewed{QStringLiteral("refreshToken=r2; Path=/")};
        co_await cookieJar()->saveFromResponse(url, renewed);
        TokenStorage::instance().setAccessToken(QStringLiteral("renewed"));
    };
    test::await(controller().logout());
    // The closure refers to locals of this test, so it is swapped for one that gives a finished
    // task before they go out of scope.
    appGlobals().waitForRefreshInFlight = [] { return []() -> QCoro::Task<void> { co_return; }(); };
    // Shows that the wait really ran; without it the two checks below could pass with no refresh
    // in play.
    EXPECT_EQ(order.size(), 1u);
    EXPECT_FALSE(hasRefreshCookie());
    EXPECT_FALSE(TokenStorage::instance().accessToken());
}

// Sign-out first ends what the member started (a recording), while the token still signs its requests.
TEST_F(AuthControllerTest, SignOutEndsTheMembersWorkBeforeTheTokenGoes) {
    signInDirectly();
    server.route("POST", "/api/auth/logout", Answer::json(200, "{}"));
    int calls = 0;
    std::optional<QString> tokenThen;
    // Starts at -1 so that a callback that never ran cannot be taken for one that saw 0 requests.
    qsizetype logoutsThen = -1;
    appGlobals().signingOutCallback = [&] {
        ++calls;
        tokenThen = TokenStorage::instance().accessToken();
        logoutsThen = requestsTo("/api/auth/logout").size();
    };
    test::await(controller().logout());
    // Cleared because the lambda refers to locals that end with this test.
    appGlobals().signingOutCallback = nullptr;
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(tokenThen, QStringLiteral("access-1"));
    // No logout had reached the server when the callback ran, and access-1 was still stored, so
    // work ended there can still send signed requests.
    EXPECT_EQ(logoutsThen, 0);
    EXPECT_EQ(value().value(), AuthState::signedOutState());
}

TEST_F(AuthControllerTest, ExpiryAfterSignOutChangesNothing) {
    signInDirectly();
    server.route("POST", "/api/auth/logout", Answer::json(200, "{}"));
    test::await(controller().logout());
    // Already signed out, so the late reason is dropped; otherwise a member who left by choice
    // would be told that the session was replaced.
    test::await(controller().setExpired(QStringLiteral("SESSION_REPLACED")));
    EXPECT_EQ(value().value(), AuthState::signedOutState());
}

} // namespace
