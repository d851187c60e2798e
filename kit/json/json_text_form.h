#pragma once

#include <QString>

#include <boost/json/value.hpp>

namespace vl::kit {

// How a received value is shown as text (table cells, group values, labels):
// a string unchanged; an integer in decimal digits; any other number as the shortest decimal that
// reads back to the same double, with ".0" when whole and in exponent form from 1e21 upward and
// below 1e-6 in magnitude; true/false; a list as "[a, b]"; an object as "{k: v, l: w}".
// A null gives "" at the top and "null" inside a list or an object.
QString jsonTextForm(const boost::json::value& value);

// The number rule alone (2.0 -> "2.0", 0.5 -> "0.5", 1e21 -> "1e+21", 1e-7 -> "1e-7").
QString doubleTextForm(double value);

} // namespace vl::kit
