/*
 * Builds JSON values from Qt text and serializes them. JsonObjectBuilder gathers members through
 * chained calls, and its toBytes goes through serializeJson to jsonText. There non-finite doubles,
 * for which JSON has no notation, become null; the value is copied for this only when it holds
 * one.
 */
#include "kit/json/json_writer.h"

#include <boost/json/serialize.hpp>

#include <cmath>
#include <vector>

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
    // Setting a key again replaces its value, so the last call wins.
    object_[key] = std::move(value);
    return *this;
}

JsonObjectBuilder& JsonObjectBuilder::setIfNotEmpty(std::string_view key, const std::optional<QString>& text) {
    if (text && !text->isEmpty())
        set(key, *text);
    return *this;
}

QByteArray JsonObjectBuilder::toBytes() const { return serializeJson(object_); }

namespace {

// Walks iteratively: outgoing values are not depth-limited by a parser.
template <class Value, class F>
void forEachDouble(Value& root, F visit) {
    // The pointers stay valid because visit changes at most a double in place and no container is
    // resized during the walk.
    std::vector<Value*> stack{&root};
    while (!stack.empty()) {
        Value* value = stack.back();
        stack.pop_back();
        if (value->is_double()) {
            // A false from visit ends the whole walk, not just this branch.
            if (!visit(*value))
                return;
        } else if (auto* array = value->if_array()) {
            for (auto& item : *array)
                stack.push_back(&item);
        } else if (auto* object = value->if_object()) {
            for (auto& member : *object)
                stack.push_back(&member.value());
        }
    }
}

} // namespace

std::string jsonText(const boost::json::value& value) {
    bool finite = true;
    // The assignment is also the return value: the first NaN or infinity sets finite to false and
    // stops the search.
    forEachDouble(value, [&](const boost::json::value& v) { return finite = std::isfinite(v.get_double()); });
    if (finite)
        return boost::json::serialize(value);
    boost::json::value copy = value;
    forEachDouble(copy, [](boost::json::value& v) {
        if (!std::isfinite(v.get_double()))
            v = nullptr;
        return true;
    });
    return boost::json::serialize(copy);
}

QByteArray serializeJson(const boost::json::value& value) {
    const std::string text = jsonText(value);
    return QByteArray(text.data(), qsizetype(text.size()));
}

} // namespace vl::kit
