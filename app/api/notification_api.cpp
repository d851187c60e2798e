/*
 * Wraps the endpoints for notifications, their preferences, marketing consent and the daily
 * digest, with one HTTP request per method. Answers that are read are first unwrapped by
 * api::dataEnvelope. Requests go to the client given at construction, or to the shared apiClient()
 * when there is none. Only getNotifications logs its failures, and it still passes them on.
 * notificationApi and setNotificationApi work on one process-wide slot that is filled on first
 * use.
 */
#include "app/api/notification_api.h"

#include "app/api/api_client.h"
#include "app/api/api_envelope.h"
#include "kit/http/http_client.h"
#include "kit/http/http_error.h"
#include "kit/json/json_reader.h"
#include "kit/json/json_text_form.h"
#include "kit/json/json_writer.h"

#include <QDebug>

namespace vl {

using kit::http::RequestBody;
using kit::http::Response;

namespace {

// A static inside the function is created on first use, so the slot is ready even when it is
// reached while other globals are still being set up.
std::shared_ptr<NotificationApi>& notificationApiSlot() {
    static std::shared_ptr<NotificationApi> instance;
    return instance;
}

// An object as its JSON text, any other body in its text form, null when nothing arrived.
QString answerText(const boost::json::value* body) {
    if (!body)
        return QStringLiteral("null");
    if (body->is_object())
        return QString::fromUtf8(kit::serializeJson(*body));
    if (body->is_null())
        return QStringLiteral("null");
    return kit::jsonTextForm(*body);
}

// The first body is an answer that arrived but could not be decoded, the second one came with an
// HTTP error. Without noquote, QDebug would put the text in quotes and escape its line breaks.
void logFetchFailure(const QString& error, const boost::json::value* answer, const boost::json::value* errorBody) {
    qWarning().noquote() << QStringLiteral("[notification_api] fetch failure: ") + error +
                                QStringLiteral("\nresponse=") + answerText(answer) +
                                QStringLiteral("\nerrorResponse=") + answerText(errorBody);
}

} // namespace

NotificationApi::NotificationApi(kit::http::HttpClient* client) : client_(client) {}

// Chosen anew at each call, so an object built without a client does not touch apiClient() until
// its first request.
kit::http::HttpClient& NotificationApi::client() { return client_ ? *client_ : apiClient(); }

QString notificationReadPath(std::int64_t id) {
    return QStringLiteral("/api/notification/") + QString::number(id) + QStringLiteral("/read");
}

QCoro::Task<NotificationListDto> NotificationApi::getNotifications() {
    // Declared outside the try block so that the handlers can see it. It is empty when the request
    // itself failed and filled when decoding failed: a 200 answer of the wrong shape is logged
    // under "response", with "null" under "errorResponse".
    std::optional<boost::json::value> answer;
    try {
        const QString path = QStringLiteral("/api/notification");
        auto request = client().get(path);
        const Response response = co_await std::move(request);
        answer = response.data;
        co_return NotificationListDto::fromJson(api::dataEnvelope(response.data));
    } catch (const kit::http::HttpError& error) {
        // This handler must stay ahead of the one for std::exception, which would take the error
        // first and lose its body. The bare throw below rethrows the original exception with its
        // type intact.
        const boost::json::value* body = error.response() ? &error.response()->data : nullptr;
        logFetchFailure(error.toString(), answer ? &*answer : nullptr, body);
        throw;
    } catch (const std::exception& error) {
        logFetchFailure(QString::fromUtf8(error.what()), answer ? &*answer : nullptr, nullptr);
        throw;
    }
}

QCoro::Task<void> NotificationApi::markAsRead(std::int64_t id) {
    const QString path = notificationReadPath(id);
    auto request = client().put(path);
    co_await std::move(request);
}

QCoro::Task<void> NotificationApi::markAllAsRead() {
    const QString path = QStringLiteral("/api/notification/read-all");
    auto request = client().put(path);
    co_await std::move(request);
}

QCoro::Task<DeleteReadResponseDto> NotificationApi::deleteRead() {
    const QString path = QStringLiteral("/api/notification/read");
    auto request = client().deleteResource(path);
    const Response response = co_await std::move(request);
    co_return DeleteReadResponseDto::fromJson(api::dataEnvelope(response.data));
}

NotificationPrefs notificationPrefsFromBody(const boost::json::value& body) {
    const auto envelope = api::dataEnvelope(body);
    NotificationPrefs prefs;
    if (const auto* app = envelope.optObject("app")) {
        for (const auto& member : *app) {
            // Only a JSON false switches a category off. For
            // {"chat":true,"mail":false,"news":null} the result is chat on, mail off and news on;
            // a 0 or the text "false" also counts as on. Without an "app" object the list is
            // empty.
            const bool off = member.value().is_bool() && !member.value().get_bool();
            prefs.append({kit::toQString(member.key()), !off});
        }
    }
    return prefs;
}

QCoro::Task<NotificationPrefs> NotificationApi::getPrefs() {
    const QString path = QStringLiteral("/api/notification/prefs");
    auto request = client().get(path);
    const Response response = co_await std::move(request);
    co_return notificationPrefsFromBody(response.data);
}

QCoro::Task<void> NotificationApi::putPrefs(NotificationPrefs app) {
    // Builds the shape that notificationPrefsFromBody reads, such as {"app":{"mail":false}}. Only
    // the categories in the list are sent; none are filled in here.
    kit::JsonObjectBuilder switches;
    for (const auto& [category, on] : app)
        switches.set(category.toStdString(), on);
    auto body = RequestBody::json(kit::JsonObjectBuilder().set("app", boost::json::value(switches.take())).take());
    const QString path = QStringLiteral("/api/notification/prefs");
    auto request = client().put(path, std::move(body));
    co_await std::move(request);
}

QCoro::Task<bool> NotificationApi::getMarketingConsent() {
    const QString path = QStringLiteral("/api/user/consent/marketing");
    auto request = client().get(path);
    const Response response = co_await std::move(request);
    co_return api::dataEnvelope(response.data).isTrue("agreed");
}

QCoro::Task<void> NotificationApi::putMarketingConsent(bool agreed) {
    // The channel is a constant next to the choice, and getMarketingConsent reads back only
    // "agreed" from the same path.
    auto body = RequestBody::json(kit::JsonObjectBuilder().set("agreed", agreed).set("channel", "mobile").take());
    const QString path = QStringLiteral("/api/user/consent/marketing");
    auto request = client().put(path, std::move(body));
    co_await std::move(request);
}

QCoro::Task<void> NotificationApi::triggerDailyDigest() {
    const QString path = QStringLiteral("/api/mail/daily-digest");
    auto request = client().post(path);
    co_await std::move(request);
}

std::shared_ptr<NotificationApi> notificationApi() {
    auto& slot = notificationApiSlot();
    if (!slot)
        slot = std::make_shared<NotificationApi>();
    return slot;
}

// Callers that already hold the earlier object keep it alive and go on using it. Setting null
// empties the slot, and the next notificationApi() call then creates a new default object.
void setNotificationApi(std::shared_ptr<NotificationApi> api) { notificationApiSlot() = std::move(api); }

} // namespace vl
