#pragma once

#include "kit/http/cancel_token.h"
#include "kit/http/http_headers.h"
#include "kit/http/request_body.h"
#include "kit/http/uri_encoding.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vl::kit::http {

// How an answer's body is decoded into Response::data.
enum class ResponseType {
    json,  // parsed JSON; a body that is not JSON gives its text, an empty body null
    plain, // the body as text
    bytes, // left in Response::rawBody only
};

using StatusValidator = std::function<bool(int status)>;

// The most an answer's body may hold unless a client says otherwise: 128 MiB. The largest answer read
// whole is a chart's rows, up to 100,000 in one answer; this leaves about 1,300 bytes a row (some 40
// short cells with their keys). Images and other bytes read whole are far smaller.
inline constexpr qint64 defaultMaxAnswerBytes = qint64(128) * 1024 * 1024;

// What a client applies to every request unless the request says otherwise.
// A time-out of zero means no limit.
struct BaseOptions {
    QString baseUrl;
    std::chrono::milliseconds connectTimeout{0};
    std::chrono::milliseconds sendTimeout{0};
    std::chrono::milliseconds receiveTimeout{0};
    HttpHeaders headers;
    ResponseType responseType = ResponseType::json;
    StatusValidator validateStatus; // empty: 200 to 299
    // An answer that states a longer body is refused before its body is read, and one whose body grows past
    // it is stopped there (ErrorKind::unknown, no answer). Zero: no limit.
    qint64 maxAnswerBytes = defaultMaxAnswerBytes;
};

class HttpClient;

namespace detail {
// An address with the base address, path and query it was built from.
struct BuiltAddress {
    QString baseUrl;
    QString path;
    QueryParameters query;
    QUrl url;

    bool isFor(const QString& base, const QString& p, const QueryParameters& q) const {
        return path == p && baseUrl == base && query == q;
    }
};
} // namespace detail

// One request as the interceptors see it and the client sends it. Unset optionals take the
// client's base options when the request starts, so interceptors see the values in force.
struct RequestOptions {
    // A literal: every request and answer starts with one, so it allocates nothing.
    QByteArray method = QByteArrayLiteral("GET");
    QString baseUrl;
    // Written as given; an absolute http(s) address replaces the base address.
    QString path;
    QueryParameters query;
    HttpHeaders headers;
    RequestBody body;
    std::optional<ResponseType> responseType;
    std::optional<std::chrono::milliseconds> connectTimeout;
    std::optional<std::chrono::milliseconds> sendTimeout;
    std::optional<std::chrono::milliseconds> receiveTimeout;
    // Travels with the request (and its error), never sent: e.g. "_retried".
    QVariantMap extra;
    StatusValidator validateStatus;
    std::optional<CancelToken> cancelToken;

    // The full address: base address and path joined by one "/", then the query. Kept until the base
    // address, path or query change, so hooks and the client build it once per request (not thread-safe:
    // a request belongs to one thread).
    QUrl uri() const;
    bool acceptsStatus(int status) const;

    // A copy fit to be sent again (multipart bodies are rebuilt from their sources).
    RequestOptions copy() const;

private:
    friend class HttpClient;
    // Shared by the copies of a request and with the client's recent addresses: one pointer to move.
    mutable std::shared_ptr<const detail::BuiltAddress> address_;
};

} // namespace vl::kit::http
