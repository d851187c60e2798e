/*
 * Sends the social sign-in, login-ticket, linking and sign-up requests through one HttpClient and
 * turns the answers into typed results. The four operations that can end in a session (login
 * ticket, the two native sign-ins and link) build a JSON object and hand it to call, which posts
 * it, singles out the session-limit refusal and passes the body to parseSocialResult. The other
 * operations use the client directly and read their own answers. A link-required result carries
 * the linkTicket that link and linkSendCode send back. The object holds no state besides its
 * client pointer, so such tickets are the caller's to keep.
 */
#include "app/api/social_auth_api.h"

#include "app/api/api_client.h"
#include "app/api/api_envelope.h"
#include "app/api/auth_api.h"
#include "app/api/dto/dto_reading.h"
#include "kit/http/http_client.h"
#include "kit/http/http_error.h"
#include "kit/json/json_reader.h"
#include "kit/json/json_writer.h"

#include <memory>

namespace vl {

using kit::http::HttpError;
using kit::http::RequestBody;
using kit::http::Response;

namespace {

// A JSON null counts as a missing key, so callers test one pointer for both. The result points
// into map and is good only while map lives unchanged.
const boost::json::value* member(const boost::json::object& map, std::string_view key) {
    const auto it = map.find(key);
    if (it == map.end() || it->value().is_null())
        return nullptr;
    return &it->value();
}

// Gives none when the body is no object or its "data" is missing, null or of another kind. The
// pointer reaches into body, so the Response it came from must outlive its use.
const boost::json::object* dataMap(const boost::json::value& body) {
    if (!body.is_object())
        return nullptr;
    const auto* data = member(body.get_object(), "data");
    return data && data->is_object() ? &data->get_object() : nullptr;
}

// Reads the ticket from the error's own answer body. An error without a response, such as a lost
// connection, gives none.
std::optional<QString> loginTicketOf(const HttpError& error) {
    if (!error.response())
        return std::nullopt;
    const auto* data = dataMap(error.response()->data);
    if (!data)
        return std::nullopt;
    const auto* ticket = member(*data, "loginTicket");
    if (!ticket || !ticket->is_string())
        return std::nullopt;
    return kit::toQString(ticket->get_string());
}

} // namespace

SocialResult parseSocialResult(const boost::json::value& body) {
    if (body.is_object()) {
        // A top-level "auth" object is tried first, so it wins over whatever "data" says. An
        // "auth" of another kind is passed over and "data" is still tried.
        const auto* auth = member(body.get_object(), "auth");
        if (auth && auth->is_object())
            return SocialSession{SigninResponseDto::fromAuthObject(auth->get_object())};
    }
    if (const auto* data = dataMap(body)) {
        const kit::JsonReader reader(*data, QStringLiteral("data"));
        const auto* status = member(*data, "status");
        // A missing or non-string status becomes an empty text, which matches none of the states
        // below and so ends at the throw. For example, {"data":{"status":"LINKED"}} gives
        // SocialLinked, while {"data":{"status":7}} throws.
        const QString state = status && status->is_string() ? kit::toQString(status->get_string()) : QString();
        if (state == QStringLiteral("SIGNUP_REQUIRED")) {
            SocialSignupRequired result;
            result.signupTicket = dto::requiredText(reader, "signupTicket");
            if (const auto prefill = reader.optReader("prefill")) {
                result.name = prefill->text("name");
                result.email = prefill->text("email");
                result.emailVerified = prefill->isTrue("emailVerified");
            } else if (reader.has("prefill")) {
                // A prefill that is there but gives no reader is reported as a wrong kind rather
                // than treated as left out.
                reader.fail("prefill", QStringLiteral("object"), *reader.find("prefill"));
            }
            return result;
        }
        if (state == QStringLiteral("LINK_REQUIRED")) {
            SocialLinkRequired result;
            result.linkTicket = dto::requiredText(reader, "linkTicket");
            result.maskedEmail = reader.text("maskedEmail");
            result.hasPassword = reader.isNotFalse("hasPassword");
            return result;
        }
        if (state == QStringLiteral("LINKED"))
            return SocialLinked{};
    }
    throw MissingAuthDataException();
}

// Shared path of the sign-in operations. Path and body are taken by value because the coroutine
// suspends and a caller's temporaries may be gone by the time it resumes.
QCoro::Task<SocialResult> SocialAuthApi::call(QString path, boost::json::object body) {
    RequestBody requestBody = RequestBody::json(std::move(body));
    // Declared outside the try block so the answer can be read after it. It is filled only when
    // the request finishes without an error.
    std::optional<Response> response;
    try {
        auto task = client_->post(path, std::move(requestBody));
        response = co_await std::move(task);
    } catch (const HttpError& error) {
        // No candidates means the failure is not a session-limit refusal, so the HttpError goes on
        // unchanged.
        auto candidates = parseEvictConfirm(error);
        if (!candidates)
            throw;
        // The ticket from the refusal travels with the candidates, so the caller can go on through
        // loginTicket with the session ids it agreed to end. The ticket may be none.
        throw SocialEvictConfirmRequired(std::move(*candidates), loginTicketOf(error));
    }
    // A null body is told apart here as a decoding error; parseSocialResult would report it as
    // missing sign-in data.
    if (response->data.is_null())
        throw kit::JsonDecodeError(QString(), QStringLiteral("object"), QStringLiteral("null"));
    co_return parseSocialResult(response->data);
}

QCoro::Task<SocialResult> SocialAuthApi::loginTicket(QString ticket,
                                                     std::optional<QStringList> confirmEvictSessionIds) {
    kit::JsonObjectBuilder request;
    request.set("ticket", ticket).set("rememberMe", true).set("supportsEvictConfirm", true);
    // Only a missing list leaves the key out. An empty list is still sent, as an empty array, so
    // "not asked yet" and "nothing chosen" differ on the wire.
    if (confirmEvictSessionIds)
        request.set("confirmEvictSessionIds", kit::toJson(*confirmEvictSessionIds));
    auto task = call(QStringLiteral("/api/auth/login-ticket"), request.take());
    co_return co_await std::move(task);
}

// The caller builds the whole body and it is posted as given. Only companyId is read as required;
// the login ticket and the starter page may be missing from a good answer.
QCoro::Task<SignupResult> SocialAuthApi::signup(boost::json::object body) {
    RequestBody requestBody = RequestBody::json(std::move(body));
    auto task = client_->post(QStringLiteral("/api/auth/signup"), std::move(requestBody));
    const Response response = co_await std::move(task);
    const kit::JsonReader data = dto::authAnswerData(response.data);
    SignupResult result;
    result.companyId = dto::requiredText(data, "companyId");
    result.loginTicket = data.optText("loginTicket");
    result.starterPageId = data.optText("starterPageId");
    co_return result;
}

QCoro::Task<void> SocialAuthApi::registerUser(boost::json::object body) {
    RequestBody requestBody = RequestBody::json(std::move(body));
    auto task = client_->post(QStringLiteral("/api/auth/register-user"), std::move(requestBody));
    // The answer's body is not read: finishing without an exception is the whole result.
    co_await std::move(task);
}

// The provider becomes one segment of the path, so "apple" posts an empty JSON object to
// /api/auth/social/apple/nonce.
QCoro::Task<QString> SocialAuthApi::nonce(QString provider) {
    const QString path = QStringLiteral("/api/auth/social/") + api::pathSegment(provider) + QStringLiteral("/nonce");
    RequestBody requestBody = RequestBody::json(boost::json::object());
    auto task = client_->post(path, std::move(requestBody));
    const Response response = co_await std::move(task);
    const auto* data = dataMap(response.data);
    if (!data) {
        // Looks at "data" again only to name what was found in its place. {"data":[1]} reports the
        // kind of the array, while {"data":null}, a missing key or a body that is no object
        // reports "null".
        const auto* found = response.data.is_object() ? member(response.data.get_object(), "data") : nullptr;
        throw kit::JsonDecodeError(QStringLiteral("data"), QStringLiteral("object"),
                                   found ? kit::jsonKindName(*found) : QStringLiteral("null"));
    }
    co_return dto::requiredText(kit::JsonReader(*data, QStringLiteral("data")), "nonce");
}

QCoro::Task<SocialResult> SocialAuthApi::native(QString idToken, QString nonce, bool rememberMe,
                                                std::optional<QString> tenantCompanyId) {
    kit::JsonObjectBuilder request;
    request.set("idToken", idToken).set("nonce", nonce).set("rememberMe", rememberMe);
    // The supportsEvictConfirm flag goes with each request made through call, since call is where
    // a session-limit refusal is turned into SocialEvictConfirmRequired.
    request.set("supportsEvictConfirm", true).setIfNotEmpty("tenantCompanyId", tenantCompanyId);
    auto task = call(QStringLiteral("/api/auth/social/google/native"), request.take());
    co_return co_await std::move(task);
}

// Apple hands over the user's name only at the first authorization, so both name parts are
// optional and are sent only when they hold something.
QCoro::Task<SocialResult> SocialAuthApi::nativeApple(QString identityToken, QString authorizationCode, QString nonce,
                                                     std::optional<QString> givenName,
                                                     std::optional<QString> familyName, bool rememberMe,
                                                     std::optional<QString> tenantCompanyId) {
    kit::JsonObjectBuilder request;
    request.set("identityToken", identityToken).set("authorizationCode", authorizationCode).set("nonce", nonce);
    request.setIfNotEmpty("givenName", givenName).setIfNotEmpty("familyName", familyName);
    request.set("rememberMe", rememberMe).set("supportsEvictConfirm", true);
    request.setIfNotEmpty("tenantCompanyId", tenantCompanyId);
    auto task = call(QStringLiteral("/api/auth/social/apple/native"), request.take());
    co_return co_await std::move(task);
}

QCoro::Task<QStringList> SocialAuthApi::providers(QString client) {
    kit::http::QueryParameters query{{QStringLiteral("client"), client}};
    std::optional<Response> response;
    try {
        auto task = client_->get(QStringLiteral("/api/auth/social/providers"), std::move(query));
        response = co_await std::move(task);
    } catch (const HttpError& error) {
        // Only this status is read as "no providers"; other HTTP errors go on to the caller.
        if (error.statusCode() == 404)
            co_return QStringList();
        throw;
    }
    const auto* data = dataMap(response->data);
    // An answer without a "data" object also gives an empty list, so the caller cannot tell it
    // from a 404.
    if (!data)
        co_return QStringList();
    co_return kit::JsonReader(*data, QStringLiteral("data")).tolerantTextList("providers");
}

QCoro::Task<SocialResult> SocialAuthApi::link(QString linkTicket, std::optional<QString> password,
                                              std::optional<QString> code) {
    kit::JsonObjectBuilder request;
    // Password and code are each sent only when given; nothing here checks that one of them is.
    // The answer is parsed like any sign-in, so it may be a session as well as a plain LINKED.
    request.set("linkTicket", linkTicket).setIfPresent("password", password).setIfPresent("code", code);
    request.set("supportsEvictConfirm", true);
    auto task = call(QStringLiteral("/api/auth/social/link"), request.take());
    co_return co_await std::move(task);
}

// Uses the same linkTicket as link. Only success or failure comes back, through the exception.
QCoro::Task<void> SocialAuthApi::linkSendCode(QString linkTicket) {
    kit::JsonObjectBuilder request;
    request.set("linkTicket", linkTicket);
    RequestBody requestBody = RequestBody::json(request.take());
    auto task = client_->post(QStringLiteral("/api/auth/social/link/send-code"), std::move(requestBody));
    co_await std::move(task);
}

QCoro::Task<std::optional<boost::json::object>> SocialAuthApi::signupSurvey() {
    try {
        auto task = client_->get(QStringLiteral("/api/auth/signup-survey"));
        const Response response = co_await std::move(task);
        // Returns a copy of the object, because data points into the response, which ends with
        // this block.
        if (const auto* data = dataMap(response.data))
            co_return *data;
    } catch (...) {
        // The survey is optional: the wizard goes on without it.
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<LoginMethods>> SocialAuthApi::loginMethods() {
    try {
        auto task = client_->get(QStringLiteral("/api/auth/social/identities"));
        const Response response = co_await std::move(task);
        // None means the methods could not be learned, which differs from a result whose
        // hasPassword is false. An answer without a "data" object counts as not learned.
        if (const auto* data = dataMap(response.data))
            co_return LoginMethods{kit::JsonReader(*data).isNotFalse("hasPassword")};
    } catch (...) {
        // Unknown methods: the caller asks for what it needs.
    }
    co_return std::nullopt;
}

// Keeps one object and compares its client's address with the current apiClient() on each call. A
// changed client replaces the object and destroys the old one, so callers should ask again instead
// of storing the reference.
SocialAuthApi& socialAuthApi() {
    static std::unique_ptr<SocialAuthApi> api;
    kit::http::HttpClient& client = apiClient();
    if (!api || &api->client() != &client)
        api = std::make_unique<SocialAuthApi>(client);
    return *api;
}

} // namespace vl
