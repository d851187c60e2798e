/*
 * Sends the authentication requests over one HTTP client and turns their answers into typed
 * results. JSON bodies go out through postJson; sign-in answers are read from the whole body by
 * their own DTO, the other typed ones through dataAnswer's envelope. A sign-in refused at the
 * session limit takes a second path: parseEvictConfirm reads the sessions from the HTTP error,
 * signin throws them as EvictConfirmRequired, and the caller can repeat signin with the ids that
 * were confirmed.
 */
#include "app/api/auth_api.h"

#include "app/api/api_client.h"
#include "app/api/api_request.h"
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

// A trimmed, non-empty text; anything else is none.
std::optional<QString> str(const boost::json::value* value) {
    if (!value || !value->is_string())
        return std::nullopt;
    QString text = kit::toQString(value->get_string()).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// Null means that the key is absent. A key holding JSON null still gives a pointer, so callers
// test the kind as well.
const boost::json::value* member(const boost::json::object& map, std::string_view key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->value();
}

// Only the session id is required, because a confirmation cannot name the session without it.
// Every other member that is missing or has the wrong kind falls back to a default or stays empty.
std::optional<EvictCandidate> parseCandidate(const boost::json::value& value) {
    if (!value.is_object())
        return std::nullopt;
    const auto& map = value.get_object();
    const auto sessionId = str(member(map, "sessionId"));
    if (!sessionId)
        return std::nullopt;
    EvictCandidate candidate;
    candidate.sessionId = *sessionId;
    const auto platform = str(member(map, "platform"));
    const auto* device = member(map, "device");
    if (device && device->is_object()) {
        const auto& d = device->get_object();
        // The kind comes from the device, then from the platform, then is "web". A device without
        // a "kind" beside "platform":"ios" gives "ios"; with neither it gives "web".
        candidate.device.kind = str(member(d, "kind")).value_or(platform.value_or(QStringLiteral("web")));
        candidate.device.browser = str(member(d, "browser"));
        candidate.device.os = str(member(d, "os"));
        candidate.device.model = str(member(d, "model"));
    } else {
        candidate.device.kind = platform.value_or(QStringLiteral("web"));
    }
    const auto* lastSeen = member(map, "lastSeenAt");
    if (lastSeen && lastSeen->is_string()) {
        // A time that cannot be parsed leaves the field empty and keeps the candidate. A valid one
        // is converted for display: 10:00Z becomes 19:00 on a machine at UTC+9.
        const QDateTime parsed =
            QDateTime::fromString(kit::toQString(lastSeen->get_string()).trimmed(), Qt::ISODateWithMs);
        if (parsed.isValid())
            candidate.lastSeenAt = parsed.toLocalTime();
    }
    return candidate;
}

} // namespace

// Narrows step by step: status 409, an object body, the exact error code, then an object under
// "data". A mismatch at any step gives none, which makes signin pass the original error on.
std::optional<QList<EvictCandidate>> parseEvictConfirm(const HttpError& error) {
    const auto& response = error.response();
    if (!response || response->statusCode != 409 || !response->data.is_object())
        return std::nullopt;
    const auto& body = response->data.get_object();
    const auto* code = member(body, "error");
    if (!code || !code->is_string() || code->get_string() != "SESSION_LIMIT_CONFIRM")
        return std::nullopt;
    const auto* data = member(body, "data");
    if (!data || !data->is_object())
        return std::nullopt;
    QList<EvictCandidate> candidates;
    // Two shapes are accepted, a list under "evictions" or one object under "evict". The second is
    // tried only when the first is not a list, so an empty list does not fall back to it.
    const auto* evictions = member(data->get_object(), "evictions");
    if (evictions && evictions->is_array()) {
        for (const auto& entry : evictions->get_array()) {
            // One unreadable entry rejects the whole answer. With three entries and one lacking
            // its id, a list of two would hide from the member a session that the service named.
            auto candidate = parseCandidate(entry);
            if (!candidate)
                return std::nullopt;
            candidates.push_back(std::move(*candidate));
        }
    } else if (const auto* single = member(data->get_object(), "evict")) {
        if (auto candidate = parseCandidate(*single))
            candidates.push_back(std::move(*candidate));
    }
    // Keeps the promise of EvictConfirmRequired that its list is never empty; an empty list would
    // ask the member to confirm nothing.
    if (candidates.isEmpty())
        return std::nullopt;
    return candidates;
}

// Not a coroutine itself: it hands its arguments to the client and returns the client's task, so a
// failure reaches whoever awaits that task.
QCoro::Task<Response> AuthApi::postJson(QString path, boost::json::object body) {
    return client_->post(std::move(path), RequestBody::json(std::move(body)));
}

QCoro::Task<SigninResponseDto> AuthApi::autoSignin() {
    // The body is an empty object because nothing in it identifies the member; the cookie does.
    auto task = postJson(QStringLiteral("/api/auth/auto-signin"), boost::json::object());
    const Response response = co_await std::move(task);
    co_return SigninResponseDto::fromSigninBody(response.data);
}

QCoro::Task<SigninResponseDto> AuthApi::signin(QString email, QString password, bool rememberMe,
                                               std::optional<QString> tenantCompanyId,
                                               std::optional<QStringList> confirmEvictSessionIds) {
    kit::JsonObjectBuilder request;
    request.set("email", email).set("password", password).set("rememberMe", rememberMe);
    // Sent with every sign-in, the first attempt as well as the confirmed one.
    request.set("supportsEvictConfirm", true).setIfNotEmpty("tenantCompanyId", tenantCompanyId);
    // Left out on a first attempt. After EvictConfirmRequired the caller passes the session ids of
    // the candidates here, and the rest of the request is built as before.
    if (confirmEvictSessionIds)
        request.set("confirmEvictSessionIds", kit::toJson(*confirmEvictSessionIds));
    boost::json::object requestBody = request.take();
    // Declared outside the try block so that the body is decoded after it; the handler then deals
    // with the request's failures alone.
    std::optional<Response> response;
    try {
        auto task = postJson(QStringLiteral("/api/auth/signin"), std::move(requestBody));
        response = co_await std::move(task);
    } catch (const HttpError& error) {
        // Only a readable session-limit answer changes its type. Any other HttpError, a wrong
        // password for instance, is rethrown unchanged with its response.
        if (auto candidates = parseEvictConfirm(error))
            throw EvictConfirmRequired(std::move(*candidates));
        throw;
    }
    co_return SigninResponseDto::fromSigninBody(response->data);
}

QCoro::Task<void> AuthApi::logout() {
    try {
        auto task = client_->post(QStringLiteral("/api/auth/logout"));
        // The await must stay inside the try block, since a failure of the request is raised here
        // and not where the task is created.
        co_await std::move(task);
    } catch (...) {
        // The local sign-out goes on whatever the service answered.
    }
}

QCoro::Task<SendVerificationCodeResponseDto> AuthApi::sendVerificationCode(QString email,
                                                                           std::optional<QString> purpose) {
    kit::JsonObjectBuilder request;
    request.set("email", email).setIfPresent("purpose", purpose);
    auto task = api::dataAnswer<SendVerificationCodeResponseDto>(
        postJson(QStringLiteral("/api/auth/send-verification-code"), request.take()));
    co_return co_await std::move(task);
}

QCoro::Task<void> AuthApi::reactivate(QString email, std::optional<QString> password, std::optional<QString> code) {
    kit::JsonObjectBuilder request;
    request.set("email", email).setIfPresent("password", password).setIfPresent("code", code);
    auto task = postJson(QStringLiteral("/api/auth/reactivate"), request.take());
    // The answer's body is not read: returning without an exception is the whole success signal.
    // recordConsent works the same way.
    co_await std::move(task);
}

QCoro::Task<VerifyEmailResponseDto> AuthApi::verifyEmail(QString email, QString code) {
    kit::JsonObjectBuilder request;
    request.set("email", email).set("code", code);
    // dataAnswer takes over the pending post and decodes the envelope once it completes, so
    // request failures and decoding failures both surface at the single await below.
    auto task =
        api::dataAnswer<VerifyEmailResponseDto>(postJson(QStringLiteral("/api/auth/verify-email"), request.take()));
    co_return co_await std::move(task);
}

QCoro::Task<TenantInfoDto> AuthApi::getTenantInfo(QString companyId) {
    // The id is typed by the member, so it must stay one path segment.
    const QString path = QStringLiteral("/api/auth/tenant-info/") + api::pathSegment(companyId);
    auto task = api::dataAnswer<TenantInfoDto>(client_->get(path));
    co_return co_await std::move(task);
}

QCoro::Task<CheckCompanyIdResponseDto> AuthApi::checkCompanyId(QString companyId) {
    // Encoded for the same reason as in getTenantInfo: a typed "a/b" would otherwise add a path
    // level and reach a different endpoint.
    const QString path = QStringLiteral("/api/auth/check-company-id/") + api::pathSegment(companyId);
    auto task = api::dataAnswer<CheckCompanyIdResponseDto>(client_->get(path));
    co_return co_await std::move(task);
}

QCoro::Task<void> AuthApi::recordConsent() {
    kit::JsonObjectBuilder request;
    request.set("channel", "mobile");
    auto task = postJson(QStringLiteral("/api/auth/consent"), request.take());
    co_await std::move(task);
}

QCoro::Task<ConfirmPasswordResetResponseDto> AuthApi::confirmPasswordReset(QString email, QString code,
                                                                           QString newPassword) {
    kit::JsonObjectBuilder request;
    request.set("email", email).set("code", code).set("newPassword", newPassword);
    auto task = api::dataAnswer<ConfirmPasswordResetResponseDto>(
        postJson(QStringLiteral("/api/auth/reset-password/confirm"), request.take()));
    co_return co_await std::move(task);
}

QCoro::Task<WithdrawResponseDto> AuthApi::withdraw(QString email, std::optional<QString> password, QString code,
                                                   WithdrawType type) {
    kit::JsonObjectBuilder request;
    request.set("email", email).setIfPresent("password", password).set("code", code);
    // The type goes out as the text that expectedType gives for the enum value, next to the code,
    // which is a required argument here while the password is optional.
    request.set("expectedType", expectedType(type));
    auto task = api::dataAnswer<WithdrawResponseDto>(postJson(QStringLiteral("/api/auth/withdraw"), request.take()));
    co_return co_await std::move(task);
}

AuthApi& authApi() {
    // Rebound when the process-wide client was replaced (tests reset it).
    static std::unique_ptr<AuthApi> api;
    kit::http::HttpClient& client = apiClient();
    // Clients are compared by address. Rebinding destroys the previous AuthApi, so callers should
    // fetch the reference anew and not keep it across a replacement of the client.
    if (!api || &api->client() != &client)
        api = std::make_unique<AuthApi>(client);
    return *api;
}

} // namespace vl
