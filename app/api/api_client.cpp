/*
 * Builds the app's two process-wide HTTP clients and gives both the same request and error rules
 * through an interceptor. On the way out, a request to an own host gets the app version, bearer
 * token, language and device headers. On the way back, a failure is tested in turn for a required
 * update, a missing consent and a refused token; a refused token starts or joins the one shared
 * refresh, after which the request is repeated once. The clients, the running refresh and its
 * time-outs sit in function-local statics without a lock, so callers have to share one thread.
 */
#include "app/api/api_client.h"

#include <QDebug>

#include <coroutine>
#include <stdexcept>
#include <vector>

#include "app/api/platform_auth.h"
#include "app/api/rows_answer.h"
#include "app/config/app_config.h"
#include "app/config/request_language.h"
#include "app/api/app_update_signals.h"
#include "app/storage/token_storage.h"
#include "kit/async/detached.h"
#include "kit/json/json_reader.h"
#include "kit/json/json_text_form.h"

namespace vl {

using kit::http::ErrorKind;
using kit::http::ErrorStep;
using kit::http::HttpClient;
using kit::http::HttpError;
using kit::http::RequestOptions;
using kit::http::RequestStep;
using kit::http::Response;

AppGlobals& appGlobals() {
    // The initialisers go by position, so they must follow the field order of AppGlobals: four
    // empty ones, then the version reader, then a hook that waits for a running refresh.
    static AppGlobals globals{{}, {}, {}, {}, buildPackageVersion, [] { return awaitRefreshInFlight(); }};
    return globals;
}

namespace {

// Key in a request's extra values. prepareRetry() sets it and onError() reads it, which ends the
// chain after one repeat.
const QString kRetriedFlag = QStringLiteral("_retried");
const QString kSessionEndedReason = QStringLiteral("SESSION_ENDED");

// Empty until initApiClients() fills it. The reference to the pointer itself lets that function
// fill the slot and the test reset empty it.
std::unique_ptr<HttpClient>& apiSlot() {
    static std::unique_ptr<HttpClient> client;
    return client;
}

std::unique_ptr<HttpClient>& messengerSlot() {
    static std::unique_ptr<HttpClient> client;
    return client;
}

// Read each time a refresh builds its client, so a changed value counts from the next refresh on.
struct RefreshTimeouts {
    std::chrono::milliseconds connect{std::chrono::seconds(10)};
    std::chrono::milliseconds receive{std::chrono::seconds(15)};
};

RefreshTimeouts& refreshTimeouts() {
    static RefreshTimeouts timeouts;
    return timeouts;
}

// The one refresh that is running: every caller meanwhile waits for its outcome.
struct RefreshFlight {
    bool done = false;
    bool value = false;
    // Set when the refresh ended by an exception; value then means nothing, and each waiter gets
    // this exception instead.
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;

    // done is set first, so a resumed caller that awaits this flight again passes straight through
    // instead of joining a list nobody will resume. The list is moved to a local because the
    // waiters run inside this loop, and it must not change while it is walked.
    void finish() {
        done = true;
        auto waiting = std::move(waiters);
        waiters.clear();
        for (auto handle : waiting)
            handle.resume();
    }
};

// Shares ownership of the flight, since the slot in refreshInFlight() is emptied before the
// waiters resume and read the outcome from it.
struct RefreshFlightAwaiter {
    std::shared_ptr<RefreshFlight> flight;
    bool await_ready() const noexcept { return flight->done; }
    void await_suspend(std::coroutine_handle<> handle) { flight->waiters.push_back(handle); }
    bool await_resume() const {
        if (flight->error)
            std::rethrow_exception(flight->error);
        return flight->value;
    }
};

std::shared_ptr<RefreshFlight>& refreshInFlight() {
    static std::shared_ptr<RefreshFlight> flight;
    return flight;
}

// Null becomes an empty text and not the word "null", so a search in it finds nothing.
QString bodyText(const boost::json::value& value) { return value.is_null() ? QString() : kit::jsonTextForm(value); }

// Folds three cases into nullptr: the body is no object, the key is absent, or its value is null.
// So {"auth":null} reads the same as {}. The pointer leads into the body and is valid only as long
// as that lives unchanged.
const boost::json::value* member(const boost::json::value& body, std::string_view key) {
    if (!body.is_object())
        return nullptr;
    const boost::json::value* found = body.as_object().if_contains(key);
    return (found != nullptr && !found->is_null()) ? found : nullptr;
}

bool memberEquals(const boost::json::value& body, std::string_view key, std::string_view expected) {
    const boost::json::value* found = member(body, key);
    return found != nullptr && found->is_string() && found->get_string() == expected;
}

QString hostOf(const QString& origin) { return QUrl(origin).host(); }

// The error rules await this before they pass their error on, so the callback has finished by the
// time the failed request reaches its caller.
QCoro::Task<void> callSessionExpired(std::optional<QString> reason) {
    SessionExpiredCallback callback = appGlobals().sessionExpiredCallback; // a rebuild may replace it meanwhile
    if (callback)
        co_await callback(reason);
}

// Clears the tokens when the session is lost; the store's own failure must not turn a lost
// session into another kind of refresh failure (the access token is gone either way).
QCoro::Task<void> clearTokensQuietly() {
    try {
        co_await TokenStorage::instance().clearTokens();
    } catch (const std::exception& e) {
        qWarning().noquote() << "[api_client] clear tokens failure:" << e.what();
    }
}

// Has three ends: true with a new token stored, false when no token was gained, and
// NetworkUnavailableException when a later try may succeed. The exception leaves the stored tokens
// alone, as does a required update; the other false results clear them first.
QCoro::Task<bool> doRefreshAccessToken() {
    // Carries the failure out of the catch block, because C++ forbids co_await inside a handler
    // and the steps below need it.
    std::optional<HttpError> httpFailure;
    try {
        kit::http::BaseOptions base;
        base.baseUrl = apiBaseUrl();
        base.headers = mobileHeaders();
        base.connectTimeout = refreshTimeouts().connect;
        base.receiveTimeout = refreshTimeouts().receive;
        base.sendTimeout = std::chrono::milliseconds(0);
        base.responseType = kit::http::ResponseType::json;
        // This client gets no ApiRules, so a refusal of the refresh itself ends here. With them it
        // would ask for another refresh and wait on the very flight it belongs to. The headers the
        // rules would add are therefore set by hand.
        HttpClient client(base);
        configurePlatformAuth(client);
        const QString version = co_await appVersion();
        client.options().headers.set("x-app-version", version.toUtf8());

        RequestOptions request;
        request.method = "POST";
        request.path = QStringLiteral("/api/auth/refresh");
        request.body = kit::http::RequestBody::json(boost::json::object());
        const Response answer = co_await client.request(request);

        // The exceptions thrown for a malformed answer stay inside this function: the handler
        // below logs them and the tokens are then cleared. An answer such as
        // {"auth":{"accessToken":7}} thus counts as a lost session, not as a network failure.
        if (!answer.data.is_object())
            throw std::runtime_error("the refresh answer is not an object");
        std::optional<QString> token;
        if (const boost::json::value* auth = member(answer.data, "auth")) {
            if (!auth->is_object())
                throw std::runtime_error("the refresh answer's auth is not an object");
            if (const boost::json::value* access = member(*auth, "accessToken")) {
                if (!access->is_string())
                    throw std::runtime_error("the refresh answer's token is not a text");
                const auto& text = access->get_string();
                // An empty text leaves the token unset, so it ends like a missing one and no empty
                // bearer is stored.
                if (!text.empty())
                    token = kit::toQString(text);
            }
        }
        if (!token) {
            co_await clearTokensQuietly();
            co_return false;
        }
        TokenStorage::instance().setAccessToken(token);
        // Drops a reason left by an earlier refusal, which would otherwise be given for some
        // later, unrelated loss of the session.
        appGlobals().pendingLogoutReason.reset();
        co_return true;
    } catch (HttpError& e) {
        httpFailure.emplace(std::move(e));
    } catch (const std::exception& e) {
        qWarning().noquote() << "[api_client] refresh failure:" << e.what();
    }

    // The successful paths have already returned, so this point without an HttpError means an
    // exception that was logged above.
    if (!httpFailure) {
        co_await clearTokensQuietly();
        co_return false;
    }
    const HttpError& error = *httpFailure;
    // Tested before the status rules and before any clearing, so a 426 for an outdated app leaves
    // the tokens in place.
    if (handleAppUpdateRequired(error))
        co_return false;
    const ErrorKind kind = error.kind();
    // No usable answer came back, so nothing is known about the session. The unknown kind counts
    // here only without a response; with one, the status decides below.
    if (kind == ErrorKind::connectionTimeout || kind == ErrorKind::receiveTimeout ||
        kind == ErrorKind::connectionError || (kind == ErrorKind::unknown && !error.response()))
        throw NetworkUnavailableException();
    const int status = error.statusCode();
    // The service answered but could not judge the session: a 503 or 429 keeps the tokens, while a
    // 401 goes on to the refusal below.
    if (error.response() && (status == 429 || status >= 500))
        throw NetworkUnavailableException();
    // Refused: the member must sign in again, and is told why (the session may have been replaced on another
    // device, or ended: the service forgot it, or an earlier refresh renewed the cookie and its answer was lost).
    const auto reason = sessionExpiredReasonFromRefreshError(error.response() ? &error.response()->data : nullptr);
    appGlobals().pendingLogoutReason = reason.value_or(kSessionEndedReason);
    co_await clearTokensQuietly();
    co_return false;
}

// Takes the flight by value so that the coroutine keeps it alive by itself. Whatever is thrown is
// stored, because the task runs detached: an exception that skipped finish() would leave the
// waiters suspended for good.
QCoro::Task<void> runRefresh(std::shared_ptr<RefreshFlight> flight) {
    try {
        flight->value = co_await doRefreshAccessToken();
    } catch (...) {
        flight->error = std::current_exception();
    }
    // Cleared before anyone resumes, so a request failing after this starts a new refresh.
    if (refreshInFlight() == flight)
        refreshInFlight().reset();
    flight->finish();
}

// The request and error rules of a service client.
class ApiRules : public kit::http::Interceptor {
public:
    explicit ApiRules(bool logoutOnRetryFailure)
        : Interceptor(requestHook | errorHook), logoutOnRetryFailure_(logoutOnRetryFailure) {}

    QCoro::Task<RequestStep> onRequest(RequestOptions options, HttpClient&) override {
        // Requests to other hosts go on unchanged, which keeps the bearer token and the device
        // headers from reaching them.
        if (!isOwnApiHost(options.uri()))
            co_return RequestStep::next(std::move(options));
        const RequestOptions plain = std::move(options);
        options = co_await attachAppVersion(plain);
        // Read after the wait for the version, so a token renewed meanwhile is the one sent.
        // Without a token the header is not added here.
        if (const auto& token = TokenStorage::instance().accessToken())
            options.headers.set("Authorization", (QStringLiteral("Bearer ") + *token).toUtf8());
        attachRequestLanguage(options);
        const kit::http::HttpHeaders mobile = mobileHeaders();
        options.headers.merge(mobile);
        co_return RequestStep::next(std::move(options));
    }

    QCoro::Task<ErrorStep> onError(HttpError failure, HttpClient& client) override {
        // The rules read the answer as JSON, also for a request that reads its own bytes.
        HttpError error = api::withJsonAnswer(std::move(failure));
        // Both handlers report the condition to the app, yet the error still goes on, so the
        // caller learns that its request failed.
        if (handleAppUpdateRequired(error) || handleConsentRefusal(error))
            co_return ErrorStep::next(std::move(error));
        const QString& path = error.request().path;
        // A refusal at sign-in or sign-up concerns the credentials sent, which a refresh cannot
        // mend. The flag stops a request that is already the repeat.
        if (!isAuthnFailure(error) || path.contains(QLatin1String("/api/auth/signin")) ||
            path.contains(QLatin1String("/api/auth/signup")) || error.request().extra.value(kRetriedFlag).toBool())
            co_return ErrorStep::next(std::move(error));

        bool refreshed = false;
        bool unavailable = false;
        try {
            refreshed = co_await refreshAccessToken();
        } catch (const NetworkUnavailableException&) {
            unavailable = true;
        }
        if (unavailable) {
            // Try later; the session stays. The request was refused and not carried out, and what kept it from
            // going again is the connection, so that is what its caller hears (not the 401, which reads as a
            // failed sign-in).
            co_return ErrorStep::next(HttpError(ErrorKind::connectionError, error.request(), std::nullopt,
                                                QStringLiteral("the token refresh could not reach the service")));
        }
        if (!refreshed) {
            // Takes the reason out of the globals, so one refusal is explained once: of three
            // requests waiting on the same refresh, the first to resume passes the reason on and
            // the other two pass none.
            const std::optional<QString> reason = std::exchange(appGlobals().pendingLogoutReason, std::nullopt);
            co_await callSessionExpired(reason);
            co_return ErrorStep::next(std::move(error));
        }
        // Read again and not assumed: another waiter resumed earlier may have led to the tokens
        // being cleared since the refresh ended.
        const std::optional<QString> token = TokenStorage::instance().accessToken();
        const std::optional<QString> noReason;
        if (!token) {
            co_await callSessionExpired(noReason);
            co_return ErrorStep::next(std::move(error));
        }

        RequestOptions repeat = error.request().copy();
        prepareRetry(repeat, *token);
        std::optional<HttpError> repeatFailure;
        try {
            // Goes through the same client, so both hooks run for the repeat as well. If its token
            // is refused too, the flag makes the inner onError() pass the failure on, and it
            // arrives in the catch below.
            Response answer = co_await client.request(repeat);
            co_return ErrorStep::resolve(std::move(answer));
        } catch (HttpError& repeatError) {
            repeatFailure.emplace(std::move(repeatError));
        }
        // The repeat's own failure goes on: the first one (a refusal) says nothing of whether the repeat, which
        // carried the whole request, was done, and the caller settles a write by it.
        if (logoutOnRetryFailure_ && isAuthnFailure(*repeatFailure))
            co_await callSessionExpired(QString(kSessionEndedReason));
        co_return ErrorStep::next(std::move(*repeatFailure));
    }

private:
    // False for the messenger client: when it refuses a token that was just renewed, that request
    // fails but the repeat's refusal does not report the session as expired.
    bool logoutOnRetryFailure_;
};

} // namespace

// Each client gets its own ApiRules, but these share TokenStorage and the refresh flight, so a
// refusal met by one client renews the token for the others too.
std::unique_ptr<HttpClient> createApiClient(ApiClientOptions options) {
    kit::http::BaseOptions base;
    base.baseUrl = options.baseUrl.value_or(apiBaseUrl());
    base.connectTimeout = std::chrono::seconds(10);
    base.receiveTimeout = std::chrono::seconds(30);
    base.sendTimeout = std::chrono::seconds(30);
    base.responseType = kit::http::ResponseType::json;
    auto client = std::make_unique<HttpClient>(base);
    if (options.withPlatformAuth)
        configurePlatformAuth(*client);
    client->addInterceptor(std::make_shared<ApiRules>(options.logoutOnRetryFailure));
    return client;
}

void initApiClients() {
    if (!apiSlot())
        apiSlot() = createApiClient();
    if (!messengerSlot()) {
        // Without platform auth here, a token the messenger refuses is still renewed, since the
        // refresh uses its own client with platform auth against apiBaseUrl().
        ApiClientOptions messenger;
        messenger.baseUrl = messengerBaseUrl();
        messenger.withPlatformAuth = false;
        messenger.logoutOnRetryFailure = false;
        messengerSlot() = createApiClient(messenger);
    }
}

// The reference is good until resetApiClientsForTesting() destroys the client, so a test has to
// fetch it again after a reset.
HttpClient& apiClient() {
    if (!apiSlot())
        throw std::logic_error("apiClient() used before initApiClients()");
    return *apiSlot();
}

HttpClient& messengerClient() {
    if (!messengerSlot())
        throw std::logic_error("messengerClient() used before initApiClients()");
    return *messengerSlot();
}

// The first caller starts the refresh and later ones join it: five requests refused together lead
// to one POST, and all five get its result or its exception.
QCoro::Task<bool> refreshAccessToken() {
    std::shared_ptr<RefreshFlight> flight = refreshInFlight();
    if (!flight) {
        flight = std::make_shared<RefreshFlight>();
        // Has to precede the start, because the task runs at once up to its first suspension.
        // Should it end there, it empties the slot itself; filling the slot afterwards would leave
        // a finished flight for later callers.
        refreshInFlight() = flight;
        kit::startDetached("api", runRefresh(flight)); // runs on by itself; its callers wait on the flight
    }
    RefreshFlightAwaiter awaiter{flight};
    co_return co_await awaiter;
}

// Joins a running flight like any other caller but starts none, and drops both its result and its
// exception.
QCoro::Task<void> awaitRefreshInFlight() {
    std::shared_ptr<RefreshFlight> flight = refreshInFlight();
    if (!flight || flight->done)
        co_return;
    try {
        RefreshFlightAwaiter awaiter{flight};
        co_await awaiter;
    } catch (...) {
        // Its outcome belongs to the callers that asked for it.
    }
}

// The status alone is not enough: a 426 with another code, or with a body that is no object, stays
// an ordinary failure.
bool isAppUpdateRequired(const HttpError& error) {
    const auto& answer = error.response();
    return answer && answer->statusCode == 426 && answer->data.is_object() &&
           memberEquals(answer->data, "code", "APP_UPDATE_REQUIRED");
}

bool handleAppUpdateRequired(const HttpError& error) {
    if (!isAppUpdateRequired(error))
        return false;
    appUpdateRequired().set(true);
    if (!appUpdateDownloadUrl().get()) {
        // Detached so that the failed request need not wait for the address. The lambda captures
        // nothing, which matters because the closure is gone before the coroutine ends.
        kit::startDetached("update", []() -> QCoro::Task<void> {
            const std::optional<QString> url = co_await fetchApkDownloadUrl();
            if (url)
                appUpdateDownloadUrl().set(url);
        }());
    }
    return true;
}

bool isConsentRefusal(const HttpError& error) {
    const auto& answer = error.response();
    if (!answer || answer->statusCode != 403 || !answer->data.is_object())
        return false;
    // The marker is accepted under any of three keys; a 403 without it is left as a plain refusal.
    return memberEquals(answer->data, "error", "CONSENT_REQUIRED") ||
           memberEquals(answer->data, "message", "CONSENT_REQUIRED") ||
           memberEquals(answer->data, "code", "CONSENT_REQUIRED");
}

bool handleConsentRefusal(const HttpError& error) {
    if (!isConsentRefusal(error))
        return false;
    if (ConsentRequiredCallback callback = appGlobals().consentRequiredCallback)
        callback();
    // True also when no callback is set: the result says what the error is, not whether anyone was
    // told.
    return true;
}

bool isAuthnFailure(const HttpError& error) {
    const auto& answer = error.response();
    if (!answer)
        return false;
    if (answer->statusCode == 401)
        return true;
    if (answer->statusCode != 400)
        return false;
    const boost::json::value& body = answer->data;
    const boost::json::value* source = &body;
    if (body.is_object()) {
        // The first of message, code and callMessage that is present and not null decides alone.
        // With {"message":null,"code":"TOKEN_NOT_FOUND"} the code is searched and the result is
        // true. With none of them, the text of the whole body is searched.
        source = member(body, "message");
        if (source == nullptr)
            source = member(body, "code");
        if (source == nullptr)
            source = member(body, "callMessage");
        if (source == nullptr)
            source = &body;
    }
    const QString text = bodyText(*source);
    return text.contains(QLatin1String("TOKEN_NOT_FOUND")) || text.contains(QLatin1String("INVALID_TOKEN_PAYLOAD"));
}

RequestOptions& prepareRetry(RequestOptions& options, const QString& accessToken) {
    options.extra.insert(kRetriedFlag, true);
    if (options.body.formData() != nullptr)
        options.body = options.body.clone(); // a stream can be read once: rebuild it from its sources
    // The same host rule as in onRequest(), so a repeat to another host gets no token here either.
    if (isOwnApiHost(options.uri()))
        options.headers.set("Authorization", (QStringLiteral("Bearer ") + accessToken).toUtf8());
    return options;
}

bool isOwnApiHost(const QUrl& url) { return isOwnHost(url, {hostOf(apiBaseUrl()), hostOf(messengerBaseUrl())}); }

bool isOwnHost(const QUrl& url, const QStringList& hosts) {
    const QString host = url.host();
    // A relative URL has no host, and a base URL that is not set yields an empty name in the list;
    // without this test the two would match.
    if (host.isEmpty())
        return false;
    // Whole names are compared, so a subdomain of a listed host does not count as listed.
    return hosts.contains(host, Qt::CaseInsensitive);
}

std::optional<QString> sessionExpiredReasonFromRefreshError(const boost::json::value* body) {
    if (body == nullptr)
        return std::nullopt;
    const boost::json::value* error = member(*body, "error");
    // Searches the JSON text of the value, so the name is also found when "error" is an object
    // such as {"code":"SESSION_REPLACED"}.
    if (error != nullptr && bodyText(*error).contains(QLatin1String("SESSION_REPLACED")))
        return QStringLiteral("SESSION_REPLACED");
    return std::nullopt;
}

QCoro::Task<RequestOptions> attachAppVersion(RequestOptions options) {
    const QString version = co_await appVersion();
    options.headers.set("x-app-version", version.toUtf8());
    co_return options;
}

void attachRequestLanguage(RequestOptions& options) { applyAcceptLanguage(options.headers); }

kit::http::HttpHeaders mobileHeaders() {
    kit::http::HttpHeaders headers;
    headers.set("X-Client-Platform", "mobile");
    if (const auto name = deviceName())
        headers.set("X-Device-Name", name->toUtf8());
    return headers;
}

QCoro::Task<QString> appVersion() {
    if (!appGlobals().cachedAppVersion) {
        try {
            // Works on a copy of the reader, so replacing the one in the globals during the wait
            // does not destroy the function being run.
            if (auto read = appGlobals().readPackageVersion) {
                std::optional<QString> version = co_await read();
                if (version && !version->isEmpty())
                    appGlobals().cachedAppVersion = version;
            }
        } catch (const std::exception& e) {
            qWarning().noquote() << "[api_client] read app version failure:" << e.what();
        }
    }
    // The fallback is not cached, so after a failed or empty read the next call tries again.
    co_return appGlobals().cachedAppVersion.value_or(QStringLiteral("0.0.0"));
}

QCoro::Task<QString> warmAppVersion() { return appVersion(); }

QCoro::Task<std::optional<QString>> buildPackageVersion() {
    const QString version = QStringLiteral(VL_CFG_APP_VERSION).trimmed();
    // A blank version counts as none, which lets appVersion() fall back instead of sending an
    // empty header.
    if (version.isEmpty())
        co_return std::nullopt;
    co_return version;
}

void resetApiClientsForTesting() {
    apiSlot().reset();
    messengerSlot().reset();
    // Only lets go of the slot: a refresh still running and its waiters hold the flight themselves
    // and finish as usual.
    refreshInFlight().reset();
    appGlobals().pendingLogoutReason.reset();
    appGlobals().cachedAppVersion.reset();
    appGlobals().sessionExpiredCallback = nullptr;
    appGlobals().consentRequiredCallback = nullptr;
    appGlobals().readPackageVersion = buildPackageVersion;
    refreshTimeouts() = RefreshTimeouts();
}

void setRefreshTimeoutsForTesting(std::chrono::milliseconds connect, std::chrono::milliseconds receive) {
    refreshTimeouts().connect = connect;
    refreshTimeouts().receive = receive;
}

} // namespace vl
