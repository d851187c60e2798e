#pragma once

#include "app/api/dto/message_dto.h"
#include "kit/json/json_reader.h"

#include <QList>

namespace vl {

// One page of a channel's history or drawer, in the answer's order.
struct MessagePageDto {
    QList<MessageDto> messages;
    bool hasMore = false;

    // Messages with an unreadable id are left out; any other wrong element fails the read.
    static MessagePageDto fromJson(const kit::JsonReader& json);
    friend bool operator==(const MessagePageDto&, const MessagePageDto&) = default;
};

} // namespace vl
