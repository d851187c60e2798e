#pragma once

#include "app/api/dto/channel_member_dto.h"
#include "app/api/dto/message_dto.h"
#include "kit/json/json_reader.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace vl {

// One conversation of the messenger.
struct ChannelDto {
    QString id;
    QString type = QStringLiteral("direct"); // or "group"
    std::optional<QString> name;
    std::optional<QString> notice;
    bool isFrozen = false;
    QString myRole = QStringLiteral("member"); // or "operator"
    QList<ChannelMemberDto> members;
    std::optional<MessageDto> lastMessage;
    std::int64_t unreadCount = 0;
    QDateTime createdAt;

    bool isGroup() const { return type == QLatin1String("group"); }
    bool amOperator() const { return myRole == QLatin1String("operator"); }

    // A last message with an unreadable id counts as none.
    static ChannelDto fromJson(const kit::JsonReader& json);
    // A new channel; members and last message keep the current ones when not given.
    ChannelDto copyWith(std::optional<QList<ChannelMemberDto>> members, std::optional<MessageDto> lastMessage,
                        std::int64_t unreadCount) const;
    friend bool operator==(const ChannelDto&, const ChannelDto&) = default;
};

} // namespace vl
