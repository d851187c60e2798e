#pragma once

#include "kit/json/json_reader.h"

#include <QDateTime>
#include <QString>

namespace vl {

// A signed, expiring download address of a chat file.
struct ChatFileUrlDto {
    QString url;
    QDateTime expiresAt;

    static ChatFileUrlDto fromJson(const kit::JsonReader& json);
    friend bool operator==(const ChatFileUrlDto&, const ChatFileUrlDto&) = default;
};

} // namespace vl
