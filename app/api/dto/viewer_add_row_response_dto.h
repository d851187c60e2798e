#pragma once

#include "kit/json/json_reader.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace vl {

// A cell that the service computed again after a write.
struct ViewerRecalculatedCellDto {
    // 0 when absent: boards apply such a cell to their own table.
    std::int64_t tableId = 0;
    std::int64_t columnField = 0;
    std::int64_t rowField = 0;
    std::optional<QString> value;

    static ViewerRecalculatedCellDto fromJson(const kit::JsonReader& json);
    friend bool operator==(const ViewerRecalculatedCellDto&, const ViewerRecalculatedCellDto&) = default;
};

// The answer to adding a row; field is the new row's number.
struct ViewerAddRowResponseDto {
    std::optional<std::int64_t> field;
    // "success" when it is a flag, else whether field was read.
    bool success = false;
    std::optional<QString> error;
    std::optional<QString> errorCode;
    QList<ViewerRecalculatedCellDto> recalculatedCells;

    static ViewerAddRowResponseDto fromJson(const kit::JsonReader& json);
};

} // namespace vl
