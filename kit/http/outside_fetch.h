#pragma once

#include <QNetworkRequest>

class QNetworkAccessManager;
class QNetworkReply;
class QObject;

namespace vl::kit::http {

// The one way to stream an address the interceptor chain does not serve (an outside page, a file a service
// hands over): http and https only, no cookies kept or sent, redirects only within the origin unless asked.
// The manager is a child of `owner` and lives on its thread, so a worker thread gets its own.
class OutsideFetcher {
public:
    // Manual: a redirect comes back as the answer, for callers that check each hop before following it.
    // SameScheme: any host, but never a change of scheme (a signed address handed to a storage host).
    enum class Redirects { SameOrigin, NoLessSafe, Manual, SameScheme };

    explicit OutsideFetcher(QObject* owner);

    // nullptr for any scheme but http and https; the caller owns the reply. The request's own cap on redirects is
    // kept. With maxBytes above 0, a reply is aborted (OperationCanceledError) once its announced length or the
    // body it holds unread passes it; a caller that drains the body as it arrives keeps its own count.
    QNetworkReply* get(QNetworkRequest request, Redirects redirects = Redirects::SameOrigin, qint64 maxBytes = 0);

    QNetworkAccessManager& manager() { return *manager_; }

private:
    QNetworkAccessManager* manager_;
};

} // namespace vl::kit::http
