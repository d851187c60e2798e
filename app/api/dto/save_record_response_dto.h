#pragma once

#include "kit/json/json_reader.h"

namespace vl {

// The answer to saving a record; read for its shape, nothing kept.
struct SaveRecordResponseDto {
    static SaveRecordResponseDto fromJson(const kit::JsonReader& json);
};

// The answer to deleting a record; read for its shape, nothing kept.
struct DeleteRecordResponseDto {
    static DeleteRecordResponseDto fromJson(const kit::JsonReader& json);
};

} // namespace vl
