#include "kit/http/response.h"

#include <boost/json/parse.hpp>

namespace vl::kit::http {

boost::json::value Response::decode(const QByteArray& body, ResponseType type) {
    if (type == ResponseType::bytes) {
        return nullptr;
    }
    const std::string_view view(body.constData(), static_cast<size_t>(body.size()));
    if (type == ResponseType::plain) {
        return boost::json::string(QString::fromUtf8(body).toStdString());
    }
    if (body.trimmed().isEmpty()) {
        return nullptr;
    }
    boost::system::error_code ec;
    boost::json::value parsed = boost::json::parse(view, ec);
    if (ec) {
        // Not JSON: keep the text so callers and error messages can still read it.
        return boost::json::string(QString::fromUtf8(body).toStdString());
    }
    return parsed;
}

} // namespace vl::kit::http
