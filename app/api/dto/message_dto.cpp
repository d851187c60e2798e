/*
 * Reads chat messages and orders their ids. The id goes through dto::requiredMessageId, whose
 * exception type lets list readers skip that one message, and the same type is caught here for a
 * quoted reply.
 */
#include "app/api/dto/message_dto.h"

#include "app/api/dto/dto_reading.h"
#include "app/api/dto/messenger_reading.h"

#include <QRegularExpression>

#include <stdexcept>

namespace vl {

MessageDto MessageDto::fromJson(const kit::JsonReader& json) {
    MessageDto message;
    message.id = dto::requiredMessageId(json);
    message.channelId = dto::requiredText(json, "channelId");
    message.senderId = json.optText("senderId");
    // The fallback is the member's initial value, so the default type is set only in the struct.
    message.type = json.text("type", message.type);
    message.text = json.optText("text");
    // A file that is not an object, such as null, is ignored instead of failing the message.
    if (const auto* file = json.find("file"); file && file->is_object())
        message.file = ChatFileInfoDto::fromJson(kit::JsonReader(file->get_object(), json.memberPath("file")));
    message.clientMsgId = json.optText("clientMsgId");
    message.createdAt = dto::requiredDateTime(json, "createdAt");
    if (const auto* reactions = json.find("reactions"))
        message.reactions = reactionsFromJson(*reactions, json.memberPath("reactions"));
    if (const auto* reply = json.find("replyTo"); reply && reply->is_object()) {
        // Only the unreadable id is forgiven; another decoding error in the quote fails the whole
        // message.
        try {
            message.replyTo =
                ReplyPreviewDto::fromJson(kit::JsonReader(reply->get_object(), json.memberPath("replyTo")));
        } catch (const dto::UnreadableMessageId&) {
            // A quote that cannot be jumped to or ordered is shown as no quote.
        }
    }
    return message;
}

namespace {
qint64 parseMessageId(const QString& id) {
    static const QRegularExpression decimal(QStringLiteral("^-?[0-9]+$"));
    bool ok = false;
    qint64 value = 0;
    // The pattern check comes first because toLongLong alone would also accept a leading plus
    // sign. A number beyond 64 bits passes the pattern but leaves ok false.
    if (decimal.match(id).hasMatch())
        value = id.toLongLong(&ok, 10);
    if (!ok)
        throw std::invalid_argument("not a decimal message id: " + id.toStdString());
    return value;
}
} // namespace

int compareMessageIds(const QString& a, const QString& b) {
    const qint64 left = parseMessageId(a);
    const qint64 right = parseMessageId(b);
    // Comparing avoids the overflow that subtracting two distant ids could cause.
    return left < right ? -1 : (left > right ? 1 : 0);
}

} // namespace vl
