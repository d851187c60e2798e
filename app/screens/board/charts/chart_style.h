#pragma once

#include <boost/json/value.hpp>

#include <QColor>
#include <QString>

#include <optional>

// The widget colour reader the charts need. Page widgets read colours from their configuration the same
// way; this copy lives here until those readers move to a place the board area can reach.
namespace vl::charts {

// "#rgb", "#rrggbb" (opaque) or "#aarrggbb" (alpha first); none for any other text or kind.
std::optional<QColor> parseHexColor(const QString& text);
std::optional<QColor> parseHexColor(const boost::json::value* value);

} // namespace vl::charts
