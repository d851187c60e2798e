#pragma once

#include "kit/async/clock.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace vl {

struct LinkPreviewNetwork;

// Why a preview fetch stopped before any page was read.
class LinkPreviewRefused : public std::runtime_error {
public:
    enum class Reason { scheme, address, redirects, deadline };
    LinkPreviewRefused(Reason reason, const std::string& what) : std::runtime_error(what), reason_(reason) {}
    Reason reason() const { return reason_; }

private:
    Reason reason_;
};

// False for loopback, private, link-local, carrier-grade NAT, protocol-assignment, documentation,
// benchmarking, discard-only, unique-local, multicast, reserved and unspecified addresses, Teredo and
// local-use NAT64, and for IPv6 addresses that embed such an IPv4 address (mapped, translated, NAT64, 6to4).
bool isPublicAddress(const QHostAddress& address);

// Fetches web pages that chat members linked, for their previews. The addresses come from any member,
// so the fetch is bounded: http and https only, every hop's host resolved and checked before connecting
// (and connected by that checked address) unless the hop's origin is a trusted one, at most 3 redirects, no cookies or
// session headers, HTML only (judged from the answer's headers), at most 1 MiB read, 10 s for the whole fetch.
class LinkPreviewApi {
public:
    using Resolver = std::function<QCoro::Task<QList<QHostAddress>>(QString host)>;
    using AddressFilter = std::function<bool(const QHostAddress&)>;

    struct Options {
        Resolver resolver;            // empty: the system's resolver
        AddressFilter addressAllowed; // empty: isPublicAddress
        // Origins (scheme, host and port) fetched whatever their address: the services this build was made
        // for. Still no credentials go to them.
        QList<QUrl> trustedOrigins;
        kit::Clock* clock = nullptr; // empty: kit::defaultClock()
        qint64 connectTimeoutMs = 5000;
        qint64 receiveTimeoutMs = 5000; // silence between answer bytes
        qint64 deadlineMs = 10000;
        qint64 maxBytes = 1024 * 1024;
        int maxRedirects = 3;
    };

    static const QByteArray kUserAgent;

    LinkPreviewApi();
    explicit LinkPreviewApi(Options options);
    ~LinkPreviewApi();
    LinkPreviewApi(const LinkPreviewApi&) = delete;
    LinkPreviewApi& operator=(const LinkPreviewApi&) = delete;

    // The page's text when the answer's content type contains "html" (cut after maxBytes), none for any
    // other content. Throws LinkPreviewRefused, or kit::http::HttpError for transport failures, time-outs
    // and statuses outside 2xx.
    QCoro::Task<std::optional<QString>> fetchHtml(QString address);
    // The same bounded fetch for a page's image: the bytes when the answer's content type is an image,
    // none for any other content and for a picture that reaches maxBytes.
    QCoro::Task<std::optional<QByteArray>> fetchImage(QString address);

    // Whether a hop to `url` may connect to `address`, one of its host's addresses.
    bool allows(const QUrl& url, const QHostAddress& address) const;

private:
    Options options_;
    std::shared_ptr<LinkPreviewNetwork> network_; // shared with fetches that outlive the api
};

// The system resolver as a Resolver.
QCoro::Task<QList<QHostAddress>> resolveWithSystem(QString host);

} // namespace vl
