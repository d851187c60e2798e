/*
 * Fetches the HTML of a page or the bytes of an image from an outside address, checking each hop
 * before connecting and holding the whole fetch to a deadline. The public calls go through
 * startFetch, which arms the deadline and launches runFetch detached. Both sides share one
 * FetchState, and whichever finishes first wakes the caller, who gets the result or the stored
 * exception. runFetch follows redirects in its own loop: resolve, check, connect, read. Waiting
 * coroutines are resumed through the application's event loop, so that loop must be running.
 */
#include "app/api/link_preview_api.h"

#include "kit/async/detached.h"
#include "kit/http/http_error.h"
#include "kit/http/outside_fetch.h"
#include "kit/http/redirect_rules.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <exception>

namespace vl {

using kit::http::ErrorKind;
using kit::http::HttpError;

const QByteArray LinkPreviewApi::kUserAgent = "Mozilla/5.0 (compatible; VelmoraLinkPreview/1.0)";

// The fetcher is given the owner's address, so owner must stay declared first: it is built before
// the fetcher and destroyed after it. A running fetch holds its own shared pointer to this struct
// and may outlive the LinkPreviewApi that started it.
struct LinkPreviewNetwork {
    QObject owner;
    kit::http::OutsideFetcher fetcher{&owner};
};

namespace {

// isInSubnet is false when address and subnet are of different protocols. An IPv4 address inside
// an IPv6 one must therefore be unpacked before it is held against IPv4 ranges.
bool inAny(const QHostAddress& address, std::initializer_list<const char*> subnets) {
    for (const char* subnet : subnets) {
        if (address.isInSubnet(QHostAddress::parseSubnet(QString::fromLatin1(subnet))))
            return true;
    }
    return false;
}

// Awaiting this lets the current callback return first; the coroutine goes on from a zero timer in
// the event loop.
struct NextLoopTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const {
        QTimer::singleShot(0, QCoreApplication::instance(), [handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

// A reply may still be emitting a signal when its owner lets go, so it is deleted later by the
// event loop.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};

// What the caller waits for: the fetch's outcome or the deadline, whichever comes first.
struct FetchState {
    bool done = false;
    // Set only by the deadline. From then on the error belongs to the deadline, and runFetch
    // leaves without storing anything.
    bool expired = false;
    std::optional<QString> result;
    std::optional<QByteArray> bytes; // image fetches
    std::exception_ptr error;
    // Empty until the caller suspends. If the fetch is done before that, await_ready sees done and
    // the caller does not suspend at all.
    std::coroutine_handle<> waiter;
    QPointer<QNetworkReply> reply;

    void finish() {
        if (done)
            return;
        done = true;
        // Taking the handle out of the state keeps it from being resumed twice.
        if (auto handle = std::exchange(waiter, {}))
            // Resumed from the event loop, never from inside a reply's or timer's own callback.
            QTimer::singleShot(0, QCoreApplication::instance(), [handle] { handle.resume(); });
    }
};

// Rethrows the stored failure in the caller's coroutine. The returned value is the page text; an
// image's bytes are read from the state instead.
struct FetchAwaiter {
    std::shared_ptr<FetchState> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> handle) { state->waiter = handle; }
    std::optional<QString> await_resume() const {
        if (state->error)
            std::rethrow_exception(state->error);
        return state->result;
    }
};

// Builds the request description carried by errors, with the address in its redacted form.
kit::http::RequestOptions describe(const QUrl& url) {
    kit::http::RequestOptions options;
    options.method = "GET";
    options.path = kit::http::redactedAddress(url);
    return options;
}

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

QString hostHeader(const QUrl& url) {
    QString host = url.host(QUrl::FullyEncoded);
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    if (url.port() != -1)
        host += QLatin1Char(':') + QString::number(url.port());
    return host;
}

// What the signal handlers learn about one request, read once the reply is over. The flags tell
// why runFetch itself aborted, since an abort also leaves an error on the reply.
struct Hop {
    int status = 0;
    QByteArray location;
    QByteArray contentType;
    QByteArray body;
    bool notHtml = false;
    bool cut = false;
    bool redirect = false;
    std::optional<ErrorKind> stalled;
};

// A URL of a trusted origin passes whatever its address is; all others depend on the
// addressAllowed predicate.
bool hopAllowed(const LinkPreviewApi::Options& options, const QUrl& url, const QHostAddress& address) {
    const auto trusted = [&url](const QUrl& origin) { return kit::http::sameOrigin(url, origin); };
    return std::any_of(options.trustedOrigins.begin(), options.trustedOrigins.end(), trusted) ||
           options.addressAllowed(address);
}

// Parameters are taken by value because the coroutine runs detached and may outlast the call that
// started it. Failures end up in state->error. The early returns after an expiry skip finish(),
// which the deadline has already called.
QCoro::Task<void> runFetch(std::shared_ptr<FetchState> state, std::shared_ptr<LinkPreviewNetwork> network,
                           LinkPreviewApi::Options options, QString address, bool image) {
    try {
        QUrl url(address, QUrl::StrictMode);
        for (int redirects = 0;; ++redirects) {
            const QString scheme = url.scheme().toLower();
            if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
                url.host().isEmpty())
                throw LinkPreviewRefused(LinkPreviewRefused::Reason::scheme, "only http and https pages are previewed");
            // Done on each pass, so credentials or a fragment in a redirect's address are dropped
            // too.
            url.setUserInfo(QString());
            url.setFragment(QString());

            const QString host = url.host();
            QList<QHostAddress> addresses;
            // A host that is already an IP address needs no lookup but still goes through the same
            // check below.
            if (QHostAddress literal; literal.setAddress(host)) {
                addresses = {literal};
            } else {
                auto lookup = options.resolver(host);
                addresses = co_await std::move(lookup);
            }
            if (state->expired)
                co_return;
            if (addresses.isEmpty())
                throw HttpError(ErrorKind::connectionError, describe(url), std::nullopt,
                                QStringLiteral("host not found"));
            // One refused address refuses the host: the name could lead to either.
            for (const QHostAddress& candidate : addresses) {
                if (!hopAllowed(options, url, candidate))
                    throw LinkPreviewRefused(LinkPreviewRefused::Reason::address,
                                             "the page's host is not a public address: " + host.toStdString());
            }

            // Connect to the address that was checked, so a second lookup cannot lead elsewhere.
            QUrl target = url;
            target.setHost(addresses.front().toString());
            QNetworkRequest request(target);
            request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
            request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
            request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
            // The URL now holds an IP address, so the certificate must be checked against the
            // original host name.
            if (scheme == QLatin1String("https"))
                request.setPeerVerifyName(host);
            request.setRawHeader("Host", hostHeader(url).toLatin1());
            request.setRawHeader("User-Agent", LinkPreviewApi::kUserAgent);
            request.setRawHeader("Accept", image ? "image/*" : "text/html,application/xhtml+xml");
            // Setting this header by hand turns off Qt's own decompression, so the body has to be
            // asked for unencoded.
            request.setRawHeader("Accept-Encoding", "identity");
            request.setRawHeader("Connection", "close");

            // Redirects come back here, so every hop's address is checked before it is followed.
            std::unique_ptr<QNetworkReply, ReplyDeleter> reply(
                network->fetcher.get(request, kit::http::OutsideFetcher::Redirects::Manual));
            if (!reply)
                throw LinkPreviewRefused(LinkPreviewRefused::Reason::scheme, "only http and https pages are previewed");
            // Gives the deadline something to abort while this coroutine is suspended.
            state->reply = reply.get();
            Hop hop;
            kit::Clock& clock = options.clock ? *options.clock : kit::defaultClock();
            kit::Timer connectTimer(clock);
            kit::Timer receiveTimer(clock);
            QNetworkReply* raw = reply.get();
            // The reason is recorded before abort(), which may finish the reply before it returns.
            // The first reason wins, and a finished reply is left alone.
            auto stall = [&hop, raw](ErrorKind kind) {
                if (!hop.stalled && !raw->isFinished()) {
                    hop.stalled = kind;
                    raw->abort();
                }
            };
            // Called at each sign of progress: it ends the connect limit and starts the receive
            // limit anew. That limit thus covers silence, while the total time is left to the
            // deadline.
            auto armReceive = [&] {
                connectTimer.stop();
                receiveTimer.start(options.receiveTimeoutMs, [&stall] { stall(ErrorKind::receiveTimeout); });
            };
            connectTimer.start(options.connectTimeoutMs, [&stall] { stall(ErrorKind::connectionTimeout); });
            QObject::connect(raw, &QNetworkReply::requestSent, raw, armReceive);
            QObject::connect(raw, &QNetworkReply::encrypted, raw, armReceive);
            QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [&, raw] {
                armReceive();
                hop.status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                if (isRedirect(hop.status)) {
                    hop.redirect = true;
                    hop.location = raw->rawHeader("Location");
                    raw->abort(); // the redirect's own body is of no use
                    return;
                }
                hop.contentType = raw->header(QNetworkRequest::ContentTypeHeader).toByteArray();
                if (hop.contentType.isEmpty())
                    hop.contentType = raw->rawHeader("Content-Type");
                const QByteArray type = hop.contentType.toLower();
                // "contains" lets both "text/html; charset=utf-8" and "application/xhtml+xml"
                // through. A missing content type counts as unwanted.
                const bool wanted = image ? type.startsWith("image/") : type.contains("html");
                // Only successful answers are judged by type, so an error status keeps its own
                // failure below.
                if (hop.status >= 200 && hop.status < 300 && !wanted) {
                    hop.notHtml = true;
                    raw->abort(); // judged from the headers: the body is never read
                }
            });
            QObject::connect(raw, &QNetworkReply::readyRead, raw, [&, raw] {
                if (hop.notHtml || hop.redirect || hop.cut)
                    return;
                armReceive();
                // With maxBytes 1000, 900 bytes held and 300 waiting, 100 are read and the body is
                // cut at 1000. A body that reaches the limit exactly counts as cut as well.
                const qint64 room = options.maxBytes - hop.body.size();
                hop.body += raw->read(room);
                if (hop.body.size() >= options.maxBytes) {
                    hop.cut = true;
                    raw->abort();
                }
            });
            // A finished reply will not signal again, so it is not awaited. Otherwise the wait
            // ends inside the reply's signal, and the extra loop turn gets out of it before the
            // reply is torn down.
            if (!raw->isFinished()) {
                co_await raw;
                co_await NextLoopTurn{};
            }
            connectTimer.stop();
            receiveTimer.stop();
            // The handlers refer to hop and the timers, which end with this pass, while the reply
            // lives on until its deferred deletion.
            QObject::disconnect(raw, nullptr, nullptr, nullptr);
            state->reply = nullptr;
            if (state->expired)
                co_return;
            // Picks up bytes that arrived without a readyRead being handled, within the same
            // limit.
            if (!hop.cut && !hop.notHtml && !hop.redirect && !hop.stalled && raw->isReadable()) {
                const qint64 room = options.maxBytes - hop.body.size();
                hop.body += raw->read(room);
            }
            if (hop.stalled)
                throw HttpError(*hop.stalled, describe(url), std::nullopt,
                                *hop.stalled == ErrorKind::connectionTimeout
                                    ? QStringLiteral("no connection in time")
                                    : QStringLiteral("no answer bytes in time"));
            // Status 0 means no headers arrived. Once there is a status, only a timeout is treated
            // as a failure here, because the deliberate aborts above leave an error on the reply
            // too.
            if (hop.status == 0 || raw->error() == QNetworkReply::TimeoutError) {
                const auto error = raw->error();
                if (error == QNetworkReply::TimeoutError) // the fetcher's own silence limit
                    throw HttpError(ErrorKind::receiveTimeout, describe(url), std::nullopt,
                                    QStringLiteral("no answer bytes in time"));
                // Qt numbers its network-layer errors in one run from 1 to 99, so a failed TLS
                // handshake (6) counts as a connection error.
                const bool connection =
                    error >= QNetworkReply::ConnectionRefusedError && error <= QNetworkReply::UnknownNetworkError;
                throw HttpError(connection ? ErrorKind::connectionError : ErrorKind::unknown, describe(url),
                                std::nullopt, QStringLiteral("the page could not be fetched: ") + raw->errorString());
            }
            if (hop.redirect) {
                // With maxRedirects 3, the passes numbered 0, 1 and 2 may each be followed by
                // another; a redirect on pass 3, the fourth request, is refused.
                if (redirects >= options.maxRedirects)
                    throw LinkPreviewRefused(LinkPreviewRefused::Reason::redirects, "too many redirects");
                const QUrl next = url.resolved(QUrl::fromEncoded(hop.location.trimmed()));
                if (hop.location.trimmed().isEmpty() || !next.isValid())
                    throw HttpError(ErrorKind::badResponse, describe(url), std::nullopt,
                                    QStringLiteral("a redirect without a usable address"));
                url = next;
                continue;
            }
            if (hop.status < 200 || hop.status >= 300) {
                kit::http::Response answer;
                answer.statusCode = hop.status;
                answer.request = describe(url);
                throw HttpError(ErrorKind::badResponse, describe(url), std::move(answer),
                                QStringLiteral("the server answered with status %1").arg(hop.status));
            }
            // A page cut at the limit is still returned as its beginning. A cut picture falls to
            // the last branch, which leaves bytes empty, so fetchImage returns none.
            if (hop.notHtml)
                state->result = std::nullopt;
            else if (image && !hop.cut) // a picture cut short is not the picture
                state->bytes = hop.body;
            else
                state->result = QString::fromUtf8(hop.body);
            break;
        }
    } catch (...) {
        // After an expiry the deadline's error is already stored and the caller may have it, so it
        // is not overwritten.
        if (!state->expired)
            state->error = std::current_exception();
    }
    state->finish();
}

} // namespace

namespace {

// Reads four bytes, highest first. For 2002:c0a8:101:: at 2 these are c0, a8, 01 and 01, giving
// 192.168.1.1. The casts come before the shifts so that a byte above 127 does not overflow a
// signed int.
quint32 linkPreviewIpv4At(const Q_IPV6ADDR& bytes, int at) {
    return quint32(bytes[at]) << 24 | quint32(bytes[at + 1]) << 16 | quint32(bytes[at + 2]) << 8 |
           quint32(bytes[at + 3]);
}

} // namespace

// Works in two steps: an IPv6 address that carries an IPv4 one is reduced to it and judged by the
// IPv4 list, and other IPv6 addresses are judged by their own list. What is on neither list counts
// as public; a null address does not.
bool isPublicAddress(const QHostAddress& input) {
    QHostAddress address = input;
    if (address.isNull())
        return false;
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        address.setScopeId(QString());
        bool mapped = false;
        const quint32 v4 = address.toIPv4Address(&mapped);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        if (mapped) {
            address = QHostAddress(v4);
        } else if (inAny(address, {"64:ff9b::/96", "::ffff:0:0:0/96"})) {
            // NAT64 and IPv4-translated: the IPv4 address is in the last 32 bits.
            address = QHostAddress(linkPreviewIpv4At(bytes, 12));
        } else if (inAny(address, {"2002::/16"})) {
            // 6to4: the relay leads to the IPv4 address in bits 16 to 47.
            address = QHostAddress(linkPreviewIpv4At(bytes, 2));
        } else {
            // Unspecified, loopback, IPv4-compatible, discard-only, Teredo (it tunnels to an IPv4 address of its
            // own choosing), local-use NAT64, benchmarking, documentation, link-local, site-local, unique-local
            // and multicast.
            return !inAny(address, {"::/96", "::1/128", "100::/64", "2001::/32", "64:ff9b:1::/48", "2001:2::/48",
                                    "2001:db8::/32", "3fff::/20", "fe80::/10", "fec0::/10", "fc00::/7", "ff00::/8"});
        }
    }
    // "This network", private, carrier-grade NAT, loopback, link-local, protocol assignments, documentation,
    // benchmarking, multicast, reserved and broadcast.
    return !inAny(address, {"0.0.0.0/8", "10.0.0.0/8", "100.64.0.0/10", "127.0.0.0/8", "169.254.0.0/16",
                            "172.16.0.0/12", "192.0.0.0/24", "192.0.2.0/24", "192.168.0.0/16", "198.18.0.0/15",
                            "198.51.100.0/24", "203.0.113.0/24", "224.0.0.0/4", "240.0.0.0/4"});
}

// A failed lookup gives an empty list, which runFetch reports as a connection error. The awaiter
// lives in the coroutine's frame, so the callback's pointer to it stays valid while the coroutine
// is suspended.
QCoro::Task<QList<QHostAddress>> resolveWithSystem(QString host) {
    struct LookupAwaiter {
        QString host;
        QHostInfo info;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) {
            QHostInfo::lookupHost(host, QCoreApplication::instance(), [this, handle](const QHostInfo& found) {
                info = found;
                handle.resume();
            });
        }
        QHostInfo await_resume() const { return info; }
    };
    LookupAwaiter lookup{host, QHostInfo()};
    const QHostInfo info = co_await lookup;
    if (info.error() != QHostInfo::NoError)
        co_return QList<QHostAddress>();
    co_return info.addresses();
}

LinkPreviewApi::LinkPreviewApi() : LinkPreviewApi(Options()) {}

LinkPreviewApi::LinkPreviewApi(Options options)
    : options_(std::move(options)), network_(std::make_shared<LinkPreviewNetwork>()) {
    // Both hooks are filled in here when empty, so the fetch can call them without checking.
    if (!options_.resolver)
        options_.resolver = resolveWithSystem;
    if (!options_.addressAllowed)
        options_.addressAllowed = isPublicAddress;
    // A proxy would resolve the name again, out of reach of the address check.
    network_->fetcher.manager().setProxy(QNetworkProxy::NoProxy);
}

LinkPreviewApi::~LinkPreviewApi() = default;

// Applies the same rule that the fetch uses on each hop.
bool LinkPreviewApi::allows(const QUrl& url, const QHostAddress& address) const {
    return hopAllowed(options_, url, address);
}

namespace {

// The timer belongs to the caller's frame and must stay there until the wait is over. It starts
// before the fetch, so one limit spans all lookups, redirects and reading.
std::shared_ptr<FetchState> startFetch(const LinkPreviewApi::Options& options_,
                                       const std::shared_ptr<LinkPreviewNetwork>& network, const QString& address,
                                       bool image, kit::Timer& deadline) {
    auto state = std::make_shared<FetchState>();
    const qint64 limit = options_.deadlineMs;
    deadline.start(limit, [state, limit] {
        if (state->done)
            return;
        // The flag and the error are set before the abort, because the abort wakes runFetch, which
        // must already see that the time is up.
        state->expired = true;
        state->error = std::make_exception_ptr(LinkPreviewRefused(
            LinkPreviewRefused::Reason::deadline, "the page took longer than " + std::to_string(limit) + " ms"));
        if (state->reply)
            state->reply->abort();
        state->finish();
    });
    // Runs on by itself and ends soon after an expiry; it records its own failures in the state.
    kit::startDetached("link_preview", runFetch(state, network, options_, address, image));
    return state;
}

} // namespace

// Gives none when the answer is not HTML, and throws what the fetch or the deadline stored.
QCoro::Task<std::optional<QString>> LinkPreviewApi::fetchHtml(QString address) {
    kit::Timer deadline(options_.clock ? *options_.clock : kit::defaultClock());
    FetchAwaiter awaiter{startFetch(options_, network_, address, false, deadline)};
    co_return co_await awaiter;
}

QCoro::Task<std::optional<QByteArray>> LinkPreviewApi::fetchImage(QString address) {
    kit::Timer deadline(options_.clock ? *options_.clock : kit::defaultClock());
    FetchAwaiter awaiter{startFetch(options_, network_, address, true, deadline)};
    // Awaited only for the end of the fetch and its possible exception; the picture itself is in
    // the shared state.
    co_await awaiter;
    auto bytes = awaiter.state->bytes;
    co_return bytes;
}

} // namespace vl
