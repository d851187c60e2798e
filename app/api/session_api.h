#pragma once

#include "kit/http/http_client.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <boost/json/value.hpp>

#include <memory>
#include <optional>

namespace vl {

// One device on which the member is signed in.
struct DeviceSessionDto {
    QString sessionId;
    QString platform = QStringLiteral("web");
    QString deviceLabel;
    std::optional<QString> deviceName;
    std::optional<QDateTime> lastSeenAt; // local time
    bool current = false;                // the session of this very client

    // The device's name when it has a non-empty one, else its label (which may be empty).
    QString displayName() const { return deviceName && !deviceName->isEmpty() ? *deviceName : deviceLabel; }

    // Throws when `value` is not an object or has no text "sessionId".
    static DeviceSessionDto fromJson(const boost::json::value& value);
};

// The member's signed-in devices kept by the API service.
class SessionApi {
public:
    // Uses `client` (the process-wide apiClient when none is given) for every request.
    explicit SessionApi(kit::http::HttpClient* client = nullptr);
    virtual ~SessionApi() = default;

    // In the order of the answer; fails as a whole when the answer's shape is wrong.
    virtual QCoro::Task<QList<DeviceSessionDto>> listSessions();
    virtual QCoro::Task<void> revokeSession(QString sessionId);
    virtual QCoro::Task<void> logoutAll();

private:
    kit::http::HttpClient& client();
    kit::http::HttpClient* client_;
};

// The sessions of a list answer's body; throws when its shape is wrong.
QList<DeviceSessionDto> deviceSessionsFromBody(const boost::json::value& body);
// The DELETE path for a session id, every character outside a URI component percent-encoded.
QString revokeSessionPath(const QString& sessionId);

// The process-wide instance over apiClient, created on first use.
std::shared_ptr<SessionApi> sessionApi();
// Test seam: replaces the process-wide instance (nullptr goes back to the default).
void setSessionApi(std::shared_ptr<SessionApi> api);

} // namespace vl
