#pragma once

#include "kit/json/json_reader.h"

#include <boost/json/value.hpp>

#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>

namespace vl::dto {

// Members the service must send: absent or null fails the read like a wrong kind does.
QString requiredText(const kit::JsonReader& reader, std::string_view key);
std::int64_t requiredInteger(const kit::JsonReader& reader, std::string_view key);
// Members that are not kept but must have their kind when present.
void checkText(const kit::JsonReader& reader, std::string_view key);
void checkFlag(const kit::JsonReader& reader, std::string_view key);
void checkInteger(const kit::JsonReader& reader, std::string_view key);
// Integers written without fraction or exponent (7.0 fails).
std::int64_t requiredStrictInteger(const kit::JsonReader& reader, std::string_view key);
void checkStrictInteger(const kit::JsonReader& reader, std::string_view key);
void checkObject(const kit::JsonReader& reader, std::string_view key);
// A table id from "tableId", or the older "groupId" when "tableId" is absent; a number, truncated.
std::optional<std::int64_t> optTableId(const kit::JsonReader& reader);

// The answer envelope of the authentication endpoints: "data" when present and not null (then it must
// be an object), else the whole body, which must be an object. An empty body fails.
kit::JsonReader authAnswerData(const boost::json::value& body);

} // namespace vl::dto
