#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vl::kit {

boost::json::value toJson(const QString& text);
boost::json::value toJson(const QStringList& texts);

// Builds a request body with its members in the order the caller adds them. Setting a key that is
// already there replaces its value in place.
class JsonObjectBuilder {
public:
    JsonObjectBuilder() = default;

    JsonObjectBuilder& set(std::string_view key, boost::json::value value);
    JsonObjectBuilder& set(std::string_view key, const QString& text) { return set(key, toJson(text)); }
    JsonObjectBuilder& set(std::string_view key, const char* text) { return set(key, boost::json::value(text)); }
    JsonObjectBuilder& set(std::string_view key, bool flag) { return set(key, boost::json::value(flag)); }
    JsonObjectBuilder& set(std::string_view key, int number) { return set(key, boost::json::value(number)); }
    JsonObjectBuilder& set(std::string_view key, std::int64_t number) { return set(key, boost::json::value(number)); }
    JsonObjectBuilder& set(std::string_view key, double number) { return set(key, boost::json::value(number)); }
    JsonObjectBuilder& setNull(std::string_view key) { return set(key, boost::json::value(nullptr)); }

    // Only when the value is present.
    template <class T>
    JsonObjectBuilder& setIfPresent(std::string_view key, const std::optional<T>& value) {
        if (value)
            set(key, *value);
        return *this;
    }
    // Only when the text is present and not empty.
    JsonObjectBuilder& setIfNotEmpty(std::string_view key, const std::optional<QString>& text);

    const boost::json::object& object() const { return object_; }
    boost::json::object take() { return std::move(object_); }
    QByteArray toBytes() const;

private:
    boost::json::object object_;
};

// Compact JSON text, members in their stored order, UTF-8. A number that is not finite (an overflow to
// infinity, a NaN) is written as null, as JavaScript's JSON.stringify does: bare Infinity is not JSON.
QByteArray serializeJson(const boost::json::value& value);
std::string jsonText(const boost::json::value& value);

} // namespace vl::kit
