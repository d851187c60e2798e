#pragma once

#include "app/api/app_globals.h"
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <boost/json/value.hpp>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "kit/http/http_client.h"

namespace vl {

// The service was unreachable or temporarily unable to answer the token refresh: try again later,
// the session is not lost.
class NetworkUnavailableException : public std::exception {
public:
    const char* what() const noexcept override { return "the service is unreachable"; }
};

struct ApiClientOptions {
    std::optional<QString> baseUrl; // none: apiBaseUrl()
    bool logoutOnRetryFailure = true;
    bool withPlatformAuth = true;
};

// A client with the request and error rules of the service clients (headers for own hosts, token
// refresh and one repeat, whose own outcome is the request's; a refresh that cannot reach the service fails
// the request as a connection error). With platform auth the cookie jar goes first, so initPlatformAuth() must
// have completed.
std::unique_ptr<kit::http::HttpClient> createApiClient(ApiClientOptions options = {});

// Creates apiClient() and messengerClient() once; later calls do nothing.
void initApiClients();
// The process-wide clients. Throw std::logic_error before initApiClients().
kit::http::HttpClient& apiClient();
kit::http::HttpClient& messengerClient();

// True when a new access token is in TokenStorage, false when the session is lost; a refusal leaves its reason
// in appGlobals().pendingLogoutReason ("SESSION_REPLACED", else "SESSION_ENDED"). Throws
// NetworkUnavailableException when the service could not be reached. Concurrent callers share one refresh.
QCoro::Task<bool> refreshAccessToken();
// Completes when the refresh under way (if any) has ended, whatever its outcome; never fails.
// Sign-out waits on it so a late refresh cannot store a renewed cookie after the tokens were cleared.
QCoro::Task<void> awaitRefreshInFlight();

// 426 "APP_UPDATE_REQUIRED".
bool isAppUpdateRequired(const kit::http::HttpError& error);
// 426 "APP_UPDATE_REQUIRED": raises appUpdateRequired() and fetches the download address if unknown.
bool handleAppUpdateRequired(const kit::http::HttpError& error);
// 403 "CONSENT_REQUIRED".
bool isConsentRefusal(const kit::http::HttpError& error);
// 403 "CONSENT_REQUIRED": calls appGlobals().consentRequiredCallback when set.
bool handleConsentRefusal(const kit::http::HttpError& error);
// 401, or 400 naming a token error.
bool isAuthnFailure(const kit::http::HttpError& error);

// Marks the copy as a repeat ("_retried"), rebuilds a multipart body and, for own hosts, sets the new bearer.
kit::http::RequestOptions& prepareRetry(kit::http::RequestOptions& options, const QString& accessToken);

bool isOwnApiHost(const QUrl& url);
bool isOwnHost(const QUrl& url, const QStringList& hosts);

// "SESSION_REPLACED" when the refresh refusal's "error" names it; none otherwise.
std::optional<QString> sessionExpiredReasonFromRefreshError(const boost::json::value* body);

// Sets "x-app-version" to the app version.
QCoro::Task<kit::http::RequestOptions> attachAppVersion(kit::http::RequestOptions options);
// Adds "Accept-Language" with the request language unless the caller set one.
void attachRequestLanguage(kit::http::RequestOptions& options);
// "X-Client-Platform": "mobile", plus "X-Device-Name" when the device has a name.
kit::http::HttpHeaders mobileHeaders();

// The cached app version, reading it when not cached yet; "0.0.0" when unreadable.
QCoro::Task<QString> appVersion();
// The start-up's one awaited read of the app version.
QCoro::Task<QString> warmAppVersion();
// The version this build was made as ("1.2.0+7"-style or the project version).
QCoro::Task<std::optional<QString>> buildPackageVersion();

// Test seams: forget both clients, the running refresh and the cached version so a test starts clean;
// shorten the refresh client's time-outs (10 s to connect, 15 s to receive otherwise).
void resetApiClientsForTesting();
void setRefreshTimeoutsForTesting(std::chrono::milliseconds connect, std::chrono::milliseconds receive);

} // namespace vl
