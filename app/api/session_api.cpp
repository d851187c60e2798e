/*
 * Lists device sessions, revokes one by id and posts a logout for all of them. A list answer goes
 * through deviceSessionsFromBody(), which finds the array and has its elements read by
 * DeviceSessionDto::fromJson(). A wrong structure or a missing id throws and fails the whole list,
 * while other members that are absent or of the wrong kind fall back to defaults. sessionApi()
 * hands out a shared instance from a replaceable slot.
 */
#include "app/api/session_api.h"

#include "app/api/api_client.h"
#include "kit/json/json_reader.h"

#include <QUrl>

#include <stdexcept>

namespace vl {

namespace {

std::shared_ptr<SessionApi>& sessionApiSlot() {
    static std::shared_ptr<SessionApi> instance;
    return instance;
}

// Callers check is_string() first, since get_string() converts nothing from other kinds.
QString textOf(const boost::json::value& value) { return kit::toQString(value.get_string()); }

// A text member, or none when absent, null or of another kind.
std::optional<QString> optionalText(const boost::json::object& object, std::string_view key) {
    const auto* value = object.if_contains(key);
    if (!value || !value->is_string())
        return std::nullopt;
    return textOf(*value);
}

} // namespace

DeviceSessionDto DeviceSessionDto::fromJson(const boost::json::value& value) {
    const auto* object = value.if_object();
    if (!object)
        throw std::runtime_error("device session: the element is not an object");
    // The id is the one required member, as revoking a session needs it. An empty text passes this
    // check.
    const auto* id = object->if_contains("sessionId");
    if (!id || !id->is_string())
        throw std::runtime_error("device session: no text \"sessionId\"");
    DeviceSessionDto dto;
    dto.sessionId = textOf(*id);
    // Assigned only when there is a text, so the default "web" stays for an absent, null or
    // non-text platform.
    if (auto platform = optionalText(*object, "platform"))
        dto.platform = *platform;
    dto.deviceLabel = optionalText(*object, "deviceLabel").value_or(QString());
    dto.deviceName = optionalText(*object, "deviceName");
    if (auto seen = optionalText(*object, "lastSeenAt")) {
        // The form with milliseconds is tried first, then the plain one. A text that neither can
        // read leaves lastSeenAt empty instead of failing the session.
        QDateTime moment = QDateTime::fromString(*seen, Qt::ISODateWithMs);
        if (!moment.isValid())
            moment = QDateTime::fromString(*seen, Qt::ISODate);
        // A time of 10:00 UTC becomes 12:00 on a machine set to UTC+2.
        if (moment.isValid())
            dto.lastSeenAt = moment.toLocalTime();
    }
    if (const auto* current = object->if_contains("current"); current && current->is_bool())
        dto.current = current->get_bool();
    return dto;
}

QList<DeviceSessionDto> deviceSessionsFromBody(const boost::json::value& body) {
    const auto* root = body.if_object();
    if (!root)
        throw std::runtime_error("device sessions: the answer is not an object");
    const boost::json::object* scope = root;
    // The list may sit under "data" or at the top level: {"data":{"sessions":[]}} and
    // {"sessions":[]} both give an empty result. A null "data" counts as absent.
    if (const auto* data = root->if_contains("data"); data && !data->is_null()) {
        scope = data->if_object();
        if (!scope)
            throw std::runtime_error("device sessions: \"data\" is not an object");
    }
    QList<DeviceSessionDto> result;
    const auto* sessions = scope->if_contains("sessions");
    // Absent or null means no sessions, not a malformed answer.
    if (!sessions || sessions->is_null())
        return result;
    if (!sessions->is_array())
        throw std::runtime_error("device sessions: \"sessions\" is not a list");
    for (const auto& element : sessions->get_array())
        result.push_back(DeviceSessionDto::fromJson(element));
    return result;
}

// The id stays a single path segment: "a/b c" gives "/api/auth/sessions/a%2Fb%20c", so a slash in
// it does not change the route.
QString revokeSessionPath(const QString& sessionId) {
    // What a URI component leaves as it is: letters, digits and - _ . ! ~ * ' ( ).
    return QStringLiteral("/api/auth/sessions/") +
           QString::fromLatin1(QUrl::toPercentEncoding(sessionId, QByteArrayLiteral("!*'()")));
}

SessionApi::SessionApi(kit::http::HttpClient* client) : client_(client) {}

kit::http::HttpClient& SessionApi::client() { return client_ ? *client_ : apiClient(); }

QCoro::Task<QList<DeviceSessionDto>> SessionApi::listSessions() {
    const QString path = QStringLiteral("/api/auth/sessions");
    auto request = client().get(path);
    const kit::http::Response response = co_await std::move(request);
    co_return deviceSessionsFromBody(response.data);
}

QCoro::Task<void> SessionApi::revokeSession(QString sessionId) {
    const QString path = revokeSessionPath(sessionId);
    auto request = client().deleteResource(path);
    // The answer's body is not read: a failed request shows only as the exception that co_await
    // throws.
    co_await std::move(request);
}

QCoro::Task<void> SessionApi::logoutAll() {
    const QString path = QStringLiteral("/api/auth/logout-all");
    auto request = client().post(path);
    co_await std::move(request);
}

std::shared_ptr<SessionApi> sessionApi() {
    auto& slot = sessionApiSlot();
    // Callers that kept an earlier pointer go on using that instance, as a replacement reaches
    // only later calls.
    if (!slot)
        slot = std::make_shared<SessionApi>();
    return slot;
}

void setSessionApi(std::shared_ptr<SessionApi> api) { sessionApiSlot() = std::move(api); }

} // namespace vl
