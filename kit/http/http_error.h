#pragma once

#include "kit/http/request_options.h"
#include "kit/http/response.h"

#include <QString>

#include <exception>
#include <memory>
#include <optional>

namespace vl::kit::http {

enum class ErrorKind {
    connectionTimeout, // no connection (TCP, and TLS where used) within the connect time-out
    sendTimeout,       // the upload made no progress within the send time-out
    receiveTimeout,    // no answer bytes within the receive time-out after the upload
    badCertificate,    // the server's certificate was refused
    badResponse,       // an answer whose status the request does not accept
    cancel,            // the caller aborted through its cancel token
    connectionError,   // refused, reset, unreachable, host not found
    unknown,           // anything else
};

QString kindName(ErrorKind kind);

// The failure of a request: its kind, the request, the answer when one arrived and a message.
// The text form (what(), toString()) names the method, origin and path only: never headers,
// query, bodies or tokens, so it is safe to log.
class HttpError : public std::exception {
public:
    HttpError(ErrorKind kind, RequestOptions request, std::optional<Response> response, QString message);
    HttpError(const HttpError& other);
    HttpError(HttpError&& other) noexcept = default;
    HttpError& operator=(const HttpError& other);
    HttpError& operator=(HttpError&& other) noexcept = default;
    ~HttpError() override;

    ErrorKind kind() const { return kind_; }
    const RequestOptions& request() const { return d_->request; }
    RequestOptions& request() { return d_->request; }
    const std::optional<Response>& response() const { return d_->response; }
    const QString& message() const { return d_->message; }
    int statusCode() const { return d_->response ? d_->response->statusCode : 0; }

    // The whole request went out and its connection closed without an answer: the server may have carried it
    // out. Only for requests the client sends once (every method but GET, HEAD, OPTIONS and TRACE).
    bool closedAfterSending() const { return closedAfterSending_; }
    HttpError& setClosedAfterSending(bool closed = true) {
        closedAfterSending_ = closed;
        return *this;
    }

    QString toString() const;
    const char* what() const noexcept override { return d_ ? d_->text.constData() : ""; }

private:
    struct Detail {
        RequestOptions request;
        std::optional<Response> response;
        QString message;
        QByteArray text;
    };
    ErrorKind kind_;
    bool closedAfterSending_ = false;
    // Held apart: every step of a request and every hook's frame has room for an error, and a small
    // error keeps them small.
    std::unique_ptr<Detail> d_;
};

// Whether `error` is an HttpError of kind receiveTimeout: the request was sent in full and no answer came,
// so the server may still have carried it out.
bool isReceiveTimeout(const std::exception_ptr& error);

// Whether `error` is an HttpError after which the server may have carried the request out: a receive time-out,
// or a connection closed once the request was sent (closedAfterSending).
bool mayHaveBeenCarriedOut(const std::exception_ptr& error);

// The address of a request as it may appear in diagnostics: scheme, host, port and path,
// without user info, query or fragment.
QString redactedAddress(const QUrl& url);

} // namespace vl::kit::http
