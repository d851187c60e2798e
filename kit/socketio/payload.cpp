/*
 * Creates and recognises the JSON objects that stand in for binary attachments, and checks a set
 * of them against an attachment count. checkPlaceholders relies on placeholderNum to find them, so
 * a malformed one ends the check with its ProtocolError.
 */
#include "kit/socketio/payload.h"

#include "kit/socketio/errors.h"

#include <boost/json.hpp>

#include <algorithm>

namespace vl::kit::sio {

namespace json = boost::json;

json::value placeholder(std::size_t num) {
    return json::object{{"_placeholder", true}, {"num", static_cast<std::uint64_t>(num)}};
}

std::optional<std::size_t> placeholderNum(const json::value& value) {
    const auto* object = value.if_object();
    if (!object)
        return std::nullopt;
    const auto* flag = object->if_contains("_placeholder");
    // Without a true flag the object is ordinary data; with one, a bad num is an error.
    if (!flag || !flag->is_bool() || !flag->get_bool())
        return std::nullopt;
    const auto* num = object->if_contains("num");
    // Both integer kinds are accepted because placeholder() stores an unsigned number while parsed
    // JSON can hold a signed one.
    if (num && num->is_uint64())
        return static_cast<std::size_t>(num->get_uint64());
    if (num && num->is_int64() && num->get_int64() >= 0)
        return static_cast<std::size_t>(num->get_int64());
    throw ProtocolError("placeholder without a valid num");
}

void checkPlaceholders(const json::array& args, std::size_t count) {
    // Collected first, so a lying count never sizes an allocation.
    std::vector<std::size_t> nums;
    // Iterative walk: outgoing values are not depth-limited by a parser.
    std::vector<const json::value*> stack;
    for (const auto& arg : args)
        stack.push_back(&arg);
    while (!stack.empty()) {
        const json::value* value = stack.back();
        stack.pop_back();
        if (auto num = placeholderNum(*value)) {
            nums.push_back(*num);
        } else if (const auto* array = value->if_array()) {
            for (const auto& item : *array)
                stack.push_back(&item);
        } else if (const auto* object = value->if_object()) {
            for (const auto& member : *object)
                stack.push_back(&member.value());
        }
    }
    if (nums.size() != count)
        throw ProtocolError("attachment count does not match the placeholders");
    // With the size already equal to count, sorted indexes must read 0, 1, 2 and so on. A
    // duplicate such as 0, 0, 2 fails at position 1.
    std::sort(nums.begin(), nums.end());
    for (std::size_t i = 0; i < nums.size(); ++i) {
        if (nums[i] != i)
            throw ProtocolError("placeholder does not match the attachments");
    }
}

} // namespace vl::kit::sio
