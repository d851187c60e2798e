#pragma once

#include "app/api/dto/channel_dto.h"
#include "app/api/dto/message_dto.h"

#include <QList>
#include <QString>

#include <optional>

namespace vl {

// The member's last read message id when the room opens, which anchors the "You read up to here." divider:
// none without a user id or unread messages, or when the member is not in the channel.
std::optional<QString> initialReadMark(const ChannelDto& channel, const std::optional<QString>& userId);

// The message the divider sits above: the first (oldest first) that is newer than the read mark, was sent
// by someone else and is not an "admin" message; none without a read mark or such a message.
std::optional<QString> firstUnreadId(const QList<MessageDto>& messages, const std::optional<QString>& readMarkId,
                                     const QString& userId);

} // namespace vl
