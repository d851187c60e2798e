#include "kit/http/request_body.h"

#include <boost/json/serialize.hpp>

namespace vl::kit::http {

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
    b.value_ = std::make_shared<const FormData>(std::move(form));
    return b;
}

const boost::json::value* RequestBody::jsonValue() const {
    return std::get_if<boost::json::value>(&value_);
}

const RequestBody::Bytes* RequestBody::rawBytes() const {
    return std::get_if<Bytes>(&value_);
}

const QueryParameters* RequestBody::formFields() const {
    return std::get_if<QueryParameters>(&value_);
}

const FormData* RequestBody::formData() const {
    const auto* p = std::get_if<std::shared_ptr<const FormData>>(&value_);
    return p ? p->get() : nullptr;
}

QByteArray RequestBody::encoded() const {
    if (const auto* json = jsonValue()) {
        const std::string text = boost::json::serialize(*json);
        return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
    }
    if (const auto* raw = rawBytes()) {
        return raw->data;
    }
    if (const auto* fields = formFields()) {
        return encodeQuery(*fields);
    }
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
    return *this;
}

} // namespace vl::kit::http
