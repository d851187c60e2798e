#pragma once

#include "kit/json/json_reader.h"

#include <QString>

#include <cstdint>

namespace vl {

// One group of stored files: a form's or a table's.
struct FileGroupDto {
    QString category;
    QString identifier;
    // The form's or table's title; without one, category + " · " + identifier.
    QString title;
    std::int64_t fileCount = 0;

    static FileGroupDto fromJson(const kit::JsonReader& json);
    friend bool operator==(const FileGroupDto&, const FileGroupDto&) = default;
};

} // namespace vl
