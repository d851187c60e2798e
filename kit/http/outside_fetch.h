#pragma once

#include "kit/http/redirect_rules.h"

#include <QNetworkRequest>

#include <chrono>

class QNetworkAccessManager;
class QNetworkReply;
class QObject;

namespace vl::kit::http {

// The one way to stream an address the interceptor chain does not serve (an outside page, a file a service
// hands over): http and https only, no cookies kept or sent, redirects only within the origin unless asked.
// The manager is a child of `owner` and lives on its thread, so a worker thread gets its own.
//
// The fetcher follows redirects itself, one request per hop, so that each hop is checked and sent once, by the
// rules the HTTP client follows too (redirect_rules.h):
// - a hop that the policy refuses (another origin under SameOrigin, https to http under NoLessSafe, another
//   scheme under SameScheme, anything but http and https: file:, data:, javascript:...) ends the reply with
//   InsecureRedirectError, however many hops came before it;
// - the request's own cap on redirects (`maximumRedirectsAllowed`) is kept: that many hops are followed, and a
//   further redirect ends the reply with TooManyRedirectsError;
// - a redirect without a usable address (unparsable, or no host) ends it with ProtocolFailure;
// - once a hop leaves the first origin (scheme, host or port), "Authorization", "Proxy-Authorization" and
//   "Cookie" stay behind for the rest of the chain, whatever the policy.
//
// Silence: a transfer that receives nothing for `silenceLimit` (connecting, waiting for the head, between body
// bytes, across hops) ends with QNetworkReply::TimeoutError; that error means a time-out and nothing else.
// Qt hands a response head over only whole, so the wait for a head is one silence however its bytes come.
// Each hop is watched as the client watches its requests (TransferWatch).
//
// As with Qt's own replies, a handler of errorOccurred, readChannelFinished or finished may delete the reply.
class OutsideFetcher {
public:
    // Manual: a redirect comes back as the answer, for callers that check each hop before following it.
    // SameScheme: any host, but never a change of scheme (a signed address handed to a storage host).
    using Redirects = RedirectPolicy;

    // The kit's HTTP client waits as long for answer bytes.
    static constexpr std::chrono::milliseconds kSilenceLimit{30000};

    explicit OutsideFetcher(QObject* owner);
    OutsideFetcher(QObject* owner, std::chrono::milliseconds silenceLimit);

    // nullptr for any scheme but http and https; the caller owns the reply. With maxBytes above 0, a reply is
    // aborted (OperationCanceledError) once its announced length or the body it holds unread passes it; a
    // caller that drains the body as it arrives keeps its own count. Capped, the reply holds the body it has
    // not handed over and Qt no more than a window beyond it, so an endless body costs about the cap.
    QNetworkReply* get(QNetworkRequest request, Redirects redirects = Redirects::SameOrigin, qint64 maxBytes = 0);

    QNetworkAccessManager& manager() { return *manager_; }

private:
    QNetworkAccessManager* manager_;
    std::chrono::milliseconds silenceLimit_ = kSilenceLimit;
};

} // namespace vl::kit::http
