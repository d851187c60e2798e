#pragma once

#include <boost/json/object.hpp>

namespace vl {

// A device location sent with a press.
struct TorvelToolFix {
    double lat = 0;
    double lng = 0;
    double accuracy = 0;

    // {"lat", "lng", "accuracy"} as JSON numbers.
    boost::json::object toJson() const;
    friend bool operator==(const TorvelToolFix&, const TorvelToolFix&) = default;
};

} // namespace vl
