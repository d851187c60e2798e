#pragma once

#include "kit/http/http_error.h"
#include "kit/http/interceptor.h"
#include "kit/http/request_options.h"
#include "kit/http/response.h"

#include <QCoroTask>
#include <QList>

#include <memory>

class QNetworkAccessManager;

namespace vl::kit::http {

// An HTTP client over QNetworkAccessManager with base options and an interceptor chain.
//
// Only http and https addresses are requested, redirects never change the scheme, and the
// manager's own cookie handling is off (cookies travel only as headers that interceptors set).
// Qt adds "Accept-Language" (system language) and "User-Agent" when a request has none; set
// them in the base or request headers to choose the values.
//
// Lives on the thread that created it and must outlive its requests.
class HttpClient {
public:
    explicit HttpClient(BaseOptions options = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    BaseOptions& options() { return base_; }
    const BaseOptions& options() const { return base_; }

    void addInterceptor(std::shared_ptr<Interceptor> interceptor);
    QList<std::shared_ptr<Interceptor>>& interceptors() { return interceptors_; }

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

    QNetworkAccessManager& networkAccessManager() { return *manager_; }

private:
    QCoro::Task<Response> transport(const RequestOptions& options);

    BaseOptions base_;
    QList<std::shared_ptr<Interceptor>> interceptors_;
    std::unique_ptr<QNetworkAccessManager> manager_;
    // Cleared when the client goes: a request still running then ends with a cancel instead of
    // touching the client or its replies again.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace vl::kit::http
