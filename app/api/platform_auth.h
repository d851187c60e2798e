#pragma once

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

#include "app/api/persistent_cookie_jar.h"
#include "kit/http/interceptor.h"

namespace vl::kit::http {
class HttpClient;
} // namespace vl::kit::http

namespace vl {

// The process-wide cookie jar, or nullptr before initPlatformAuth() has completed.
PersistentCookieJar* cookieJar();

// Prepares the jar once per process (over SecureCookieStorage) and removes the leftover ".cookies"
// folder of the documents folder. A second call does nothing.
QCoro::Task<void> initPlatformAuth();

// Appends the cookie manager over cookieJar() to the client's interceptors. Throws std::logic_error
// before initPlatformAuth().
void configurePlatformAuth(kit::http::HttpClient& client);

// Whether the jar holds a non-empty "refreshToken" for the refresh address.
QCoro::Task<bool> hasRefreshTokenLocally();

// The device's name for "X-Device-Name"; this desktop client sends none.
std::optional<QString> deviceName();

// Sends the jar's cookies and stores the answers' ones (also of failed answers).
class CookieManager : public kit::http::Interceptor {
public:
    explicit CookieManager(PersistentCookieJar* jar) : jar_(jar) {}

    QCoro::Task<kit::http::RequestStep> onRequest(kit::http::RequestOptions options,
                                                  kit::http::HttpClient& client) override;
    QCoro::Task<kit::http::ResponseStep> onResponse(kit::http::Response response,
                                                    kit::http::HttpClient& client) override;
    QCoro::Task<kit::http::ErrorStep> onError(kit::http::HttpError error, kit::http::HttpClient& client) override;

private:
    PersistentCookieJar* jar_;
};

// Test seams: a jar over the given storage, or none at all.
void setCookieJarForTesting(std::unique_ptr<PersistentCookieJar> jar);

} // namespace vl
