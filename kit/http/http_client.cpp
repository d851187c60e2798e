#include "kit/http/http_client.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <cctype>
#include <coroutine>
#include <utility>
#include <vector>

#include "kit/http/once_body.h"
#include "kit/http/redirect_rules.h"
#include "kit/http/transfer_watch.h"

#include <QHttpMultiPart>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace vl::kit::http {
namespace {

// Stores nothing and offers nothing: cookies are the interceptors' business.
class NoCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// Errors that QNetworkAccessManager raises for an answer that did arrive with a failing status (4xx, 5xx).
// Below 400 the same codes mean something went wrong with the body, not that the server said no.
bool isAnswerError(QNetworkReply::NetworkError e, int status) {
    // Qt reports some statuses (400 among them) as protocol errors; they still carry the server's answer.
    return status >= 400 && (e == QNetworkReply::ProtocolInvalidOperationError ||
                             (e >= QNetworkReply::ContentAccessDenied && e <= QNetworkReply::UnknownContentError) ||
                             (e >= QNetworkReply::InternalServerError && e <= QNetworkReply::UnknownServerError));
}

QString errorName(QNetworkReply::NetworkError e) {
    const char* key = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(e);
    return key ? QString::fromLatin1(key) : QString::number(e);
}

bool methodCarriesBody(const QByteArray& method) {
    const QByteArray m = method.toUpper();
    return m == "POST" || m == "PUT" || m == "PATCH";
}

// Requests Qt may not send a second time by itself: every method but the safe ones. PUT and DELETE are
// idempotent by HTTP, but the service's addresses are not stable names (a deleted row's number is given to
// the next row added), so the same request later may reach something else. Whether such a request was carried
// out is for its caller to find out.
bool sendsOnce(const QByteArray& method) {
    for (const char* safe : {"GET", "HEAD", "OPTIONS", "TRACE"}) {
        if (method.compare(safe, Qt::CaseInsensitive) == 0)
            return false;
    }
    return true;
}

// The statuses the manager would follow itself, with their Location.
bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 305 || status == 307 || status == 308;
}

// The manager's own limit when it follows redirects.
constexpr int maxRedirects = 50;

// Headers that carry the caller's identity: they stay with the origin the request was made for.
bool isCredentialHeader(const QByteArray& name) {
    return name.compare("authorization", Qt::CaseInsensitive) == 0 ||
           name.compare("cookie", Qt::CaseInsensitive) == 0 ||
           name.compare("proxy-authorization", Qt::CaseInsensitive) == 0;
}

QString timeoutMessage(ErrorKind kind, std::chrono::milliseconds limit) {
    switch (kind) {
    case ErrorKind::connectionTimeout:
        return QStringLiteral("no connection within %1 ms").arg(limit.count());
    case ErrorKind::sendTimeout:
        return QStringLiteral("the upload stalled for %1 ms").arg(limit.count());
    default:
        return QStringLiteral("no answer bytes within %1 ms").arg(limit.count());
    }
}

// Reads the answer into `r`, a fresh one: filled where it is kept, it is not moved there.
void readAnswer(Response& r, QNetworkReply* reply, QByteArray body, int status, const RequestOptions& options) {
    r.statusCode = status;
    r.statusMessage = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    const auto& fields = reply->rawHeaderPairs();
    // Qt joins repeated Set-Cookie fields with newlines; keep them apart. Without one, the fields are
    // taken as the reply holds them.
    const auto isCookie = [](const HttpHeaders::Field& field) {
        return field.first.compare("set-cookie", Qt::CaseInsensitive) == 0;
    };
    if (std::none_of(fields.begin(), fields.end(), isCookie)) {
        r.headers = HttpHeaders(fields);
    } else {
        r.headers.reserve(fields.size());
        for (const auto& field : fields) {
            if (!isCookie(field)) {
                r.headers.add(field.first, field.second);
                continue;
            }
            for (const QByteArray& one : field.second.split('\n'))
                r.headers.add(field.first, one);
        }
    }
    r.rawBody = std::move(body);
    r.data = Response::decode(r.rawBody, options.responseType.value_or(ResponseType::json));
    r.realUri = reply->url();
    r.request = options;
}

Response answerOf(QNetworkReply* reply, QByteArray body, int status, const RequestOptions& options) {
    Response r;
    readAnswer(r, reply, std::move(body), status, options);
    return r;
}

// The answer's Content-Encoding as a message may show it: a short token.
QString codingName(const QNetworkReply* reply) {
    QByteArray coding = reply->rawHeader("Content-Encoding").trimmed().left(40);
    for (char& c : coding) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == ',' || c == ' '))
            c = '?';
    }
    return QString::fromLatin1(coding);
}

// Waits for the reply's "finished"; the watch says when and where the request resumes.
struct ReplyFinished {
    TransferWatch& watch;
    QNetworkReply* reply;
    bool await_ready() const noexcept { return reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> handle) const { watch.resumeWhenFinished(handle); }
    void await_resume() const noexcept {}
};

// What every request carries, set once: each request's copy shares it and only takes its own address.
const QNetworkRequest& requestPrototype() {
    static const QNetworkRequest prototype = [] {
        QNetworkRequest r;
        // Also the manager's policy, but Qt sends a request that carries it for less than one that does not.
        // Cookies need no attribute: the manager's jar stores and offers none, and every attribute a request
        // carries makes each of Qt's many lookups dearer.
        r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        return r;
    }();
    return prototype;
}

HttpError clientClosed(const RequestOptions& options) {
    return HttpError(ErrorKind::cancel, options, std::nullopt, QStringLiteral("cancelled: the client was closed"));
}

struct ReplyDeleter {
    // Set when the request resumed inside the reply's "finished": the reply is still emitting then, and
    // goes to the client's spent replies instead.
    std::vector<QNetworkReply*>* spent = nullptr;
    void operator()(QNetworkReply* reply) const {
        if (!spent) {
            delete reply;
            return;
        }
        try {
            spent->push_back(reply);
        } catch (const std::bad_alloc&) {
            reply->deleteLater();
        }
    }
};

// The fields of a hop's request, with what its body asks for.
QNetworkRequest buildRequest(const QUrl& url, const RequestOptions& options, bool withBody, bool leftOrigin,
                             const FormData* form, bool emptyLength) {
    QNetworkRequest request(requestPrototype());
    request.setUrl(url);
    for (const auto& [name, value] : options.headers.fields()) {
        if (!withBody && (name.compare("content-type", Qt::CaseInsensitive) == 0 ||
                          name.compare("content-length", Qt::CaseInsensitive) == 0)) {
            continue;
        }
        if (leftOrigin && isCredentialHeader(name))
            continue;
        request.setRawHeader(name, value);
    }
    if (form) {
        // The boundary in the header must be the form's own.
        request.setRawHeader("Content-Type", form->contentType());
    } else if (withBody && !options.body.isEmpty() && !options.headers.contains("Content-Type")) {
        request.setRawHeader("Content-Type", options.body.contentType());
    }
    if (emptyLength) {
        // Without it some servers refuse a bodiless POST with 411.
        request.setRawHeader("Content-Length", "0");
    }
    return request;
}

// A hook's decision taken into the request's state; true when the chain goes on. The step itself stays out of
// the request's coroutine frame, which would otherwise hold room for one of each kind.
bool take(RequestStep&& step, RequestOptions& current, std::optional<Response>& answer,
          std::optional<HttpError>& failure) {
    if (auto* next = std::get_if<RequestOptions>(&step.value)) {
        current = std::move(*next);
        return true;
    }
    if (auto* resolved = std::get_if<Response>(&step.value)) {
        answer.emplace(std::move(*resolved));
    } else {
        failure.emplace(std::move(std::get<HttpError>(step.value)));
    }
    return false;
}

bool take(ResponseStep&& step, std::optional<Response>& answer, std::optional<HttpError>& failure) {
    if (auto* next = std::get_if<Response>(&step.value)) {
        answer = std::move(*next);
        return true;
    }
    failure.emplace(std::move(std::get<HttpError>(step.value)));
    answer.reset();
    return false;
}

bool take(ErrorStep&& step, std::optional<Response>& answer, std::optional<HttpError>& failure) {
    if (auto* next = std::get_if<HttpError>(&step.value)) {
        failure.emplace(std::move(*next));
        return true;
    }
    answer.emplace(std::move(std::get<Response>(step.value)));
    failure.reset();
    return false;
}

std::unique_ptr<QNetworkAccessManager> makeManager() {
    auto manager = std::make_unique<QNetworkAccessManager>();
    manager->setCookieJar(new NoCookieJar(manager.get()));
    // Redirects are followed here, each hop a reply of its own: when the manager follows one inside a
    // reply, a busy HTTP thread can start the first request a second time (a POST sent twice under load).
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    return manager;
}

} // namespace

struct HttpClient::Hop {
    QUrl url;
    QString scheme;
    QUrl firstUrl;
    QByteArray method;
    bool withBody = true; // a 301, 302 or 303 turns the request into a bodiless GET
    // Once a redirect leaves the first origin, credentials stay behind for the rest of the hops.
    bool leftOrigin = false;
    int redirects = 0;
    bool hasUpload = false;
};

struct HttpClient::Recent {
    // Most requests go to a handful of addresses: building one costs more than comparing a few.
    std::array<std::shared_ptr<const detail::BuiltAddress>, 8> addresses;
    std::size_t nextAddress = 0;

    // Requests without a body, as the manager takes them: a request like a recent one (same address, same
    // fields) is sent as it was, without a copy of its own to fill in again.
    struct Prepared {
        QUrl url;
        QList<HttpHeaders::Field> fields;
        bool emptyLength = false;
        QNetworkRequest request;
    };
    std::array<Prepared, 4> prepared;
    std::size_t nextPrepared = 0;

    // Replies that finished inside their own emission, kept until the next request is sent: deleting them
    // then, instead of posting a deletion for each, saves the event loop a wake-up per request.
    std::vector<QNetworkReply*> spent;

    // Deletes the spent replies that are out of their emission; with `orLater`, posts the others' deletion.
    void bury(bool orLater) {
        std::vector<QNetworkReply*> kept;
        for (QNetworkReply* reply : std::exchange(spent, {})) {
            if (!TransferWatch::isFinishing(reply))
                delete reply;
            else if (orLater)
                reply->deleteLater();
            else
                kept.push_back(reply);
        }
        spent = std::move(kept);
    }

    const QNetworkRequest& bodiless(const QUrl& url, const RequestOptions& options, bool emptyLength) {
        for (const Prepared& known : prepared) {
            // An unused slot's empty address matches none: every address sent was checked to have a host.
            if (known.emptyLength == emptyLength && known.fields == options.headers.fields() && known.url == url)
                return known.request;
        }
        Prepared& slot = prepared[nextPrepared];
        nextPrepared = (nextPrepared + 1) % prepared.size();
        slot = {url, options.headers.fields(), emptyLength,
                buildRequest(url, options, true, false, nullptr, emptyLength)};
        return slot.request;
    }
};

HttpClient::HttpClient(BaseOptions options)
    : base_(std::move(options)), manager_(makeManager()), recent_(std::make_unique<Recent>()) {
    guard_.emplace();
    alive_ = guard_->token();
}

HttpClient::HttpClient(StandIn, HttpClient& client) : alive_(client.alive_), client_(&client) {}

HttpClient::~HttpClient() {
    if (client_)
        return; // a stand-in owns nothing
    guard_.reset();
    recent_->bury(true);
    // Requests still waiting end now, as cancels, rather than never: aborting resumes them, and they find
    // the client gone on the next loop turn, after the manager has taken their replies.
    for (QObject* owner : {static_cast<QObject*>(manager_.get()), writes_.get()}) {
        if (!owner)
            continue;
        const auto replies = owner->findChildren<QNetworkReply*>();
        for (QNetworkReply* reply : replies) {
            if (!reply->isFinished())
                reply->abort();
        }
    }
}

void HttpClient::addInterceptor(std::shared_ptr<Interceptor> interceptor) {
    target().interceptors_.append(std::move(interceptor));
}

RequestOptions HttpClient::withBaseOptions(RequestOptions o) const {
    fillFromBase(o);
    return o;
}

void HttpClient::fillFromBase(RequestOptions& o) const {
    const BaseOptions& base = target().base_;
    if (o.baseUrl.isEmpty()) {
        o.baseUrl = base.baseUrl;
    }
    // Room for the fields request hooks add (the app's set two or three), so they allocate once.
    constexpr qsizetype hookFields = 4;
    HttpHeaders headers = base.headers;
    headers.reserve(base.headers.size() + o.headers.size() + hookFields);
    headers.merge(o.headers);
    o.headers = std::move(headers);
    if (!o.responseType) {
        o.responseType = base.responseType;
    }
    if (!o.connectTimeout) {
        o.connectTimeout = base.connectTimeout;
    }
    if (!o.sendTimeout) {
        o.sendTimeout = base.sendTimeout;
    }
    if (!o.receiveTimeout) {
        o.receiveTimeout = base.receiveTimeout;
    }
    if (!o.validateStatus) {
        o.validateStatus = base.validateStatus;
    }
}

QCoro::Task<Response> HttpClient::request(RequestOptions options) {
    if (client_) {
        // A hook's stand-in may outlive its client: nothing of the client is read unless the flag says it lives.
        if (!alive_)
            throw clientClosed(options);
        QCoro::Task<Response> forwarded = client_->request(std::move(options));
        co_return co_await std::move(forwarded);
    }
    // Filled in where it lies: the request's frame holds one copy of it.
    RequestOptions& current = options;
    fillFromBase(current);
    recallAddress(current, false);
    // A snapshot, so hooks added while this request runs do not see half of it.
    const auto chain = interceptors_;
    const LifeToken alive = alive_;
    // Hooks get a stand-in that lives as long as this request, not the client, which its owner may
    // destroy while a hook waits.
    HttpClient self(StandIn{}, *this);
    std::optional<Response> answer;
    std::optional<HttpError> failure;

    for (const auto& link : chain) {
        if (!link->uses(Interceptor::requestHook))
            continue;
        if (!alive)
            throw clientClosed(current);
        bool goesOn = false;
        try {
            QCoro::Task<RequestStep> call = link->onRequest(std::move(current), self);
            goesOn = take(co_await std::move(call), current, answer, failure);
        } catch (HttpError& e) {
            goesOn = take(RequestStep::reject(std::move(e)), current, answer, failure);
        }
        if (!goesOn)
            break;
    }

    if (!answer && !failure) {
        if (!alive)
            throw clientClosed(current);
        recallAddress(current, true);
        try {
            // The hops run in this frame: one coroutine for the whole request.
            Hop hop = firstHop(current);
            for (bool answered = false; !answered;) {
                if (!alive)
                    throw clientClosed(current);
                if (current.cancelToken && current.cancelToken->isCancelled()) {
                    throw HttpError(ErrorKind::cancel, current, std::nullopt,
                                    QStringLiteral("cancelled before sending"));
                }
                std::unique_ptr<QNetworkReply, ReplyDeleter> reply(send(hop, current));
                // Each hop has the full time-outs: it may need a connection of its own.
                // An answer to HEAD states the length of a body it does not carry.
                const TransferWatch::Limits limits{
                    current.connectTimeout.value_or(std::chrono::milliseconds{0}),
                    current.sendTimeout.value_or(std::chrono::milliseconds{0}),
                    current.receiveTimeout.value_or(std::chrono::milliseconds{0}),
                    hop.method.compare("HEAD", Qt::CaseInsensitive) == 0 ? 0 : base_.maxAnswerBytes};
                // Declared after the reply, so it goes first.
                std::optional<TransferWatch> watch;
                watch.emplace(reply.get(), limits, hop.hasUpload, hop.scheme == QLatin1String("https"),
                              current.cancelToken, alive);
                if (!reply->isFinished()) {
                    co_await ReplyFinished{*watch, reply.get()};
                    // A client destroyed meanwhile took its replies with it (its manager owns them).
                    if (!alive) {
                        (void)reply.release();
                        throw clientClosed(current);
                    }
                    if (watch->resumedInEmission())
                        reply.get_deleter().spent = &recent_->spent;
                }
                answered = finish(hop, reply.get(), *watch, current, answer);
            }
        } catch (HttpError& e) {
            failure.emplace(std::move(e));
        }
        if (answer && !current.acceptsStatus(answer->statusCode)) {
            const int status = answer->statusCode;
            failure.emplace(ErrorKind::badResponse, current, std::move(answer),
                            QStringLiteral("the server answered with status %1").arg(status));
            answer.reset();
        }
    }

    if (answer) {
        for (const auto& link : chain) {
            if (!link->uses(Interceptor::responseHook))
                continue;
            if (!alive)
                throw clientClosed(current);
            bool goesOn = false;
            try {
                QCoro::Task<ResponseStep> call = link->onResponse(std::move(*answer), self);
                goesOn = take(co_await std::move(call), answer, failure);
            } catch (HttpError& e) {
                goesOn = take(ResponseStep::reject(std::move(e)), answer, failure);
            }
            if (!goesOn)
                break;
        }
    }

    if (failure) {
        for (const auto& link : chain) {
            if (!link->uses(Interceptor::errorHook))
                continue;
            if (!alive)
                throw clientClosed(current);
            bool goesOn = false;
            try {
                QCoro::Task<ErrorStep> call = link->onError(std::move(*failure), self);
                goesOn = take(co_await std::move(call), answer, failure);
            } catch (HttpError& e) {
                goesOn = take(ErrorStep::next(std::move(e)), answer, failure);
            }
            if (!goesOn)
                break;
        }
    }

    if (failure) {
        throw std::move(*failure);
    }
    co_return std::move(*answer);
}

void HttpClient::recallAddress(const RequestOptions& o, bool build) {
    Recent& recent = *recent_;
    const auto known = std::find_if(recent.addresses.begin(), recent.addresses.end(), [&](const auto& address) {
        return address && address->isFor(o.baseUrl, o.path, o.query);
    });
    if (known != recent.addresses.end()) {
        if (!o.address_ || !o.address_->isFor(o.baseUrl, o.path, o.query))
            o.address_ = *known;
        return;
    }
    if (!build)
        return;
    // Built here, or by a hook that read the address: kept for the next requests either way.
    (void)o.uri();
    recent.addresses[recent.nextAddress] = o.address_;
    recent.nextAddress = (recent.nextAddress + 1) % recent.addresses.size();
}

HttpClient::Hop HttpClient::firstHop(const RequestOptions& options) {
    Hop hop;
    hop.url = options.uri();
    hop.scheme = hop.url.scheme().toLower();
    if (!hop.url.isValid() || (hop.scheme != QLatin1String("http") && hop.scheme != QLatin1String("https")) ||
        hop.url.host().isEmpty()) {
        throw HttpError(ErrorKind::unknown, options, std::nullopt,
                        QStringLiteral("only http and https addresses can be requested"));
    }
    hop.firstUrl = hop.url;
    hop.method = options.method;
    return hop;
}

QNetworkReply* HttpClient::send(Hop& hop, const RequestOptions& options) {
    if (!recent_->spent.empty())
        recent_->bury(false);
    const QUrl& url = hop.url;
    const QByteArray& method = hop.method;
    const FormData* form = hop.withBody ? options.body.formData() : nullptr;
    const QByteArray data = hop.withBody && !form ? options.body.encoded() : QByteArray();
    const bool emptyLength = !form && data.isEmpty() && methodCarriesBody(method);
    const bool bodiless = hop.withBody && !hop.leftOrigin && options.body.isEmpty();
    // A copy (it shares its data) rather than a reference to a recent slot, which the next request may refill.
    QNetworkRequest request = bodiless ? recent_->bodiless(url, options, emptyLength)
                                       : buildRequest(url, options, hop.withBody, hop.leftOrigin, form, emptyLength);

    hop.hasUpload = form || !data.isEmpty();
    const bool once = sendsOnce(method);
    QNetworkAccessManager* manager = manager_.get();
    QNetworkAccessManager* own = nullptr;
    if (once) {
        // A write never goes on a kept-alive connection: the service may have closed it as idle a moment before,
        // and what Qt then reports (the connection closed before any answer) is what a write carried out and cut
        // off also gives, so such a write could be neither failed nor sent again safely. Each hop of a write (a
        // 307 or 308 sends it again) gets a manager of its own, made for it and deleted with its reply: its
        // connection cache holds nothing, so the hop opens a connection, and no other request ever uses that
        // one; it closes with the manager. A close before the answer therefore means it may have been carried
        // out. The cost is a connection (and Qt's network thread) per write; the README gives the figure.
        // No "Connection: close" is asked: a service that refuses a request before reading its body (an expired
        // token) then closes at once, the upload still going meets a reset, and Qt, which reads no answer while
        // it writes, loses the refusal and reports a connection failure.
        if (!writes_)
            writes_ = std::make_unique<QObject>();
        own = makeManager().release();
        own->setParent(writes_.get());
        manager = own;
    }
    if (form) {
        QHttpMultiPart* multipart = nullptr;
        try {
            multipart = form->build(nullptr, once);
        } catch (const std::exception& e) {
            throw HttpError(ErrorKind::unknown, options, std::nullopt, QString::fromUtf8(e.what()));
        }
        QNetworkReply* reply = manager->sendCustomRequest(request, method, multipart);
        multipart->setParent(reply);
        if (own)
            QObject::connect(reply, &QObject::destroyed, own, &QObject::deleteLater);
        if (once) {
            for (OnceBody* part : multipart->findChildren<OnceBody*>())
                QObject::connect(reply, &QNetworkReply::metaDataChanged, part, &OnceBody::markAnswered);
        }
        return reply;
    }
    if (once) {
        auto* body = new OnceBody(data);
        QNetworkReply* reply = manager->sendCustomRequest(request, method, body);
        body->setParent(reply);
        QObject::connect(reply, &QObject::destroyed, own, &QObject::deleteLater);
        QObject::connect(reply, &QNetworkReply::metaDataChanged, body, &OnceBody::markAnswered);
        return reply;
    }
    if (data.isEmpty()) {
        // The plain verb skips the custom verb's copy of the request and its attribute.
        return method == "GET" ? manager_->get(request) : manager_->sendCustomRequest(request, method);
    }
    return manager_->sendCustomRequest(request, method, data);
}

bool HttpClient::finish(Hop& hop, QNetworkReply* reply, TransferWatch& watch, const RequestOptions& options,
                        std::optional<Response>& answer) {
    if (const auto reason = watch.abortReason()) {
        if (*reason == ErrorKind::cancel) {
            const QString why = options.cancelToken ? options.cancelToken->reason() : QString();
            throw HttpError(ErrorKind::cancel, options, std::nullopt,
                            why.isEmpty() ? QStringLiteral("cancelled") : QStringLiteral("cancelled: ") + why);
        }
        if (*reason == ErrorKind::unknown) {
            throw HttpError(ErrorKind::unknown, options, std::nullopt,
                            QStringLiteral("refused an answer larger than %1 bytes").arg(watch.answerLimit()));
        }
        throw HttpError(*reason, options, std::nullopt, timeoutMessage(*reason, watch.limitOf(*reason)));
    }

    QByteArray body = watch.takeBody();
    if (watch.undecodable()) {
        // What Qt read of it is not what the server meant: neither an answer nor a failing status.
        throw HttpError(ErrorKind::unknown, options, std::nullopt,
                        QStringLiteral("could not decode the answer (Content-Encoding: %1)").arg(codingName(reply)));
    }
    const QNetworkReply::NetworkError error = reply->error();
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool answered = statusAttribute.isValid();
    const int status = statusAttribute.toInt();
    if (answered && error == QNetworkReply::NoError && isRedirect(status) && reply->hasRawHeader("Location")) {
        const RedirectHop next = judgeRedirect(hop.url, reply->rawHeader("Location"), RedirectPolicy::SameScheme,
                                               hop.redirects, maxRedirects);
        const QUrl& target = next.target;
        if (next.verdict == RedirectHop::Verdict::invalid) {
            throw HttpError(ErrorKind::badResponse, options, answerOf(reply, std::move(body), status, options),
                            QStringLiteral("refused a redirect to an invalid address"));
        }
        if (next.verdict == RedirectHop::Verdict::refused) {
            throw HttpError(ErrorKind::badResponse, options, answerOf(reply, std::move(body), status, options),
                            QStringLiteral("refused a redirect to another scheme (%1)").arg(target.scheme()));
        }
        const bool keepsMethod = status == 307 || status == 308 || hop.method.toUpper() == "HEAD";
        const bool carriesBody = keepsMethod && hop.withBody && !options.body.isEmpty();
        if (carriesBody && !sameOrigin(target, hop.firstUrl)) {
            // The body may hold a password: it goes nowhere but where the caller sent it, and a 307 or 308
            // without it would be another request.
            throw HttpError(ErrorKind::badResponse, options, answerOf(reply, std::move(body), status, options),
                            QStringLiteral("refused to send the body on to another origin (%1)").arg(target.host()));
        }
        if (next.verdict == RedirectHop::Verdict::tooMany) {
            throw HttpError(ErrorKind::unknown, options, std::nullopt,
                            QStringLiteral("redirect refused (more than %1 redirects)").arg(maxRedirects));
        }
        if (!keepsMethod) {
            hop.method = QByteArrayLiteral("GET");
            hop.withBody = false;
        }
        if (!sameOrigin(target, hop.firstUrl))
            hop.leftOrigin = true;
        hop.url = target;
        hop.scheme = target.scheme().toLower();
        ++hop.redirects;
        return false;
    }
    if (answered && (error == QNetworkReply::NoError || isAnswerError(error, status))) {
        readAnswer(answer.emplace(), reply, std::move(body), status, options);
        return true;
    }
    if (sendsOnce(hop.method) &&
        (error == QNetworkReply::RemoteHostClosedError || error == QNetworkReply::ContentReSendError)) {
        // Qt reports the resend it was refused (see OnceBody) as the latter.
        HttpError closed(ErrorKind::connectionError, options, std::nullopt,
                         QStringLiteral("the connection closed after the request was sent, without an answer (%1)")
                             .arg(errorName(error)));
        closed.setClosedAfterSending();
        throw closed;
    }
    switch (error) {
    case QNetworkReply::SslHandshakeFailedError:
        if (!watch.sslErrors().isEmpty()) {
            QStringList problems;
            for (const QSslError& e : watch.sslErrors()) {
                problems << e.errorString();
            }
            throw HttpError(ErrorKind::badCertificate, options, std::nullopt,
                            QStringLiteral("certificate refused: ") + problems.join(QStringLiteral("; ")));
        }
        throw HttpError(ErrorKind::connectionError, options, std::nullopt, QStringLiteral("TLS handshake failed"));
    case QNetworkReply::OperationCanceledError:
        // Not through the caller's token (that case is above): never report it as a cancel.
        throw HttpError(ErrorKind::unknown, options, std::nullopt, QStringLiteral("the transfer was aborted"));
    default:
        break;
    }
    if ((error >= QNetworkReply::ConnectionRefusedError && error <= QNetworkReply::UnknownNetworkError) ||
        (error >= QNetworkReply::ProxyConnectionRefusedError && error <= QNetworkReply::UnknownProxyError)) {
        throw HttpError(ErrorKind::connectionError, options, std::nullopt,
                        QStringLiteral("connection failed (%1)").arg(errorName(error)));
    }
    throw HttpError(ErrorKind::unknown, options, std::nullopt,
                    QStringLiteral("request failed (%1)").arg(errorName(error)));
}

namespace {

RequestOptions simple(QByteArray method, QString path, RequestBody body, QueryParameters query = {}) {
    RequestOptions o;
    o.method = std::move(method);
    o.path = std::move(path);
    o.body = std::move(body);
    o.query = std::move(query);
    return o;
}

} // namespace

// Not coroutines themselves: they hand back the chain's task, one coroutine frame fewer per call. The request
// is made in the call, so it goes straight into the chain's frame.
QCoro::Task<Response> HttpClient::get(QString path, QueryParameters query) {
    return request(simple(QByteArrayLiteral("GET"), std::move(path), {}, std::move(query)));
}

QCoro::Task<Response> HttpClient::post(QString path, RequestBody body) {
    return request(simple(QByteArrayLiteral("POST"), std::move(path), std::move(body)));
}

QCoro::Task<Response> HttpClient::put(QString path, RequestBody body) {
    return request(simple(QByteArrayLiteral("PUT"), std::move(path), std::move(body)));
}

QCoro::Task<Response> HttpClient::patch(QString path, RequestBody body) {
    return request(simple(QByteArrayLiteral("PATCH"), std::move(path), std::move(body)));
}

QCoro::Task<Response> HttpClient::deleteResource(QString path, RequestBody body) {
    return request(simple(QByteArrayLiteral("DELETE"), std::move(path), std::move(body)));
}

} // namespace vl::kit::http
