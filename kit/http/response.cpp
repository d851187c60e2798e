#include "kit/http/response.h"

#include "kit/json/json_reader.h"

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
    try {
        return vl::kit::parseJson(view);
    } catch (const vl::kit::JsonDecodeError&) {
        // Not JSON: keep the text so callers and error messages can still read it.
        return boost::json::string(QString::fromUtf8(body).toStdString());
    }
}

} // namespace vl::kit::http
