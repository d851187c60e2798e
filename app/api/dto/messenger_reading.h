#pragma once

#include "kit/json/json_decode_error.h"
#include "kit/json/json_reader.h"

#include <boost/json/value.hpp>

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <string_view>

namespace vl::dto {

// A message or suggestion whose id is absent or not a decimal integer. Lists skip such elements,
// so every id the messenger holds can be ordered.
class UnreadableMessageId : public kit::JsonDecodeError {
public:
    using kit::JsonDecodeError::JsonDecodeError;
};

// Any JSON value as text: a text unchanged, a number in its shortest form, null as "null".
QString textFormOf(const boost::json::value& value);
// A required ISO 8601 date-time text; a text that does not parse fails the read.
QDateTime requiredDateTime(const kit::JsonReader& reader, std::string_view key);
// The member "id" in text form; throws UnreadableMessageId unless it is a decimal 64-bit integer.
QString requiredMessageId(const kit::JsonReader& reader, std::string_view key = "id");
// Every element of a list member in text form; absent gives an empty list, another kind fails.
QStringList textFormList(const kit::JsonReader& reader, std::string_view key);
// Objects of a list member read by `read`; elements that are not objects fail the read, elements with an
// unreadable id are skipped.
template <class F>
auto listSkippingUnreadableIds(const kit::JsonReader& reader, std::string_view key, F read) {
    using T = std::decay_t<std::invoke_result_t<F, kit::JsonReader&>>;
    QList<T> out;
    const auto all = reader.objectList(key, [&](kit::JsonReader& element) -> std::optional<T> {
        try {
            return read(element);
        } catch (const UnreadableMessageId&) {
            return std::nullopt;
        }
    });
    for (const auto& item : all) {
        if (item)
            out.push_back(*item);
    }
    return out;
}

} // namespace vl::dto
