#pragma once

#include <QByteArray>

#include <boost/json/value.hpp>

#include <cstddef>
#include <optional>
#include <vector>

namespace vl::kit::sio {

// The arguments of an event or acknowledgement. Binary values travel beside the JSON: an argument (or any
// value nested in one) that is `placeholder(i)` stands for `binaries[i]`.
struct Payload {
    std::vector<boost::json::value> args;
    std::vector<QByteArray> binaries;
};

// {"_placeholder": true, "num": num}
boost::json::value placeholder(std::size_t num);

// The attachment index when `value` is a placeholder; none otherwise. Throws ProtocolError for a
// placeholder whose "num" is not a non-negative integer.
std::optional<std::size_t> placeholderNum(const boost::json::value& value);

// Checks that the placeholders inside `args` name each of `count` attachments exactly once; throws
// ProtocolError otherwise.
void checkPlaceholders(const boost::json::array& args, std::size_t count);

} // namespace vl::kit::sio
