#pragma once

#include "app/api/dto/viewer_add_row_response_dto.h"

namespace vl {

// A row the service moved while applying changes; read for its shape, not kept.
struct ViewerMovedRowDto {
    std::int64_t rowField = 0;
    std::optional<QString> seq;

    static ViewerMovedRowDto fromJson(const kit::JsonReader& json);
};

// The answer to a batch of changes; a missing "success" counts as refused.
struct ViewerChangesResponseDto {
    bool success = false;
    std::optional<QString> error;
    std::optional<QString> errorCode;
    QList<ViewerRecalculatedCellDto> recalculatedCells;

    static ViewerChangesResponseDto fromJson(const kit::JsonReader& json);
};

} // namespace vl
