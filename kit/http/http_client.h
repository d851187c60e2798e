#pragma once

#include "kit/async/life_guard.h"
#include "kit/http/http_error.h"
#include "kit/http/interceptor.h"
#include "kit/http/request_options.h"
#include "kit/http/response.h"

#include <QCoroTask>
#include <QList>

#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace vl::kit::http {

class TransferWatch;

// An HTTP client over QNetworkAccessManager with base options and an interceptor chain.
//
// Only http and https addresses are requested, redirects never change the scheme, and the
// manager's own cookie handling is off (cookies travel only as headers that interceptors set).
// Qt adds "Accept-Language" (system language) and "User-Agent" when a request has none; set
// them in the base or request headers to choose the values.
//
// Lives on the thread that created it. A request still running when it goes ends as a cancel; hooks
// may send through the client they are handed even after it went (that request is cancelled too).
class HttpClient {
public:
    explicit HttpClient(BaseOptions options = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    BaseOptions& options() { return target().base_; }
    const BaseOptions& options() const { return target().base_; }

    void addInterceptor(std::shared_ptr<Interceptor> interceptor);
    QList<std::shared_ptr<Interceptor>>& interceptors() { return target().interceptors_; }

    // Runs the whole chain: request hooks, sending, status check, response or error hooks.
    // Completes with the answer or throws HttpError (or what a hook threw).
    QCoro::Task<Response> request(RequestOptions options);

    QCoro::Task<Response> get(QString path, QueryParameters query = {});
    QCoro::Task<Response> post(QString path, RequestBody body = {});
    QCoro::Task<Response> put(QString path, RequestBody body = {});
    QCoro::Task<Response> patch(QString path, RequestBody body = {});
    QCoro::Task<Response> deleteResource(QString path, RequestBody body = {});

    // The request with the base options filled in, as the hooks receive it.
    RequestOptions withBaseOptions(RequestOptions options) const;

    QNetworkAccessManager& networkAccessManager() { return *target().manager_; }

private:
    struct StandIn {};
    // What hooks are handed in place of the client: it forwards to the client while that lives, and
    // a request sent through it afterwards (a hook that waited past the client's end) fails as a
    // cancel. Lives as long as the request that handed it out.
    HttpClient(StandIn, HttpClient& client);

    void fillFromBase(RequestOptions& options) const;
    HttpClient& target() { return client_ ? *client_ : *this; }
    const HttpClient& target() const { return client_ ? *client_ : *this; }
    // A request's hops (the first, then one per redirect followed): where the next goes and what it carries.
    struct Hop;
    static Hop firstHop(const RequestOptions& options);
    // Starts the hop: the reply to wait for.
    QNetworkReply* send(Hop& hop, const RequestOptions& options);
    // Reads the finished hop into `answer`; false when it redirects, and the hop then points on.
    static bool finish(Hop& hop, QNetworkReply* reply, TransferWatch& watch, const RequestOptions& options,
                       std::optional<Response>& answer);
    // Hands the request a recent request's address when it is the same one; with `build`, builds a new
    // one and keeps it for the next requests.
    void recallAddress(const RequestOptions& options, bool build);

    BaseOptions base_;
    QList<std::shared_ptr<Interceptor>> interceptors_;
    std::unique_ptr<QNetworkAccessManager> manager_;
    // Holds one manager per write hop in flight, each gone with its reply (see send()); made with the first write.
    std::unique_ptr<QObject> writes_;
    // What recent requests built (their addresses and prepared requests), for the next ones to reuse.
    // Only the client has it: a stand-in, made for every request, stays small.
    struct Recent;
    std::unique_ptr<Recent> recent_;
    // Dies with the client: a request still running then ends with a cancel instead of touching the
    // client or its replies again. A stand-in holds only a token, so handing one out allocates nothing.
    std::optional<LifeGuard> guard_;
    LifeToken alive_;
    // Set only in a stand-in: the client it forwards to.
    HttpClient* client_ = nullptr;
};

} // namespace vl::kit::http
