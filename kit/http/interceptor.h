#pragma once

#include "kit/http/http_error.h"
#include "kit/http/request_options.h"
#include "kit/http/response.h"

#include <qcoro/qcorotask.h>

#include <utility>
#include <variant>

namespace vl::kit::http {

class HttpClient;

// What a request hook decides: send on (possibly changed), answer it without sending, or fail it.
class RequestStep {
public:
    // Each factory takes its value by reference, copying an lvalue and moving an rvalue straight into the step:
    // a request or answer by value would be moved once more, and each move of one costs.
    static RequestStep next(const RequestOptions& options) {
        return RequestStep(std::in_place_type<RequestOptions>, options);
    }
    static RequestStep next(RequestOptions&& options) {
        return RequestStep(std::in_place_type<RequestOptions>, std::move(options));
    }
    static RequestStep resolve(const Response& response) { return RequestStep(std::in_place_type<Response>, response); }
    static RequestStep resolve(Response&& response) {
        return RequestStep(std::in_place_type<Response>, std::move(response));
    }
    static RequestStep reject(const HttpError& error) { return RequestStep(std::in_place_type<HttpError>, error); }
    static RequestStep reject(HttpError&& error) {
        return RequestStep(std::in_place_type<HttpError>, std::move(error));
    }

    std::variant<RequestOptions, Response, HttpError> value;

private:
    template <typename T, typename V>
    RequestStep(std::in_place_type_t<T> type, V&& v) : value(type, std::forward<V>(v)) {}
};

// What a response hook decides: pass the answer on or turn it into a failure.
class ResponseStep {
public:
    static ResponseStep next(const Response& response) { return ResponseStep(std::in_place_type<Response>, response); }
    static ResponseStep next(Response&& response) {
        return ResponseStep(std::in_place_type<Response>, std::move(response));
    }
    static ResponseStep reject(const HttpError& error) { return ResponseStep(std::in_place_type<HttpError>, error); }
    static ResponseStep reject(HttpError&& error) {
        return ResponseStep(std::in_place_type<HttpError>, std::move(error));
    }

    std::variant<Response, HttpError> value;

private:
    template <typename T, typename V>
    ResponseStep(std::in_place_type_t<T> type, V&& v) : value(type, std::forward<V>(v)) {}
};

// What an error hook decides: pass the failure on, or complete the call with an answer
// (for example the answer of a repeated request sent through the same client).
class ErrorStep {
public:
    static ErrorStep next(const HttpError& error) { return ErrorStep(std::in_place_type<HttpError>, error); }
    static ErrorStep next(HttpError&& error) { return ErrorStep(std::in_place_type<HttpError>, std::move(error)); }
    static ErrorStep resolve(const Response& response) { return ErrorStep(std::in_place_type<Response>, response); }
    static ErrorStep resolve(Response&& response) {
        return ErrorStep(std::in_place_type<Response>, std::move(response));
    }

    std::variant<HttpError, Response> value;

private:
    template <typename T, typename V>
    ErrorStep(std::in_place_type_t<T> type, V&& v) : value(type, std::forward<V>(v)) {}
};

// A link of a client's chain. Hooks run in the order the interceptors were added; each may
// suspend. The client is handed in so a hook can send a prepared copy of the request through
// the whole chain again. An HttpError thrown by a hook counts as a rejection; any other
// exception leaves the call unchanged.
//
// Flow: request hooks -> send -> status check -> response hooks, or error hooks on failure.
// A request hook that resolves skips sending and goes on to the response hooks; one that
// rejects goes on to the error hooks; a response hook that rejects starts the error hooks.
//
// The client calls only the hooks an interceptor names when it is made (all three unless it says
// otherwise), so a hook it leaves out costs nothing; an override it leaves out is never called.
class Interceptor {
public:
    enum Hook : unsigned { requestHook = 1, responseHook = 2, errorHook = 4, allHooks = 7 };

    explicit Interceptor(unsigned hooks = allHooks) : hooks_(hooks) {}
    virtual ~Interceptor();

    bool uses(Hook hook) const { return (hooks_ & hook) != 0; }

    virtual QCoro::Task<RequestStep> onRequest(RequestOptions options, HttpClient& client);
    virtual QCoro::Task<ResponseStep> onResponse(Response response, HttpClient& client);
    virtual QCoro::Task<ErrorStep> onError(HttpError error, HttpClient& client);

private:
    unsigned hooks_;
};

} // namespace vl::kit::http
