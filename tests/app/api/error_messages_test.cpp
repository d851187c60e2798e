/*
 * Checks how a failure becomes the text a member reads, and how codes are read out of an answer's
 * body. Small builders wrap an HTTP error, with or without an answer, in a std::exception_ptr, and
 * the tests hand that pointer to the functions under test, so no server or network takes part.
 * Expected texts mostly come from the same localization objects that are passed in, which ties a
 * case to a rule rather than to wording. Literal strings are used where the exact wording or
 * spacing matters.
 */
#include <gtest/gtest.h>

#include "app/api/api_client.h"
#include "app/api/auth_exceptions.h"
#include "app/api/error_messages.h"
#include "app/auth/signin_failure.h"
#include "kit/http/http_error.h"
#include "kit/json/json_decode_error.h"
#include "kit/json/json_reader.h"

#include <boost/json/parse.hpp>

using namespace vl;
using kit::http::ErrorKind;
using kit::http::HttpError;

namespace {

// A status of 0 means no answer arrived, so the error carries no response at all, which differs
// from a response with an empty body. With a positive status, a null body becomes a JSON null
// instead of being parsed.
std::exception_ptr httpError(ErrorKind kind, int status, const char* body) {
    std::optional<kit::http::Response> response;
    if (status > 0) {
        response.emplace();
        response->statusCode = status;
        response->data = body ? kit::parseJson(body) : boost::json::value();
    }
    return std::make_exception_ptr(HttpError(kind, {}, response, QStringLiteral("failed")));
}

// The request is left default, so these cases are decided by status and body; a case that depends
// on the request's path needs unauthorizedAt.
std::exception_ptr answer(int status, const char* body) { return httpError(ErrorKind::badResponse, status, body); }

// A 401 to the request at `path`.
std::exception_ptr unauthorizedAt(const char* path) {
    // The path is the one thing that varies here: the same 401 with the same code is expected to
    // read as a failed sign-in for /api/auth/reactivate, but as an ended session for
    // /api/pages/3/rows.
    kit::http::RequestOptions request;
    request.path = QString::fromLatin1(path);
    kit::http::Response response;
    response.statusCode = 401;
    response.data = kit::parseJson(R"({"error":"ACCESS_TOKEN_EXPIRED"})");
    return std::make_exception_ptr(HttpError(ErrorKind::badResponse, request, response, QStringLiteral("failed")));
}

std::exception_ptr cutAfterSending() {
    HttpError e(ErrorKind::connectionError, {}, std::nullopt, QStringLiteral("closed"));
    // Set before the pointer is made, because make_exception_ptr stores a copy and a later change
    // to e would not reach it. Without this mark a connectionError is expected to give the
    // connection-failed text; with it, the generic one, since the request had already gone out.
    e.setClosedAfterSending();
    return std::make_exception_ptr(e);
}

const AppLocalizationsEn en;
const AppLocalizationsKo ko;

struct Case {
    const char* name;
    std::exception_ptr error;
    // A pointer to member names the text without naming a language, so one row serves each
    // localization the loop runs through.
    QString (AppLocalizations::*expected)() const; // nullptr: compare with `literal`
    const char* literal = nullptr;
};

// Must stay identical to the callMessage in the body of the test that compares with it.
const QString koreanSentence = QStringLiteral("이미 사용 중인 이메일이에요.");

} // namespace

// The rules apply in order, and the same failure gives the same rule's text in every language.
TEST(ErrorMessage, RulesInOrderInTwoLanguages) {
    // Several rows carry two signals at once, and these pin the order. The receive time-out has a
    // 500 answer with PERMISSION_DENIED, yet the time-out text wins; 426 wins over that same code;
    // and a bare Korean noun as message loses to the code beside it. Moving a rule shows up in
    // such rows, not in those with a single signal.
    const Case cases[] = {
        {"receive time-out with a body", httpError(ErrorKind::receiveTimeout, 500, R"({"error":"PERMISSION_DENIED"})"),
         &AppLocalizations::errorTimeout},
        {"connection time-out", httpError(ErrorKind::connectionTimeout, 0, nullptr), &AppLocalizations::errorTimeout},
        {"connection refused", httpError(ErrorKind::connectionError, 0, nullptr),
         &AppLocalizations::errorConnectionFailed},
        {"refresh unreachable", std::make_exception_ptr(NetworkUnavailableException()),
         &AppLocalizations::errorConnectionFailed},
        {"closed after the request went out", cutAfterSending(), &AppLocalizations::errorGeneric},
        {"426 without a code", answer(426, "{}"), &AppLocalizations::errorAppVersionUnsupported},
        {"426 beats a known code", answer(426, R"({"error":"PERMISSION_DENIED"})"),
         &AppLocalizations::errorAppVersionUnsupported},
        {"GROUP_INACTIVE", answer(400, R"({"error":"GROUP_INACTIVE"})"), &AppLocalizations::errorTableInactive},
        {"data.code TABLE_INACTIVE", answer(400, R"({"data":{"code":"TABLE_INACTIVE"}})"),
         &AppLocalizations::errorTableInactive},
        {"Korean noun falls to the code", answer(400, R"({"message":"권한","error":"PERMISSION_DENIED"})"),
         &AppLocalizations::errorCodePermissionDenied},
        {"GROUP_WRITE_DENIED shares the text", answer(403, R"({"error":"GROUP_WRITE_DENIED"})"),
         &AppLocalizations::errorCodeTableWriteDenied},
        {"blank message, callMessage not tried",
         answer(400, R"({"message":"  ","callMessage":"다시 시도해 주세요.","error":"OWNER_ONLY"})"),
         &AppLocalizations::errorCodeOwnerOnly},
        {"missing auth data", std::make_exception_ptr(MissingAuthDataException()),
         &AppLocalizations::errorMissingAuthData},
        {"401 with an unknown code", answer(401, R"({"error":"SOMETHING"})"), &AppLocalizations::errorSigninFailed},
        {"401 to a sign-in request", unauthorizedAt("/api/auth/reactivate"), &AppLocalizations::errorSigninFailed},
        {"401 to the member's work", unauthorizedAt("/api/pages/3/rows"), &AppLocalizations::logoutReasonSessionEnded},
        {"400 naming INVALID_CREDENTIALS in code", answer(400, R"({"code":"INVALID_CREDENTIALS"})"),
         &AppLocalizations::errorSigninFailed},
        {"403 with an unknown code", answer(403, R"({"error":"SOMETHING"})"), &AppLocalizations::errorGeneric},
        {"a body that is not a map", answer(400, R"("INVALID_CREDENTIALS")"), &AppLocalizations::errorGeneric},
        {"decoding failure",
         std::make_exception_ptr(
             kit::JsonDecodeError(QStringLiteral("id"), QStringLiteral("integer"), QStringLiteral("string"))),
         &AppLocalizations::errorGeneric},
        {"not a std::exception", std::make_exception_ptr(42), &AppLocalizations::errorGeneric},
    };
    // The casts give both pointers one type; a braced list of pointers to two different classes
    // would not deduce.
    for (const AppLocalizations* l10n :
         {static_cast<const AppLocalizations*>(&en), static_cast<const AppLocalizations*>(&ko)}) {
        for (const auto& c : cases) {
            EXPECT_EQ(errorMessage(*l10n, c.error), (l10n->*c.expected)())
                << c.name << " in " << l10n->localeName.toStdString();
        }
    }
}

TEST(ErrorMessage, KoreanServerSentenceShownAsWrittenInEveryLanguage) {
    // The spaces at both ends are deliberate: the sentence must come back untrimmed, and ahead of
    // the known code in the same body.
    const QString withSpaces = QStringLiteral(" 비밀번호를 확인해 주세요. ");
    const auto sentence = answer(400, R"({"message":" 비밀번호를 확인해 주세요. ","error":"PERMISSION_DENIED"})");
    EXPECT_EQ(errorMessage(en, sentence), withSpaces);
    EXPECT_EQ(errorMessage(ko, sentence), withSpaces);
    // callMessage stands in for an absent message.
    const auto fallback = answer(400, R"({"callMessage":"이미 사용 중인 이메일이에요."})");
    EXPECT_EQ(errorMessage(en, fallback), koreanSentence);
    // English sentences are not the service's own text: the generic text is shown.
    EXPECT_EQ(errorMessage(en, answer(400, R"({"message":"Bad things happened."})")), en.errorGeneric());
}

TEST(ErrorMessage, Japanese) {
    // Compared with a literal, so this checks the Japanese wording itself, not just which text was
    // picked.
    const AppLocalizationsJa ja;
    EXPECT_EQ(errorMessage(ja, std::make_exception_ptr(MissingAuthDataException())),
              QStringLiteral("サーバーの応答に認証データがありません"));
}

TEST(ErrorCodes, ReadersOfTheAnswerBody) {
    // An empty code counts as no code, and so does a failure that is not an HTTP error.
    EXPECT_EQ(serverErrorCode(answer(400, R"({"error":""})")), std::nullopt);
    EXPECT_EQ(serverErrorCode(answer(400, R"({"error":"X"})")), QStringLiteral("X"));
    EXPECT_EQ(serverErrorCode(std::make_exception_ptr(MissingAuthDataException())), std::nullopt);

    // The code inside data comes before the outer one, but only if it is a string: with 5 there,
    // the reader falls back to "E".
    EXPECT_EQ(viewerRejectionCode(answer(400, R"({"error":"E","data":{"code":"D"}})")), QStringLiteral("D"));
    EXPECT_EQ(viewerRejectionCode(answer(400, R"({"error":"E","data":{"code":5}})")), QStringLiteral("E"));
    EXPECT_EQ(viewerRejectionCode(std::make_exception_ptr(ViewerSaveRejected(QStringLiteral("C"), std::nullopt))),
              QStringLiteral("C"));
    EXPECT_EQ(ViewerSaveRejected(std::nullopt, QStringLiteral("m")).toString(),
              QStringLiteral("ViewerSaveRejected(null, m)"));

    EXPECT_TRUE(isTableReadDeniedError(answer(403, R"({"data":{"code":"TABLE_READ_DENIED"}})")));
    EXPECT_FALSE(isTableReadDeniedError(answer(403, R"({"error":"TABLE_WRITE_DENIED"})")));

    // tableId wins over groupId, and a null tableId counts as absent. The value keeps its JSON
    // type, so 5 stays a number and "g" a string.
    EXPECT_EQ(tableIdOf(kit::parseJson(R"({"groupId":5})").get_object()), boost::json::value(5));
    EXPECT_EQ(tableIdOf(kit::parseJson(R"({"tableId":7,"groupId":5})").get_object()), boost::json::value(7));
    EXPECT_EQ(tableIdOf(kit::parseJson(R"({"tableId":null,"groupId":"g"})").get_object()), boost::json::value("g"));

    EXPECT_EQ(logoutReasonMessage(ko, QStringLiteral("SESSION_REPLACED")),
              QStringLiteral("다른 기기에서 로그인되어 로그아웃되었습니다."));
    // An unknown reason gives no text instead of a generic one, so a caller has to handle the
    // empty result.
    EXPECT_EQ(logoutReasonMessage(en, QStringLiteral("OTHER")), std::nullopt);
    EXPECT_EQ(logoutReasonMessage(ko, QStringLiteral("SESSION_ENDED")),
              QStringLiteral("로그인이 만료되었습니다. 다시 로그인해 주세요."));
}

TEST(SigninFailure, CodesAndReactivationOffer) {
    struct Row {
        const char* body;
        int status;
        QString (AppLocalizations::*expected)() const;
        // Expected for the two ACCOUNT_DEACTIVATED codes alone; USER_DEACTIVATED reads much the
        // same but must not offer reactivation.
        bool reactivate;
    } rows[] = {
        {R"({"error":"ACCOUNT_DEACTIVATED"})", 403, &AppLocalizations::signinFailureAccountDeactivated, true},
        {R"({"error":"ACCOUNT_DEACTIVATED_BY_USER"})", 403, &AppLocalizations::signinFailureAccountDeactivated, true},
        {R"({"error":"USER_DEACTIVATED"})", 403, &AppLocalizations::signinFailureUserDeactivated, false},
        {R"({"error":"ACCOUNT_UNAVAILABLE"})", 403, &AppLocalizations::signinFailureAccountUnavailable, false},
        {R"({"error":"USER_NOT_APPROVED"})", 403, &AppLocalizations::signinFailureUserNotApproved, false},
        {R"({"error":"COMPANY_MISMATCH"})", 403, &AppLocalizations::signinFailureCompanyMismatch, false},
        {"{}", 401, &AppLocalizations::errorSigninFailed, false},
    };
    for (const auto& row : rows) {
        const SigninFailure failure = signinFailure(en, answer(row.status, row.body));
        EXPECT_EQ(failure.message, (en.*row.expected)()) << row.body;
        EXPECT_EQ(failure.offerReactivation, row.reactivate) << row.body;
    }
    // With no answer there is no code to look at: the text is the one errorMessage gives for this
    // failure, and nothing is offered.
    const SigninFailure missing = signinFailure(ko, std::make_exception_ptr(MissingAuthDataException()));
    EXPECT_EQ(missing.message, ko.errorMissingAuthData());
    EXPECT_FALSE(missing.offerReactivation);
}
