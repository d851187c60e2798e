#include "kit/json/json_writer.h"

#include <boost/json/serialize.hpp>

namespace vl::kit {

boost::json::value toJson(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return boost::json::string(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

boost::json::value toJson(const QStringList& texts) {
    boost::json::array array;
    array.reserve(std::size_t(texts.size()));
    for (const QString& text : texts)
        array.push_back(toJson(text));
    return array;
}

JsonObjectBuilder& JsonObjectBuilder::set(std::string_view key, boost::json::value value) {
    object_[key] = std::move(value);
    return *this;
}

JsonObjectBuilder& JsonObjectBuilder::setIfNotEmpty(std::string_view key, const std::optional<QString>& text) {
    if (text && !text->isEmpty())
        set(key, *text);
    return *this;
}

QByteArray JsonObjectBuilder::toBytes() const { return serializeJson(object_); }

QByteArray serializeJson(const boost::json::value& value) {
    const std::string text = boost::json::serialize(value);
    return QByteArray(text.data(), qsizetype(text.size()));
}

} // namespace vl::kit
