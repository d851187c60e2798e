/*
 * Provides the shared checks for reading service answers. The required functions call an optional
 * getter of the reader and turn an empty result into a JsonDecodeError through missing. The check
 * functions call the same getters and drop the value, since only an error from the getter matters
 * to them. authAnswerData chooses the object from which an authentication answer is read.
 */
#include "app/api/dto/dto_reading.h"

#include "kit/json/json_decode_error.h"

namespace vl::dto {

namespace {
// Reports the found kind as "null" for absent and null members alike. It does not return, which is
// why callers may dereference their optional right after the test.
[[noreturn]] void missing(const kit::JsonReader& reader, std::string_view key, const char* expected) {
    throw kit::JsonDecodeError(reader.memberPath(key), QString::fromLatin1(expected), QStringLiteral("null"));
}
} // namespace

QString requiredText(const kit::JsonReader& reader, std::string_view key) {
    const auto text = reader.optText(key);
    if (!text)
        missing(reader, key, "string");
    return *text;
}

std::int64_t requiredInteger(const kit::JsonReader& reader, std::string_view key) {
    const auto number = reader.optInteger(key);
    if (!number)
        missing(reader, key, "integer");
    return *number;
}

void checkText(const kit::JsonReader& reader, std::string_view key) { (void)reader.optText(key); }
void checkFlag(const kit::JsonReader& reader, std::string_view key) { (void)reader.optFlag(key); }
void checkInteger(const kit::JsonReader& reader, std::string_view key) { (void)reader.optInteger(key); }

std::int64_t requiredStrictInteger(const kit::JsonReader& reader, std::string_view key) {
    // requiredInteger would read 7.0 as 7; the strict getter refuses it.
    const auto number = reader.optStrictInteger(key);
    if (!number)
        missing(reader, key, "integer");
    return *number;
}

void checkStrictInteger(const kit::JsonReader& reader, std::string_view key) { (void)reader.optStrictInteger(key); }
void checkObject(const kit::JsonReader& reader, std::string_view key) { (void)reader.optObject(key); }

std::optional<std::int64_t> optTableId(const kit::JsonReader& reader) {
    return reader.optInteger(reader.firstPresent({"tableId", "groupId"}));
}

kit::JsonReader authAnswerData(const boost::json::value& body) {
    if (body.is_object()) {
        const auto& object = body.get_object();
        const auto it = object.find("data");
        // A null "data" falls through to the whole body, but a list or text there throws instead
        // of falling back.
        if (it != object.end() && !it->value().is_null()) {
            if (!it->value().is_object())
                throw kit::JsonDecodeError(QStringLiteral("data"), QStringLiteral("object"),
                                           kit::jsonKindName(it->value()));
            // The reader starts at the path "data", so its errors name the member below the
            // envelope; the fallback reader has no such prefix.
            return kit::JsonReader(it->value().get_object(), QStringLiteral("data"));
        }
        return kit::JsonReader(object);
    }
    throw kit::JsonDecodeError(QString(), QStringLiteral("object"), kit::jsonKindName(body));
}

} // namespace vl::dto
