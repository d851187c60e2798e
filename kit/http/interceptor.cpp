/*
 * The default hooks pass on what they receive, unchanged, as a next step, so a derived interceptor
 * overrides only those it needs and the chain continues.
 */
#include "kit/http/interceptor.h"

namespace vl::kit::http {

Interceptor::~Interceptor() = default;

QCoro::Task<RequestStep> Interceptor::onRequest(RequestOptions options, HttpClient&) {
    co_return RequestStep::next(std::move(options));
}

QCoro::Task<ResponseStep> Interceptor::onResponse(Response response, HttpClient&) {
    co_return ResponseStep::next(std::move(response));
}

QCoro::Task<ErrorStep> Interceptor::onError(HttpError error, HttpClient&) {
    co_return ErrorStep::next(std::move(error));
}

} // namespace vl::kit::http
