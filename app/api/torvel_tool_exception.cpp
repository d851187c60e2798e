/*
 * Sorts an HTTP failure into the few kinds a tool's caller must tell apart, and keeps the
 * service's own code, message and path beside it. The transport kind is judged first; only an
 * error with a response goes on to have its status and body read. The main line drawn among
 * transport failures is whether the request may have reached the service.
 */
#include "app/api/torvel_tool_exception.h"

#include "app/api/dto/messenger_reading.h"
#include "kit/http/http_error.h"
#include "kit/json/json_reader.h"

namespace vl {

using kit::http::ErrorKind;

QString toString(TorvelToolErrorKind kind) {
    switch (kind) {
    case TorvelToolErrorKind::network:
        return QStringLiteral("TorvelToolErrorKind.network");
    case TorvelToolErrorKind::timeout:
        return QStringLiteral("TorvelToolErrorKind.timeout");
    case TorvelToolErrorKind::http:
        return QStringLiteral("TorvelToolErrorKind.http");
    case TorvelToolErrorKind::server:
        return QStringLiteral("TorvelToolErrorKind.server");
    case TorvelToolErrorKind::refused:
        return QStringLiteral("TorvelToolErrorKind.refused");
    }
    // Reached only by a value outside the listed kinds; the switch has no default label, so a
    // compiler can warn when a new kind is not handled.
    return {};
}

TorvelToolException::TorvelToolException(TorvelToolErrorKind kind, std::optional<int> status,
                                         std::optional<QString> code, std::optional<QString> message,
                                         std::optional<QString> path)
    : kind_(kind), status_(status), code_(std::move(code)), message_(std::move(message)), path_(std::move(path)) {
    // Built in the body, after the initializers, because toString reads the fields. It is kept as
    // UTF-8 bytes in the object, so the text stays valid as long as the exception does.
    text_ = toString().toUtf8();
}

namespace {
// A value of another kind, such as a number, is treated as missing, so an odd error body cannot
// cause a second failure here.
std::optional<QString> textOrNone(const boost::json::object& object, std::string_view key) {
    const auto* value = object.if_contains(key);
    if (value && value->is_string())
        return kit::toQString(value->get_string());
    return std::nullopt;
}
} // namespace

TorvelToolException TorvelToolException::from(const kit::http::HttpError& error) {
    switch (error.kind()) {
    // No connection was made, so the request cannot have been acted on, unlike with the two
    // time-outs below.
    case ErrorKind::connectionTimeout:
        return TorvelToolException(TorvelToolErrorKind::network);
    case ErrorKind::sendTimeout:
    case ErrorKind::receiveTimeout:
        return TorvelToolException(TorvelToolErrorKind::timeout);
    case ErrorKind::connectionError:
        // Closed once the press was sent: it may have been recorded, as after a time-out.
        return TorvelToolException(error.closedAfterSending() ? TorvelToolErrorKind::timeout
                                                              : TorvelToolErrorKind::network);
    default:
        break;
    }
    // Other failures without an answer count as network trouble; past this line the response can
    // be read.
    if (!error.response())
        return TorvelToolException(TorvelToolErrorKind::network);
    const int status = error.response()->statusCode;
    std::optional<QString> code;
    std::optional<QString> message;
    std::optional<QString> path;
    const boost::json::value& body = error.response()->data;
    if (const auto* root = body.if_object()) {
        if (const auto* detail = root->if_contains("error"); detail && detail->is_object()) {
            const auto& object = detail->get_object();
            code = textOrNone(object, "code");
            message = textOrNone(object, "message");
            if (const auto* issues = object.if_contains("issues");
                issues && issues->is_array() && !issues->get_array().empty()) {
                // Only the first issue is looked at; later ones are dropped. Its path may be of
                // any JSON kind but null and is turned into text.
                const auto& first = issues->get_array().front();
                if (first.is_object()) {
                    if (const auto* at = first.get_object().if_contains("path"); at && !at->is_null())
                        path = dto::textFormOf(*at);
                }
            }
        }
    }
    TorvelToolErrorKind kind = TorvelToolErrorKind::server;
    // The refusal needs both the status and the code. So 400 with "tool_refused" is refused, 400
    // with another code or none is http, 404 and 502 are http, and 500 or 503 stays server.
    if (status == 400 && code == QLatin1String("tool_refused"))
        kind = TorvelToolErrorKind::refused;
    else if (status < 500 || status == 502)
        kind = TorvelToolErrorKind::http;
    return TorvelToolException(kind, status, code, message, path);
}

// Message and path are left out of the text. A missing company, for example, reads
// "TorvelToolException(TorvelToolErrorKind.http, null, no_company)".
QString TorvelToolException::toString() const {
    const QString null = QStringLiteral("null");
    // The three texts go into one arg call, which fills all places in one pass, so a percent sign
    // inside the service's code is not taken for a place to fill.
    return QStringLiteral("TorvelToolException(%1, %2, %3)")
        .arg(vl::toString(kind_), status_ ? QString::number(*status_) : null, code_.value_or(null));
}

} // namespace vl
