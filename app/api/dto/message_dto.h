#pragma once

#include "app/api/dto/chat_file_info_dto.h"
#include "app/api/dto/reaction_dto.h"
#include "app/api/dto/reply_preview_dto.h"
#include "kit/json/json_reader.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace vl {

// One chat message. Its id is always a decimal integer text (see compareMessageIds).
struct MessageDto {
    QString id;
    QString channelId;
    std::optional<QString> senderId;
    QString type = QStringLiteral("text"); // "text", "sticker", "file", "admin"
    std::optional<QString> text;
    std::optional<ChatFileInfoDto> file;
    std::optional<QString> clientMsgId;
    QDateTime createdAt;
    QList<ReactionDto> reactions;
    std::optional<ReplyPreviewDto> replyTo;

    bool isSticker() const { return type == QLatin1String("sticker"); }
    bool isFile() const { return type == QLatin1String("file"); }

    // Fails with dto::UnreadableMessageId when the id is absent or not decimal (lists skip such
    // messages), with JsonDecodeError for any other wrong member. A quoted reply with an unreadable
    // id counts as no reply.
    static MessageDto fromJson(const kit::JsonReader& json);
    friend bool operator==(const MessageDto&, const MessageDto&) = default;
};

// Orders message ids by their integer value ("9" before "10"). Throws std::invalid_argument for an id
// that is not a decimal signed 64-bit integer.
int compareMessageIds(const QString& a, const QString& b);

} // namespace vl
