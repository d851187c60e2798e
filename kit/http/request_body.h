#pragma once

#include "kit/http/form_data.h"
#include "kit/http/uri_encoding.h"

#include <boost/json/value.hpp>

#include <QByteArray>

#include <memory>
#include <variant>

namespace vl::kit::http {

// What a request sends: nothing, a JSON value (member order kept), raw bytes with their content
// type, a URL-encoded form, or a multipart form.
class RequestBody {
public:
    struct Bytes {
        QByteArray data;
        QByteArray contentType;
    };

    RequestBody() = default;
    static RequestBody json(boost::json::value value);
    static RequestBody bytes(QByteArray data, QByteArray contentType = "application/octet-stream");
    static RequestBody form(QueryParameters fields);
    static RequestBody multipart(FormData form);

    bool isEmpty() const { return std::holds_alternative<std::monostate>(value_); }
    const boost::json::value* jsonValue() const;
    const Bytes* rawBytes() const;
    const QueryParameters* formFields() const;
    const FormData* formData() const;

    // The body as bytes on the wire, for every kind but multipart (which is streamed).
    QByteArray encoded() const;
    // The default Content-Type for this kind of body; empty for none.
    QByteArray contentType() const;

    // A body that can be sent again: multipart forms get a fresh copy of their parts.
    RequestBody clone() const;

private:
    std::variant<std::monostate, boost::json::value, Bytes, QueryParameters, std::shared_ptr<const FormData>> value_;
};

} // namespace vl::kit::http
