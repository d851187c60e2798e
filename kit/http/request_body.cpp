/*
 * Builds request bodies and turns them into bytes for the wire. Each factory stores one
 * alternative of the variant, and the accessors return a pointer to it, or null when the body is
 * of another kind. The encoding, the content type and the clone are chosen by trying those
 * accessors in turn.
 */
#include "kit/http/request_body.h"

#include <boost/json/serialize.hpp>

#include <charconv>
#include <cmath>

namespace vl::kit::http {
namespace {

// Writes JSON like the service's own encoders: doubles in their shortest plain form
// ("2.5", "3.0"), where Boost 1.81 writes "2.5E0".
void write(const boost::json::value& v, std::string& out) {
    switch (v.kind()) {
    case boost::json::kind::double_: {
        const double d = v.get_double();
        // JSON has no NaN or infinity, and to_chars would write them as "nan" and "inf".
        if (!std::isfinite(d)) {
            out += "null";
            return;
        }
        // The shortest form of a double takes at most 24 characters, so to_chars cannot run out of
        // room here.
        char buf[64];
        const auto res = std::to_chars(buf, buf + sizeof buf, d);
        const std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
        out += text;
        // 3.0 leaves to_chars as "3" and becomes "3.0", so it still reads as a double; 1e22 leaves
        // as "1e+22" and stays so.
        if (text.find_first_of(".eE") == std::string_view::npos) {
            out += ".0";
        }
        return;
    }
    case boost::json::kind::array: {
        out += '[';
        bool first = true;
        for (const auto& item : v.get_array()) {
            if (!first) {
                out += ',';
            }
            first = false;
            // Recursion, not Boost's serializer, so that doubles at any depth get the same form.
            write(item, out);
        }
        out += ']';
        return;
    }
    case boost::json::kind::object: {
        out += '{';
        bool first = true;
        for (const auto& member : v.get_object()) {
            if (!first) {
                out += ',';
            }
            first = false;
            // Boost adds the quotes and escapes the key.
            out += boost::json::serialize(boost::json::string_view(member.key()));
            out += ':';
            write(member.value(), out);
        }
        out += '}';
        return;
    }
    default:
        // Null, booleans, integers and strings contain no doubles, so Boost's own text will do.
        out += boost::json::serialize(v);
    }
}

} // namespace

RequestBody RequestBody::json(boost::json::value value) {
    RequestBody b;
    b.value_ = std::move(value);
    return b;
}

RequestBody RequestBody::bytes(QByteArray data, QByteArray contentType) {
    RequestBody b;
    b.value_ = Bytes{std::move(data), std::move(contentType)};
    return b;
}

RequestBody RequestBody::form(QueryParameters fields) {
    RequestBody b;
    b.value_ = std::move(fields);
    return b;
}

RequestBody RequestBody::multipart(FormData form) {
    RequestBody b;
    // Copies of this body share the one form, which is const for that reason; clone() gives a
    // separate one.
    b.value_ = std::make_shared<const FormData>(std::move(form));
    return b;
}

const boost::json::value* RequestBody::jsonValue() const { return std::get_if<boost::json::value>(&value_); }

const RequestBody::Bytes* RequestBody::rawBytes() const { return std::get_if<Bytes>(&value_); }

const QueryParameters* RequestBody::formFields() const { return std::get_if<QueryParameters>(&value_); }

const FormData* RequestBody::formData() const {
    const auto* p = std::get_if<std::shared_ptr<const FormData>>(&value_);
    return p ? p->get() : nullptr;
}

QByteArray RequestBody::encoded() const {
    if (const auto* json = jsonValue()) {
        std::string text;
        write(*json, text);
        return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
    }
    if (const auto* raw = rawBytes()) {
        return raw->data;
    }
    if (const auto* fields = formFields()) {
        return encodeQuery(*fields);
    }
    // Reached by a multipart body as well as an empty one, so an empty result does not mean there
    // is nothing to send: ask formData() first.
    return {};
}

QByteArray RequestBody::contentType() const {
    if (jsonValue()) {
        return "application/json";
    }
    if (const auto* raw = rawBytes()) {
        return raw->contentType;
    }
    if (formFields()) {
        return "application/x-www-form-urlencoded";
    }
    if (const auto* form = formData()) {
        return form->contentType();
    }
    return {};
}

RequestBody RequestBody::clone() const {
    if (const auto* form = formData()) {
        return multipart(form->clone());
    }
    // The other kinds are held by value, so a plain copy is enough.
    return *this;
}

} // namespace vl::kit::http
