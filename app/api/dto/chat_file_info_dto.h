#pragma once

#include "kit/json/json_reader.h"

#include <QString>

#include <cstdint>

namespace vl {

// The file attached to a message of type "file".
struct ChatFileInfoDto {
    QString name;
    QString mime = QStringLiteral("application/octet-stream");
    std::int64_t size = 0;
    bool hasThumbnail = false;

    static ChatFileInfoDto fromJson(const kit::JsonReader& json);
    friend bool operator==(const ChatFileInfoDto&, const ChatFileInfoDto&) = default;
};

} // namespace vl
