/*
 * Reads the user's preferences as a flat text map and writes them one key at a time, both on
 * /api/user-preference. getAll sends the GET and hands the body to userPreferencesFromBody, which
 * unwraps and checks it; a failure of either step is logged and then thrown on. setKey sends its
 * PUT and lets failures through without logging them.
 */
#include "app/api/user_preference_api.h"

#include "app/api/api_client.h"
#include "kit/http/http_error.h"
#include "kit/json/json_reader.h"
#include "kit/json/json_text_form.h"

#include <boost/json/serialize.hpp>

#include <QDebug>

#include <stdexcept>

namespace vl {

namespace {

std::shared_ptr<UserPreferenceApi>& userPreferenceApiSlot() {
    static std::shared_ptr<UserPreferenceApi> instance;
    return instance;
}

// A JSON string loses its quotes, so "dark" comes back as dark. Null becomes the text null, which
// the caller cannot tell from a stored string "null".
QString plainText(const boost::json::value& value) {
    if (value.is_string())
        return kit::toQString(value.get_string());
    if (value.is_null())
        return QStringLiteral("null");
    return kit::jsonTextForm(value);
}

// For the log only: an absent value and a JSON null both print as null.
QString jsonOrNull(const boost::json::value* value) {
    return value ? QString::fromStdString(boost::json::serialize(*value)) : QStringLiteral("null");
}

} // namespace

UserPreferenceApi::UserPreferenceApi(kit::http::HttpClient* client) : client_(client) {}

kit::http::HttpClient& UserPreferenceApi::client() { return client_ ? *client_ : apiClient(); }

// Reads a bare body and one wrapped in "data" alike: {"preferences":{"a":"x"}} and
// {"data":{"preferences":{"a":"x"}}} both give a = x. A null "data" is ignored and the outer
// object is read, but any other non-object there, such as a list, throws.
UserPreferences userPreferencesFromBody(const boost::json::value& body) {
    const boost::json::value* scope = &body;
    if (const auto* object = body.if_object()) {
        if (const auto* data = object->if_contains("data"); data && !data->is_null())
            scope = data;
    }
    const auto* object = scope->if_object();
    if (!object)
        throw std::runtime_error("user preferences: the answer is not an object");
    UserPreferences result;
    // Missing or null "preferences" means an empty map, not a failure; a list or a text in its
    // place throws.
    const auto* preferences = object->if_contains("preferences");
    if (!preferences || preferences->is_null())
        return result;
    if (!preferences->is_object())
        throw std::runtime_error("user preferences: \"preferences\" is not an object");
    for (const auto& member : preferences->get_object())
        result.insert(kit::toQString(member.key()), plainText(member.value()));
    return result;
}

QCoro::Task<UserPreferences> UserPreferenceApi::getAll() {
    // Lives outside the try so that the handlers can log it: still empty when the request itself
    // failed, filled when the body came but could not be read. It must therefore be set before the
    // parse.
    std::optional<boost::json::value> answer;
    try {
        const QString path = QStringLiteral("/api/user-preference");
        auto request = client().get(path);
        const kit::http::Response response = co_await std::move(request);
        answer = response.data;
        co_return userPreferencesFromBody(response.data);
    } catch (const kit::http::HttpError& error) {
        // Points into `error`, so it is good only inside this handler; null when no answer came.
        const boost::json::value* body = error.response() ? &error.response()->data : nullptr;
        qWarning().noquote() << QStringLiteral("[user_preference_api] getAll failure: ") + error.toString() +
                                    QStringLiteral("\nresponse=") + jsonOrNull(answer ? &*answer : nullptr) +
                                    QStringLiteral("\nerrorResponse=") + jsonOrNull(body);
        throw;
    } catch (const std::exception& error) {
        qWarning().noquote() << QStringLiteral("[user_preference_api] getAll failure: ") +
                                    QString::fromUtf8(error.what()) + QStringLiteral("\nresponse=") +
                                    jsonOrNull(answer ? &*answer : nullptr) + QStringLiteral("\nerrorResponse=null");
        throw;
    }
}

// The answer's body is not looked at: ending without an exception is the only sign that the write
// was accepted.
QCoro::Task<void> UserPreferenceApi::setKey(QString key, QString value) {
    boost::json::object body;
    body["key"] = key.toStdString();
    body["value"] = value.toStdString();
    const QString path = QStringLiteral("/api/user-preference");
    auto payload = kit::http::RequestBody::json(std::move(body));
    auto request = client().put(path, std::move(payload));
    co_await std::move(request);
}

std::shared_ptr<UserPreferenceApi> userPreferenceApi() {
    auto& slot = userPreferenceApiSlot();
    if (!slot)
        slot = std::make_shared<UserPreferenceApi>();
    return slot;
}

void setUserPreferenceApi(std::shared_ptr<UserPreferenceApi> api) { userPreferenceApiSlot() = std::move(api); }

} // namespace vl
