#pragma once

#include "kit/json/json_reader.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace vl {

// One stored file.
struct FileItemDto {
    std::int64_t id = 0;
    QString uri;
    QString name;
    std::optional<std::int64_t> size;

    static FileItemDto fromJson(const kit::JsonReader& json);
    // The name's extension (the whole name without a dot), lower-cased, is an image type.
    bool isImage() const;
    friend bool operator==(const FileItemDto&, const FileItemDto&) = default;
};

} // namespace vl
