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
    return QStringLiteral("unknown");
}

QString redactedAddress(const QUrl& url) {
    if (!url.isValid()) {
        return QStringLiteral("(invalid address)");
    }
    return url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::FullyEncoded);
}

HttpError::HttpError(ErrorKind kind, RequestOptions request, std::optional<Response> response, QString message)
    : kind_(kind), request_(std::move(request)), response_(std::move(response)), message_(std::move(message)) {
    text_ = toString().toUtf8();
}

QString HttpError::toString() const {
    QString out = QStringLiteral("HttpError [%1] %2 %3")
                      .arg(kindName(kind_), QString::fromLatin1(request_.method), redactedAddress(request_.uri()));
    if (response_) {
        out += QStringLiteral(" (status %1)").arg(response_->statusCode);
    }
    if (!message_.isEmpty()) {
        out += QStringLiteral(": ") + message_;
    }
    return out;
}

} // namespace vl::kit::http
