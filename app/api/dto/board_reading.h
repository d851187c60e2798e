#pragma once

#include "app/api/dto/viewer_cells.h"
#include "kit/json/json_reader.h"

#include <boost/json/value.hpp>

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

// Readers of the board and file answers, whose members come as "camelCase" or "snake_case".
namespace vl::dto {

// The first present of the keys; nullptr when none is.
const boost::json::value* pick(const kit::JsonReader& json, std::initializer_list<std::string_view> keys);
// The picked value in its text form, or none.
std::optional<QString> pickTextForm(const kit::JsonReader& json, std::initializer_list<std::string_view> keys);
// The picked number, truncated; another kind fails the read.
std::optional<std::int64_t> pickNumber(const kit::JsonReader& json, std::initializer_list<std::string_view> keys);

// Cells of a board answer: an object gives one cell per member (null as ""); a list gives one cell
// per object element with a "columnField" (its text form as key, "cellValue" in text form as value,
// a later key replacing an earlier one); anything else gives none. Rows read with one reader share keys.
ViewerCells boardCells(const boost::json::value* value, ViewerCellsReader* reader = nullptr);

} // namespace vl::dto
