#pragma once

#include "kit/http/http_client.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>

#include <memory>

namespace vl {

using UserPreferences = QMap<QString, QString>;

// The signed-in user's text preferences kept by the API service.
class UserPreferenceApi {
public:
    // Uses `client` (the process-wide apiClient when none is given) for every request.
    explicit UserPreferenceApi(kit::http::HttpClient* client = nullptr);
    virtual ~UserPreferenceApi() = default;

    // Every preference; values that are not texts come back in their plain text form.
    virtual QCoro::Task<UserPreferences> getAll();
    virtual QCoro::Task<void> setKey(QString key, QString value);

private:
    kit::http::HttpClient& client();
    kit::http::HttpClient* client_;
};

// The process-wide instance over apiClient, created on first use.
std::shared_ptr<UserPreferenceApi> userPreferenceApi();
// Test seam: replaces the process-wide instance (nullptr goes back to the default).
void setUserPreferenceApi(std::shared_ptr<UserPreferenceApi> api);

// The preferences of a GET answer's body; throws when its shape is wrong.
UserPreferences userPreferencesFromBody(const boost::json::value& body);

} // namespace vl
