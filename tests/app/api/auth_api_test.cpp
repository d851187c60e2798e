/*
 * Checks how sign-in, session-limit and social sign-in answers are decoded, and what the two API
 * classes put on the wire. The first half feeds literal JSON straight into the parsers, with no
 * server involved. The second half runs AuthApi and SocialAuthApi against the fixture's scripted
 * server: a route is registered, the call is awaited, then the result or the last recorded request
 * is compared. Request bodies are matched byte for byte, so key order and omitted fields matter.
 */
#include "tests/app/state/session_fixture.h"

#include "app/api/auth_api.h"
#include "app/api/social_auth_api.h"
#include "kit/json/json_decode_error.h"

using namespace vl;
using test::Answer;
using test::kSigninBody;

namespace {

// Parses and decodes in one step, so the JSON given must be well formed for an expected exception
// to say anything about the decoding rules.
SigninResponseDto readSignin(const char* json) { return SigninResponseDto::fromSigninBody(kit::parseJson(json)); }

kit::http::HttpError conflict(const char* body) {
    kit::http::Response response;
    response.statusCode = 409;
    response.data = kit::parseJson(body);
    return kit::http::HttpError(kit::http::ErrorKind::badResponse, {}, response, QStringLiteral("409"));
}

TEST(SigninAnswer, ReadingRules) {
    // One answer exercises the lenient rules: id 3.9 is cut to 3, not rounded to 4, the string
    // "true" does not switch allAdmin on, and a blank title becomes nullopt while "  Vice  " is
    // trimmed.
    const auto answer = readSignin(
        R"({"auth":{"accessToken":"t","user":{"id":3.9,"name":"N","email":"e","phone":null,"isApproved":true},)"
        R"("account":{"companyId":"c","companyName":"C","accessPolicy":{"allAdmin":"true"},)"
        R"("titles":{"owner":"   ","deputy":"  Vice  "}}}})");
    EXPECT_EQ(answer.user.id, 3);
    // QString equality treats null and empty alike, so this does not tell which of the two a null
    // phone becomes.
    EXPECT_EQ(answer.user.phone, QString());
    EXPECT_TRUE(answer.user.permissions.isEmpty());
    EXPECT_FALSE(answer.account.accessPolicy.allAdmin);
    EXPECT_EQ(answer.account.titles.owner, std::nullopt);
    EXPECT_EQ(answer.account.titles.deputy, QStringLiteral("Vice"));

    EXPECT_THROW(readSignin(R"({"data":{"auth":{"accessToken":"t","user":{},"account":{}}}})"),
                 MissingAuthDataException);
    EXPECT_THROW(readSignin(R"({"auth":{"accessToken":"t","user":{"id":1,"name":"N","email":"e"}}})"),
                 MissingAuthDataException);
    // A wrongly typed permission entry or isApproved fails the whole answer, unlike allAdmin
    // above, which falls back to false.
    EXPECT_THROW(
        readSignin(R"({"auth":{"accessToken":"t","user":{"id":1,"name":"N","email":"e","permissions":["a",1]},)"
                   R"("account":{"companyId":"c","companyName":"C"}}})"),
        kit::JsonDecodeError);
    EXPECT_THROW(readSignin(R"({"auth":{"accessToken":"t","user":{"id":1,"name":"N","email":"e","isApproved":"yes"},)"
                            R"("account":{"companyId":"c","companyName":"C"}}})"),
                 kit::JsonDecodeError);
}

TEST(UserLeadershipTest, LeaderAndUserManagement) {
    UserInfoDto member;
    EXPECT_FALSE(UserLeadership::isLeaderIn(member, nullptr));
    // The permission alone is enough here; a null account is accepted and simply grants nothing.
    member.permissions = {QStringLiteral("user_manage")};
    EXPECT_TRUE(UserLeadership::canManageUsersIn(member, nullptr));
    AccountInfoDto account;
    account.accessPolicy.allAdmin = true;
    EXPECT_TRUE(UserLeadership::isLeaderIn(UserInfoDto{}, &account));
}

TEST(EvictConfirm, CandidatesOfTheSessionLimitAnswer) {
    // Each candidate covers a different gap: " a " is trimmed and its platform becomes the device
    // kind, "b" has no platform and falls back to "web", and "c" keeps its place although its date
    // cannot be read.
    const auto candidates =
        parseEvictConfirm(conflict(R"({"error":"SESSION_LIMIT_CONFIRM","data":{"evictions":[)"
                                   R"({"sessionId":" a ","platform":"ios","lastSeenAt":"2024-05-01T10:00:00Z"},)"
                                   R"({"sessionId":"b","device":{"browser":"Firefox","os":" "}},)"
                                   R"({"sessionId":"c","lastSeenAt":"yesterday"}]}})"));
    ASSERT_TRUE(candidates);
    ASSERT_EQ(candidates->size(), 3);
    EXPECT_EQ(candidates->at(0).sessionId, QStringLiteral("a"));
    EXPECT_EQ(candidates->at(0).device.kind, QStringLiteral("ios"));
    // The kind is set to "ios" yet the device still counts as empty, so kind plays no part in
    // isEmpty.
    EXPECT_TRUE(candidates->at(0).device.isEmpty());
    EXPECT_EQ(candidates->at(0).lastSeenAt, QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC).toLocalTime());
    // QDateTime equality compares instants and would also hold for a UTC value; this line is what
    // proves the conversion to local time.
    EXPECT_EQ(candidates->at(0).lastSeenAt->timeSpec(), Qt::LocalTime);
    EXPECT_EQ(candidates->at(1).device.kind, QStringLiteral("web"));
    EXPECT_EQ(candidates->at(1).device.browser, QStringLiteral("Firefox"));
    EXPECT_EQ(candidates->at(1).device.os, std::nullopt);
    EXPECT_EQ(candidates->at(2).lastSeenAt, std::nullopt);

    // One entry without a sessionId rejects the whole list, even though the first entry is
    // readable.
    EXPECT_FALSE(parseEvictConfirm(
        conflict(R"({"error":"SESSION_LIMIT_CONFIRM","data":{"evictions":[{"sessionId":"a"},{"platform":"web"}]}})")));
    const auto single =
        parseEvictConfirm(conflict(R"({"error":"SESSION_LIMIT_CONFIRM","data":{"evict":{"sessionId":"z"}}})"));
    ASSERT_TRUE(single);
    EXPECT_EQ(single->first().sessionId, QStringLiteral("z"));
    // The same data under another error code gives no candidates, so the code is checked as well
    // as the shape.
    EXPECT_FALSE(parseEvictConfirm(conflict(R"({"error":"OTHER","data":{"evict":{"sessionId":"z"}}})")));
}

TEST(SocialResultTest, Outcomes) {
    // An auth block without an account throws even though data says LINKED, a status that is
    // accepted on its own further down.
    EXPECT_THROW(
        parseSocialResult(kit::parseJson(
            R"({"auth":{"accessToken":"t","user":{"id":1,"name":"N","email":"e"}},"data":{"status":"LINKED"}})")),
        MissingAuthDataException);
    // The string "false" is not a boolean, so hasPassword reads as true; the next case shows a
    // real false being honoured.
    const auto link = std::get<SocialLinkRequired>(parseSocialResult(
        kit::parseJson(R"({"data":{"status":"LINK_REQUIRED","linkTicket":"L","hasPassword":"false"}})")));
    EXPECT_TRUE(link.hasPassword);
    EXPECT_EQ(link.maskedEmail, QString());
    EXPECT_FALSE(std::get<SocialLinkRequired>(
                     parseSocialResult(
                         kit::parseJson(R"({"data":{"status":"LINK_REQUIRED","linkTicket":"L","hasPassword":false}})")))
                     .hasPassword);
    const auto signup = std::get<SocialSignupRequired>(parseSocialResult(
        kit::parseJson(R"({"data":{"status":"SIGNUP_REQUIRED","signupTicket":"S","prefill":null}})")));
    EXPECT_EQ(signup, (SocialSignupRequired{QStringLiteral("S"), {}, {}, false}));
    EXPECT_TRUE(
        std::holds_alternative<SocialLinked>(parseSocialResult(kit::parseJson(R"({"data":{"status":"LINKED"}})"))));
    // An unknown status counts as missing auth data, while a known status with a ticket of the
    // wrong type is a decode error.
    EXPECT_THROW(parseSocialResult(kit::parseJson(R"({"data":{"status":"ELSE"}})")), MissingAuthDataException);
    EXPECT_THROW(parseSocialResult(kit::parseJson(R"({"data":{"status":"LINK_REQUIRED","linkTicket":3}})")),
                 kit::JsonDecodeError);
}

class AuthApiTest : public test::SessionFixture {};

TEST_F(AuthApiTest, RequestsOnTheWire) {
    server.route("POST", "/api/auth/signin", Answer::json(200, kSigninBody));
    // The slash in "a/b c" has to travel as %2F, otherwise it would split the id into two path
    // segments.
    server.route("GET", "/api/auth/tenant-info/a%2Fb%20c",
                 Answer::json(200, R"({"data":{"companyId":"a/b c","companyName":"X"}})"));
    AuthApi api(apiClient());
    const QString tenant;
    test::await(api.signin(QStringLiteral("e@x"), QStringLiteral("p"), false, tenant));
    // The empty tenant leaves no key in the body, and supportsEvictConfirm is sent without the
    // caller asking for it.
    EXPECT_EQ(server.requests().last().body,
              QByteArray(R"({"email":"e@x","password":"p","rememberMe":false,"supportsEvictConfirm":true})"));
    const TenantInfoDto info = test::await(api.getTenantInfo(QStringLiteral("a/b c")));
    EXPECT_EQ(info.companyId, QStringLiteral("a/b c"));
}

TEST_F(AuthApiTest, SigninAtTheLimitWithAnUnreadableCandidateIsThePlainConflict) {
    // The candidate has no sessionId, so no confirmation can be offered and the caller gets the
    // HttpError with its 409.
    server.route("POST", "/api/auth/signin",
                 Answer::json(409, R"({"error":"SESSION_LIMIT_CONFIRM","data":{"evictions":[{"platform":"web"}]}})"));
    AuthApi api(apiClient());
    try {
        test::await(api.signin(QStringLiteral("e"), QStringLiteral("p"), true));
        FAIL() << "no failure";
    } catch (const kit::http::HttpError& error) {
        EXPECT_EQ(error.statusCode(), 409);
    }
}

TEST_F(AuthApiTest, LogoutNeverFailsAndProvidersTreat404AsNone) {
    // The connection drops without an answer, yet logout must complete normally; the path check
    // then shows that the request was really sent.
    Answer down;
    down.closeWithoutAnswer = true;
    server.route("POST", "/api/auth/logout", down);
    AuthApi api(apiClient());
    test::await(api.logout());
    EXPECT_EQ(server.requests().last().path, QByteArray("/api/auth/logout"));

    SocialAuthApi social(apiClient());
    // The number 3 is skipped instead of failing the list, unlike a bad entry in permissions.
    server.route("GET", "/api/auth/social/providers",
                 Answer::json(200, R"({"data":{"providers":["google",3,"apple"]}})"));
    EXPECT_EQ(test::await(social.providers(QStringLiteral("android"))), (QStringList{"google", "apple"}));
    EXPECT_EQ(server.requests().last().query, QByteArray("client=android"));
    // Registering the same route again replaces its answer. A 404 reads as no providers, whereas
    // the 500 below reaches the caller as an error.
    server.route("GET", "/api/auth/social/providers", Answer::json(404, "{}"));
    EXPECT_TRUE(test::await(social.providers(QStringLiteral("android"))).isEmpty());
    server.route("GET", "/api/auth/social/providers", Answer::json(500, "{}"));
    EXPECT_THROW(test::await(social.providers(QStringLiteral("android"))), kit::http::HttpError);
}

TEST_F(AuthApiTest, SocialSessionLimitCarriesTheLoginTicket) {
    server.route(
        "POST", "/api/auth/social/link",
        Answer::json(409, R"({"error":"SESSION_LIMIT_CONFIRM","data":{"evict":{"sessionId":"s"},"loginTicket":"T"}})"));
    SocialAuthApi social(apiClient());
    // The outer spaces must reach the server unchanged, since trimming would alter the password.
    // The nullopt argument adds no key to the body.
    const QString password = QStringLiteral(" spaced ");
    try {
        test::await(social.link(QStringLiteral("L"), password, std::nullopt));
        FAIL() << "no failure";
    } catch (const SocialEvictConfirmRequired& limit) {
        EXPECT_EQ(limit.loginTicket, QStringLiteral("T"));
        EXPECT_EQ(limit.candidates.size(), 1);
    }
    EXPECT_EQ(server.requests().last().body,
              QByteArray(R"({"linkTicket":"L","password":" spaced ","supportsEvictConfirm":true})"));
}

} // namespace
