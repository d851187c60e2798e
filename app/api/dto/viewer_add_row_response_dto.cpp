/*
 * Reads the answer to adding a row, with the cells computed again because of it. The row number is
 * accepted in several JSON forms, and whether it could be read decides success when the answer has
 * no usable flag.
 */
#include "app/api/dto/viewer_add_row_response_dto.h"

#include "app/api/dto/dto_reading.h"

#include <cmath>
#include <limits>

namespace vl {

namespace {

// A number truncated, a text parsed as a decimal integer; anything else (or a text that does not parse) is none.
std::optional<std::int64_t> looseRowNumber(const boost::json::value* value) {
    if (!value)
        return std::nullopt;
    if (value->is_int64())
        return value->get_int64();
    if (value->is_uint64()) {
        // A larger value would not fit the signed result.
        if (value->get_uint64() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return std::int64_t(value->get_uint64());
    }
    if (value->is_double()) {
        const double truncated = std::trunc(value->get_double());
        // The upper bound is 2^63, one past the largest result, hence the strict comparison. The
        // negated form also turns away NaN. So 7.9 gives 7 and 1e19 gives none.
        if (!(truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0))
            return std::nullopt;
        return std::int64_t(truncated);
    }
    if (value->is_string()) {
        bool ok = false;
        const qint64 parsed = kit::toQString(value->get_string()).toLongLong(&ok);
        if (ok)
            return parsed;
    }
    return std::nullopt;
}

} // namespace

ViewerRecalculatedCellDto ViewerRecalculatedCellDto::fromJson(const kit::JsonReader& json) {
    ViewerRecalculatedCellDto cell;
    cell.tableId = dto::optTableId(json).value_or(0);
    cell.columnField = json.integer("columnField");
    cell.rowField = json.integer("rowField");
    cell.value = json.optText("value");
    return cell;
}

ViewerAddRowResponseDto ViewerAddRowResponseDto::fromJson(const kit::JsonReader& json) {
    ViewerAddRowResponseDto answer;
    answer.field = looseRowNumber(json.find("field"));
    const auto* success = json.find("success");
    // A "success" of another kind, such as the text "yes", is ignored: with "field" as "12" the
    // answer succeeds, with "field" as "abc" it does not.
    answer.success = success && success->is_bool() ? success->get_bool() : answer.field.has_value();
    answer.error = json.optText("error");
    answer.errorCode = json.optText("errorCode");
    answer.recalculatedCells = json.objectList(
        "recalculatedCells", [](const kit::JsonReader& cell) { return ViewerRecalculatedCellDto::fromJson(cell); });
    return answer;
}

} // namespace vl
