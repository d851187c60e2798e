/*
 * Runs work-tool operations inside a service session, with two layers of recovery around each
 * request. An operation gives session a builder that makes the request for a session id; session
 * obtains the id, runs the builder through withAuthRetry and turns an HttpError into
 * TorvelToolException. withAuthRetry adds the token and language headers and repeats the request
 * once after a refreshed token. The shared state is sessionId_, which openSession fills and
 * session clears when the service answers 404. genBizToolsOn stands apart and needs neither a
 * session nor a token.
 */
#include "app/api/torvel_tool_api.h"

#include "app/api/api_client.h"
#include "app/api/api_request.h"
#include "app/config/app_config.h"
#include "app/config/request_language.h"
#include "app/storage/token_storage.h"
#include "kit/http/form_data.h"
#include "kit/json/json_reader.h"
#include "kit/json/json_writer.h"

namespace vl {

using kit::http::HttpError;
using kit::http::RequestBody;
using kit::http::RequestOptions;
using kit::http::Response;

namespace {

QString sessionPath(const QString& sessionId) { return QStringLiteral("/api/sessions/") + api::pathSegment(sessionId); }

QString toolPath(const QString& sessionId, const QString& toolId) {
    return sessionPath(sessionId) + QStringLiteral("/tools/") + api::pathSegment(toolId);
}

// An error without a response matches no status, so time-outs and lost connections do not start a
// refresh or a reopening.
bool isStatus(const HttpError& error, int status) { return error.response() && error.response()->statusCode == status; }

} // namespace

TorvelToolApi::TorvelToolApi(std::optional<QString> companyId, TokenReader tokenReader, Refresher refresher,
                             LanguageReader languageReader, std::optional<QString> baseUrl)
    : companyId_(std::move(companyId)),
      tokenReader_(std::move(tokenReader)),
      refresher_(std::move(refresher)),
      languageReader_(std::move(languageReader)) {
    // Each empty function is replaced by itself, so a caller may supply one and leave the others
    // to their defaults. After this all three can be called without a check.
    if (!tokenReader_)
        tokenReader_ = [] { return TokenStorage::instance().accessToken(); };
    if (!refresher_)
        refresher_ = [] { return refreshAccessToken(); };
    if (!languageReader_)
        languageReader_ = [] { return currentRequestLanguage(); };
    kit::http::BaseOptions base;
    base.baseUrl = baseUrl.value_or(torvelAiBaseUrl());
    // These limits hold for requests that set none of their own; press can override the send and
    // receive limits.
    base.connectTimeout = std::chrono::seconds(10);
    base.sendTimeout = std::chrono::seconds(20);
    base.receiveTimeout = std::chrono::seconds(20);
    base.responseType = kit::http::ResponseType::json;
    client_ = std::make_unique<kit::http::HttpClient>(base);
}

TorvelToolApi::~TorvelToolApi() = default;

QString TorvelToolApi::language() const {
    const std::optional<QString> read = languageReader_();
    // The fallback covers only a missing value; an empty text from the reader is passed on as it
    // is.
    return read ? *read : QStringLiteral("ko");
}

// Reads token and language afresh on each call, which is how a repeated request picks up the
// refreshed token. Without a token the Authorization header is left out and the request is still
// sent.
kit::http::HttpHeaders TorvelToolApi::headers() const {
    kit::http::HttpHeaders out;
    const std::optional<QString> token = tokenReader_();
    if (token && !token->isEmpty())
        out.set("Authorization", (QStringLiteral("Bearer ") + *token).toUtf8());
    const QByteArray lang = language().toUtf8();
    out.set("X-UI-Locale", lang);
    out.set("Accept-Language", lang);
    return out;
}

// Takes a builder rather than finished options because sending moves the options away and a repeat
// needs new ones. The builder must therefore give the same request each time it is called.
QCoro::Task<Response> TorvelToolApi::withAuthRetry(std::function<RequestOptions()> build) {
    std::optional<Response> answer;
    // C++ does not allow co_await inside a catch handler, so the 401 is kept here and the refresh
    // runs after the try block.
    std::optional<HttpError> first;
    try {
        RequestOptions options = build();
        options.headers.merge(headers());
        auto call = client_->request(std::move(options));
        answer.emplace(co_await std::move(call));
    } catch (HttpError& error) {
        if (!isStatus(error, 401))
            throw;
        first.emplace(std::move(error));
    }
    if (answer)
        co_return std::move(*answer);
    bool refreshed = false;
    try {
        auto refresh = refresher_();
        refreshed = co_await std::move(refresh);
    } catch (...) {
        // A refresh that throws counts as one that failed, so the caller sees the first 401 and
        // not the refresh's own error.
        refreshed = false;
    }
    if (!refreshed)
        throw std::move(*first);
    RequestOptions repeat = build();
    repeat.headers.merge(headers()); // the new token
    // This attempt is outside any try block: a second 401 goes straight to the caller and starts
    // no further refresh.
    auto call = client_->request(std::move(repeat));
    co_return co_await std::move(call);
}

QCoro::Task<QString> TorvelToolApi::openSession() {
    // Fails before anything is sent, since a session belongs to a company. The code "no_company"
    // tells this from a service error, and the status is none.
    if (!companyId_ || companyId_->isEmpty())
        throw TorvelToolException(TorvelToolErrorKind::http, std::nullopt, QStringLiteral("no_company"));
    const QString company = *companyId_;
    // Read once and captured, so a repeat after a refresh asks for the session in the same locale.
    const QString locale = language();
    std::function<RequestOptions()> build = [company, locale] {
        boost::json::object body;
        body["pageId"] = nullptr;
        body["companyId"] = kit::toJson(company);
        body["pieces"] = boost::json::object{{"current", 0}, {"limit", -1}};
        body["locale"] = kit::toJson(locale);
        return api::requestOptions("POST", QStringLiteral("/api/embed/session"), RequestBody::json(std::move(body)));
    };
    auto call = withAuthRetry(std::move(build));
    const Response answer = co_await std::move(call);
    const auto* root = answer.data.if_object();
    const auto* id = root ? root->if_contains("id") : nullptr;
    // A successful answer without a text "id" is an error too, and sessionId_ is left as it was.
    if (!id || !id->is_string())
        throw TorvelToolException(TorvelToolErrorKind::http, std::nullopt, QStringLiteral("no_session"));
    sessionId_ = kit::toQString(id->get_string());
    co_return QString(*sessionId_); // a copy: co_return of an lvalue moves from it
}

QCoro::Task<QString> TorvelToolApi::currentSession() {
    if (sessionId_)
        co_return QString(*sessionId_); // a copy: co_return of an lvalue moves from it
    auto open = openSession();
    co_return co_await std::move(open);
}

// Runs one operation and hides the loss of a cached session from it. At worst the builder runs
// four times: a first try and a repeat after a 401 with the cached id, then the same two with the
// new id. Builders must therefore capture what they need by value and stay repeatable.
QCoro::Task<Response> TorvelToolApi::session(RequestBuilder build) {
    std::optional<Response> answer;
    std::optional<HttpError> failure;
    try {
        // Must be read before currentSession, which fills sessionId_ when it is empty. It tells an
        // old id, which may have expired, from one opened just now.
        const bool wasCached = sessionId_.has_value();
        auto current = currentSession();
        const QString id = co_await std::move(current);
        bool expired = false;
        try {
            std::function<RequestOptions()> first = [build, id] { return build(id); };
            auto call = withAuthRetry(std::move(first));
            answer.emplace(co_await std::move(call));
        } catch (HttpError& error) {
            // A 404 on a newly opened session cannot mean expiry, so it goes to the caller. With a
            // cached id any 404 is taken as expiry, and if the second try also gives 404, that one
            // is reported.
            if (!wasCached || !isStatus(error, 404))
                throw;
            expired = true;
        }
        if (expired) {
            // Cleared before reopening, so a failed openSession leaves no dead id behind and the
            // next operation starts with a new session.
            sessionId_.reset();
            auto reopen = openSession();
            const QString fresh = co_await std::move(reopen);
            std::function<RequestOptions()> again = [build, fresh] { return build(fresh); };
            auto call = withAuthRetry(std::move(again));
            answer.emplace(co_await std::move(call));
        }
    } catch (HttpError& error) {
        // Collects HTTP errors from opening, first try and second try alike, so that they are
        // translated in one place below.
        failure.emplace(std::move(error));
    }
    if (failure)
        throw TorvelToolException::from(*failure);
    co_return std::move(*answer);
}

QCoro::Task<QList<TorvelToolItem>> TorvelToolApi::listTools() {
    RequestBuilder build = [](const QString& sid) {
        return api::requestOptions("GET", sessionPath(sid) + QStringLiteral("/tools"));
    };
    auto call = session(std::move(build));
    const Response answer = co_await std::move(call);
    const kit::JsonReader root = kit::JsonReader::of(answer.data);
    co_return root.objectList("tools", [](kit::JsonReader& t) { return TorvelToolItem::fromJson(t); });
}

QCoro::Task<TorvelToolRun> TorvelToolApi::runTool(QString toolId, bool dark) {
    RequestBuilder build = [toolId, dark](const QString& sid) {
        RequestOptions options = api::requestOptions("GET", toolPath(sid, toolId) + QStringLiteral("/run"));
        // The theme travels as a query parameter, dark or light, appended anew for each build.
        options.query.append({QStringLiteral("theme"), dark ? QStringLiteral("dark") : QStringLiteral("light")});
        return options;
    };
    auto call = session(std::move(build));
    const Response answer = co_await std::move(call);
    co_return TorvelToolRun::fromJson(kit::JsonReader::of(answer.data));
}

QCoro::Task<TorvelToolViewData> TorvelToolApi::view(QString toolId, QString viewId) {
    RequestBuilder build = [toolId, viewId](const QString& sid) {
        return api::requestOptions(
            "POST",
            toolPath(sid, toolId) + QStringLiteral("/views/") + api::pathSegment(viewId) + QStringLiteral("/query"),
            RequestBody::json(boost::json::object{{"offset", 0}}));
    };
    auto call = session(std::move(build));
    const Response answer = co_await std::move(call);
    co_return TorvelToolViewData::fromJson(kit::JsonReader::of(answer.data));
}

QCoro::Task<void> TorvelToolApi::ack(QString toolId) {
    RequestBuilder build = [toolId](const QString& sid) {
        return api::requestOptions("POST", toolPath(sid, toolId) + QStringLiteral("/ack"));
    };
    // The answer's body is dropped; only failure is told, as an exception.
    auto call = session(std::move(build));
    co_await std::move(call);
}

QCoro::Task<TorvelToolPressed> TorvelToolApi::press(QString toolId, QString actionId, PressOptions press) {
    // Built once, outside the builder, so that each repeat of this press carries the same key and
    // inputs. The "fix" entry is left out when there is none.
    boost::json::object body;
    body["key"] = kit::toJson(press.key);
    body["inputs"] = press.inputs;
    if (press.fix)
        body["fix"] = press.fix->toJson();
    const std::optional<QByteArray> photo = press.photo;
    const std::optional<std::chrono::milliseconds> timeout = press.timeout;
    RequestBuilder build = [toolId, actionId, body, photo, timeout](const QString& sid) {
        RequestOptions options = api::requestOptions(
            "POST", toolPath(sid, toolId) + QStringLiteral("/actions/") + api::pathSegment(actionId));
        // With a photo the request becomes a multipart form with the JSON in a "body" field;
        // without one the JSON is the request body itself. The form is made inside the builder
        // because it is moved into the request.
        if (photo) {
            kit::http::FormData form;
            // The same JSON text as a plain press would send.
            form.addField(QStringLiteral("body"), QString::fromUtf8(RequestBody::json(body).encoded()));
            form.addFile(QStringLiteral("photo"),
                         kit::http::MultipartFile::fromBytes(*photo, QStringLiteral("photo.jpg"), "image/jpeg"));
            options.body = RequestBody::multipart(std::move(form));
        } else {
            options.body = RequestBody::json(body);
        }
        if (timeout) {
            // The send limit is a silence limit: a photo going up a slow uplink has as long as it keeps moving.
            // The system takes megabytes of it at once and reports them sent while they still wait to leave, so
            // with a photo the answer's wait also allows one limit for that unseen tail.
            options.sendTimeout = *timeout;
            // With a timeout of 30 seconds, a press with a photo sends under 30 and waits up to 60
            // for the answer; without a photo both limits are 30.
            options.receiveTimeout = photo ? *timeout + *timeout : *timeout;
        }
        return options;
    };
    auto call = session(std::move(build));
    const Response answer = co_await std::move(call);
    co_return TorvelToolPressed::fromJson(kit::JsonReader::of(answer.data));
}

// Goes straight to the client, without the added headers, the session or the retry, so it works
// before a session is open and without a company.
QCoro::Task<bool> TorvelToolApi::genBizToolsOn() {
    try {
        RequestOptions options = api::requestOptions("GET", QStringLiteral("/api/health"));
        auto call = client_->request(std::move(options));
        const Response answer = co_await std::move(call);
        const auto* root = answer.data.if_object();
        const auto* flag = root ? root->if_contains("genBizTools") : nullptr;
        // Only the exact text "on" counts. A JSON true, another spelling, a missing key or a body
        // that is no object gives false.
        co_return flag && flag->is_string() && flag->get_string() == "on";
    } catch (const HttpError&) {
        co_return false;
    }
}

} // namespace vl
