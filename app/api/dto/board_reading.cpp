/*
 * Looks up members that may come under several spellings and turns the cells of a board answer
 * into ViewerCells. The pick functions share pickKey, which tries the keys in the caller's order,
 * so that order is the precedence.
 */
#include "app/api/dto/board_reading.h"

#include "kit/json/json_text_form.h"

namespace vl::dto {

namespace {
// An empty view means no key matched; callers test for it before they read a value. The view
// refers to the caller's key text.
std::string_view pickKey(const kit::JsonReader& json, std::initializer_list<std::string_view> keys) {
    for (const auto key : keys) {
        if (json.has(key))
            return key;
    }
    return {};
}
} // namespace

const boost::json::value* pick(const kit::JsonReader& json, std::initializer_list<std::string_view> keys) {
    const auto key = pickKey(json, keys);
    return key.empty() ? nullptr : json.find(key);
}

std::optional<QString> pickTextForm(const kit::JsonReader& json, std::initializer_list<std::string_view> keys) {
    if (const auto* value = pick(json, keys))
        return kit::jsonTextForm(*value);
    return std::nullopt;
}

std::optional<std::int64_t> pickNumber(const kit::JsonReader& json, std::initializer_list<std::string_view> keys) {
    const auto key = pickKey(json, keys);
    return key.empty() ? std::nullopt : json.optInteger(key);
}

ViewerCells boardCells(const boost::json::value* value, ViewerCellsReader* reader) {
    ViewerCells cells;
    if (!value)
        return cells;
    if (const auto* object = value->if_object()) {
        if (reader)
            return reader->read(*object);
        // Without a shared reader a temporary one serves this single object.
        ViewerCellsReader own;
        return own.read(*object);
    } else if (const auto* array = value->if_array()) {
        for (const auto& element : *array) {
            const auto* entry = element.if_object();
            // Elements that are not objects are skipped rather than failing the read.
            if (!entry)
                continue;
            const auto* field = entry->if_contains("columnField");
            if (!field || field->is_null())
                continue;
            const auto* cell = entry->if_contains("cellValue");
            // A missing "cellValue" still makes a cell, with empty text. If two entries have the
            // same "columnField" and the second lacks "cellValue", the cell ends up empty.
            cells.insert(kit::jsonTextForm(*field),
                         cell ? CellData::fromJson(*cell) : CellData::text(std::string_view()));
        }
    }
    return cells;
}

} // namespace vl::dto
