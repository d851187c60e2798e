/*
 * Builds failures and their text, and classifies a stored exception by the failure inside it. The
 * constructor stores the details first, then formats them once, so what() can return a ready
 * pointer without allocating. A moved-from error has no details; copying and formatting allow for
 * that, falling back to the kind alone.
 */
#include "kit/http/http_error.h"

namespace vl::kit::http {

QString kindName(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::connectionTimeout:
        return QStringLiteral("connectionTimeout");
    case ErrorKind::sendTimeout:
        return QStringLiteral("sendTimeout");
    case ErrorKind::receiveTimeout:
        return QStringLiteral("receiveTimeout");
    case ErrorKind::badCertificate:
        return QStringLiteral("badCertificate");
    case ErrorKind::badResponse:
        return QStringLiteral("badResponse");
    case ErrorKind::cancel:
        return QStringLiteral("cancel");
    case ErrorKind::connectionError:
        return QStringLiteral("connectionError");
    case ErrorKind::unknown:
        return QStringLiteral("unknown");
    }
    // Reached only by a value that matches no enumerator, such as a cast integer; the function
    // must still return something.
    return QStringLiteral("unknown");
}

QString redactedAddress(const QUrl& url) {
    if (!url.isValid()) {
        return QStringLiteral("(invalid address)");
    }
    // Staying fully encoded keeps a space in the path as %20.
    return url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::FullyEncoded);
}

HttpError::HttpError(ErrorKind kind, RequestOptions request, std::optional<Response> response, QString message)
    : kind_(kind),
      d_(std::make_unique<Detail>(Detail{std::move(request), std::move(response), std::move(message), {}})) {
    // Must run after d_ is set, since toString() reads it. Later changes through request() show in
    // toString() but not in this stored text.
    d_->text = toString().toUtf8();
}

HttpError::HttpError(const HttpError& other)
    : std::exception(other),
      kind_(other.kind_),
      closedAfterSending_(other.closedAfterSending_),
      d_(other.d_ ? std::make_unique<Detail>(*other.d_) : nullptr) {}

HttpError& HttpError::operator=(const HttpError& other) {
    if (this != &other) {
        std::exception::operator=(other);
        kind_ = other.kind_;
        closedAfterSending_ = other.closedAfterSending_;
        // A deep copy, so changing one error's request never reaches the other.
        d_ = other.d_ ? std::make_unique<Detail>(*other.d_) : nullptr;
    }
    return *this;
}

HttpError::~HttpError() = default;

QString HttpError::toString() const {
    if (!d_)
        return QStringLiteral("HttpError [%1]").arg(kindName(kind_));
    const RequestOptions& request = d_->request;
    QString out = QStringLiteral("HttpError [%1] %2 %3")
                      .arg(kindName(kind_), QString::fromLatin1(request.method), redactedAddress(request.uri()));
    if (d_->response) {
        out += QStringLiteral(" (status %1)").arg(d_->response->statusCode);
    }
    if (!d_->message.isEmpty()) {
        out += QStringLiteral(": ") + d_->message;
    }
    return out;
}

namespace {

// Whether `error` is an HttpError for which `test` holds.
template <class Test>
bool isHttpErrorWhere(const std::exception_ptr& error, Test test) {
    // Rethrowing a null pointer is undefined, so no error simply counts as no match.
    if (!error)
        return false;
    try {
        // An exception_ptr can't be inspected directly; throwing it again lets the catch clauses
        // sort it by type.
        std::rethrow_exception(error);
    } catch (const HttpError& failure) {
        return test(failure);
    } catch (...) {}
    return false;
}

} // namespace

bool isReceiveTimeout(const std::exception_ptr& error) {
    return isHttpErrorWhere(error, [](const HttpError& e) { return e.kind() == ErrorKind::receiveTimeout; });
}

// A sendTimeout gives false unless closedAfterSending was also set.
bool mayHaveBeenCarriedOut(const std::exception_ptr& error) {
    return isHttpErrorWhere(
        error, [](const HttpError& e) { return e.kind() == ErrorKind::receiveTimeout || e.closedAfterSending(); });
}

} // namespace vl::kit::http
