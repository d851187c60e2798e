#pragma once

#include "kit/http/http_headers.h"
#include "kit/http/request_options.h"

#include <boost/json/value.hpp>

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace vl::kit::http {

// An answer that arrived: its status, headers, decoded body and the request that produced it.
struct Response {
    int statusCode = 0;
    QByteArray statusMessage;
    HttpHeaders headers;
    // Decoded as the request's response type asked: JSON (or the text when the body is not
    // JSON, null when empty), text for plain answers, null for bytes.
    boost::json::value data;
    QByteArray rawBody;
    // The address that answered, after any redirect.
    QUrl realUri;
    RequestOptions request;

    QString text() const { return QString::fromUtf8(rawBody); }

    // Fills `data` from `rawBody` as `type` asks.
    static boost::json::value decode(const QByteArray& body, ResponseType type);
};

} // namespace vl::kit::http
