/*
 * Finds the payload inside an answer's body, and writes JSON values and typed text in the forms
 * that requests need. The two envelope readers differ in how strictly they treat "data". The text
 * writer recurses through lists and objects and hands the remaining kinds to library helpers.
 */
#include "app/api/api_envelope.h"

#include "app/api/dto/dto_reading.h"
#include "kit/http/uri_encoding.h"
#include "kit/json/json_decode_error.h"
#include "kit/json/json_text_form.h"

#include <boost/json/serialize.hpp>

namespace vl::api {

kit::JsonReader dataEnvelope(const boost::json::value& body) { return dto::authAnswerData(body); }

kit::JsonReader unwrapEnvelope(const boost::json::value& body) {
    const auto* object = body.if_object();
    if (!object)
        throw kit::JsonDecodeError(QString(), QStringLiteral("object"), kit::jsonKindName(body));
    // A "data" that is null, a list or a plain value is passed over, not refused: {"data":[1]}
    // gives a reader on the whole body.
    if (const auto* data = object->if_contains("data"); data && data->is_object())
        return kit::JsonReader(data->get_object(), QStringLiteral("data"));
    return kit::JsonReader(*object);
}

namespace {
// Containers are walked here because Boost's serializer would write the doubles nested in them in
// its own form.
void appendCompact(std::string& out, const boost::json::value& value) {
    switch (value.kind()) {
    case boost::json::kind::object: {
        out += '{';
        bool first = true;
        for (const auto& member : value.get_object()) {
            if (!first)
                out += ',';
            first = false;
            // Keys go through the serializer too, so quotes and control characters in them are
            // escaped.
            out += boost::json::serialize(boost::json::string(member.key()));
            out += ':';
            appendCompact(out, member.value());
        }
        out += '}';
        return;
    }
    case boost::json::kind::array: {
        out += '[';
        bool first = true;
        for (const auto& element : value.get_array()) {
            if (!first)
                out += ',';
            first = false;
            appendCompact(out, element);
        }
        out += ']';
        return;
    }
    case boost::json::kind::double_:
        out += kit::doubleTextForm(value.get_double()).toStdString();
        return;
    default:
        out += boost::json::serialize(value);
        return;
    }
}
} // namespace

QString compactJson(const boost::json::value& value) {
    std::string out;
    appendCompact(out, value);
    return QString::fromStdString(out);
}

QString pathSegment(const QString& text) { return QString::fromLatin1(kit::http::encodePathSegment(text)); }

} // namespace vl::api
