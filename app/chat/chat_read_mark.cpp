#include "app/chat/chat_read_mark.h"

#include <stdexcept>

namespace vl {

std::optional<QString> initialReadMark(const ChannelDto& channel, const std::optional<QString>& userId) {
    if (!userId || userId->isEmpty() || channel.unreadCount <= 0)
        return std::nullopt;
    for (const auto& member : channel.members)
        if (member.userId == *userId)
            return member.lastReadMessageId;
    return std::nullopt;
}

std::optional<QString> firstUnreadId(const QList<MessageDto>& messages, const std::optional<QString>& readMarkId,
                                     const QString& userId) {
    if (!readMarkId)
        return std::nullopt;
    for (const auto& message : messages) {
        if (message.senderId == userId || message.type == QLatin1String("admin"))
            continue;
        try {
            if (compareMessageIds(message.id, *readMarkId) > 0)
                return message.id;
        } catch (const std::invalid_argument&) {
            return std::nullopt; // an unreadable mark anchors nothing
        }
    }
    return std::nullopt;
}

} // namespace vl
