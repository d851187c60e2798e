#pragma once

#include "kit/json/json_reader.h"

#include <boost/json/value.hpp>

#include <QByteArray>
#include <QString>

#include <optional>
#include <string_view>

namespace vl::api {

// "data" when present and not null (it must then be an object), else the whole body, which must be
// an object. A missing body fails.
kit::JsonReader dataEnvelope(const boost::json::value& body);

// "data" when it is an object, else the whole body, which must be an object. A missing body fails.
kit::JsonReader unwrapEnvelope(const boost::json::value& body);

// Compact JSON text: no blanks between tokens, members in their received order, whole doubles
// written with ".0" so that a received 2.0 does not come back as 2.
QString compactJson(const boost::json::value& value);

// A path segment that a user can type, percent-encoded as one component.
QString pathSegment(const QString& text);

} // namespace vl::api
