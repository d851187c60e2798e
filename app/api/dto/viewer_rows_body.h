#pragma once

#include "app/api/dto/viewer_row_dto.h"

#include <optional>
#include <string_view>

namespace vl {

// A rows answer read straight from its bytes, without building the document first: {"data": {"rows":
// [...], "totalRows": n}} with the members a row is read from as ViewerRowsDto::fromJson reads them.
// Gives none for anything else (not JSON, another shape, a kind the reading would refuse or convert, a
// repeated member), which the caller then reads as a document, so every answer reads as it would there.
std::optional<ViewerRowsDto> readViewerRowsBody(std::string_view body);

} // namespace vl
