#pragma once

#include "kit/json/json_decode_error.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <boost/json/object.hpp>
#include <boost/json/parse_options.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace vl::kit {

// Name of a value's JSON kind, for messages: "null", "bool", "integer", "number", "string", "array", "object".
QString jsonKindName(const boost::json::value& value);

// Reads the members of one received JSON object.
//
// An absent member and a JSON null read the same and give the field's default. In strict mode (the
// default) a member present with a value of another kind throws JsonDecodeError naming the member;
// in tolerant mode it gives the default too. Nested readers keep the mode and extend the path.
class JsonReader {
public:
    enum class Mode { Strict, Tolerant };

    explicit JsonReader(const boost::json::object& object, QString path = {}, Mode mode = Mode::Strict);

    // The value must be an object (throws otherwise, whatever the mode).
    static JsonReader of(const boost::json::value& value, QString path = {}, Mode mode = Mode::Strict);
    static JsonReader tolerant(const boost::json::value& value, QString path = {}) {
        return of(value, std::move(path), Mode::Tolerant);
    }

    const boost::json::object& object() const { return *object_; }
    const QString& path() const { return path_; }
    Mode mode() const { return mode_; }

    // The member, or nullptr when absent or null.
    const boost::json::value* find(std::string_view key) const;
    bool has(std::string_view key) const { return find(key) != nullptr; }
    // The first of the keys that is present (for renamed members: "tableId", else "groupId").
    std::string_view firstPresent(std::initializer_list<std::string_view> keys) const;

    // --- text
    QString text(std::string_view key, const QString& fallback = {}) const;
    std::optional<QString> optText(std::string_view key) const;
    // Trimmed text; empty after trimming gives none.
    std::optional<QString> trimmedText(std::string_view key) const;

    // --- integers
    // Any number, truncated toward zero (2.9 -> 2, -2.9 -> -2). Out of the 64-bit range fails.
    std::int64_t integer(std::string_view key, std::int64_t fallback = 0) const;
    std::optional<std::int64_t> optInteger(std::string_view key) const;
    // Only a number written as an integer on the wire (2.0 fails).
    std::int64_t strictInteger(std::string_view key, std::int64_t fallback = 0) const;
    std::optional<std::int64_t> optStrictInteger(std::string_view key) const;
    // Unsigned 64-bit integer ids (up to 18446744073709551615); a negative or fractional number fails.
    std::optional<std::uint64_t> optUnsigned(std::string_view key) const;

    // --- other numbers
    double number(std::string_view key, double fallback = 0) const;
    std::optional<double> optNumber(std::string_view key) const;

    // --- flags
    bool flag(std::string_view key, bool fallback = false) const;
    std::optional<bool> optFlag(std::string_view key) const;
    // True only when the member is JSON true; anything else (absent, other kinds) is false. Never fails.
    bool isTrue(std::string_view key) const;
    // True unless the member is JSON false (so absent is true). Never fails.
    bool isNotFalse(std::string_view key) const;

    // --- nested values
    const boost::json::object* optObject(std::string_view key) const;
    const boost::json::array* optArray(std::string_view key) const;
    std::optional<JsonReader> optReader(std::string_view key) const;
    // The member as received (any kind), or none.
    std::optional<boost::json::value> optValue(std::string_view key) const;
    // Text form of any present value, "" when absent.
    QString textForm(std::string_view key) const;

    // --- lists of objects; read(JsonReader&) gives an element
    // Strict: an element that is not an object fails the read.
    template <class F>
    auto objectList(std::string_view key, F read) const;
    // Tolerant: elements that are not objects are skipped (a member that is not a list still fails in strict mode).
    template <class F>
    auto tolerantObjectList(std::string_view key, F read) const;

    // Lists of texts, strict (an element of another kind fails) and tolerant (such elements skipped).
    QStringList textList(std::string_view key) const;
    QStringList tolerantTextList(std::string_view key) const;

    [[noreturn]] void fail(std::string_view key, const QString& expected, const boost::json::value& found) const;
    QString memberPath(std::string_view key) const;
    QString elementPath(std::string_view key, std::size_t index) const;

private:
    template <class F>
    auto readList(std::string_view key, F read, bool skipWrongKind) const;
    // Wrong kind: throws in strict mode, returns false in tolerant mode.
    bool mismatch(std::string_view key, const QString& expected, const boost::json::value& found) const;
    std::nullopt_t outOfRange(std::string_view key) const;

    const boost::json::object* object_;
    QString path_;
    Mode mode_;
};

template <class F>
auto JsonReader::readList(std::string_view key, F read, bool skipWrongKind) const {
    using T = std::decay_t<std::invoke_result_t<F, JsonReader&>>;
    QList<T> out;
    const boost::json::array* array = optArray(key);
    if (!array)
        return out;
    out.reserve(qsizetype(array->size()));
    for (std::size_t i = 0; i < array->size(); ++i) {
        const boost::json::value& element = (*array)[i];
        if (!element.is_object()) {
            if (skipWrongKind || mode_ == Mode::Tolerant)
                continue;
            throw JsonDecodeError(elementPath(key, i), QStringLiteral("object"), jsonKindName(element));
        }
        JsonReader reader(element.get_object(), elementPath(key, i), mode_);
        out.push_back(read(reader));
    }
    return out;
}

template <class F>
auto JsonReader::objectList(std::string_view key, F read) const {
    return readList(key, std::move(read), false);
}

template <class F>
auto JsonReader::tolerantObjectList(std::string_view key, F read) const {
    return readList(key, std::move(read), true);
}

// The answer envelope: the body's "data" member when it is an object, else the whole body.
const boost::json::value& answerData(const boost::json::value& body);

// Parses received bytes, reading doubles exactly; a syntax error (or nesting deeper than the options
// allow) throws JsonDecodeError for the root.
boost::json::value parseJson(std::string_view bytes, const boost::json::parse_options& options = {});

// A JSON string (value or key) as text, every character kept: QString::fromUtf8 drops a leading U+FEFF,
// which in a value is content, not a byte order mark.
QString toQString(const boost::json::string& text);
QString toQString(std::string_view utf8);
// An object's key, as the library hands it.
QString toQString(boost::json::string_view key);

} // namespace vl::kit
