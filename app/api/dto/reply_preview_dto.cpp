/*
 * Builds the quote above a reply in two ways: from the JSON the service sends, or from a message
 * already held, so that both give the same kind of value.
 */
#include "app/api/dto/reply_preview_dto.h"

#include "app/api/dto/message_dto.h"
#include "app/api/dto/messenger_reading.h"

namespace vl {

namespace {
constexpr qsizetype kQuoteLength = 200;
} // namespace

ReplyPreviewDto ReplyPreviewDto::fromJson(const kit::JsonReader& json) {
    ReplyPreviewDto reply;
    reply.id = dto::requiredMessageId(json);
    reply.senderId = json.optText("senderId");
    reply.type = json.text("type", reply.type);
    reply.text = json.optText("text");
    reply.fileName = json.optText("fileName");
    return reply;
}

ReplyPreviewDto ReplyPreviewDto::of(const MessageDto& message) {
    ReplyPreviewDto reply;
    reply.id = message.id;
    reply.senderId = message.senderId;
    reply.type = message.type;
    // A message without text leaves the quote's text unset rather than empty; one of 250 code
    // units keeps the first 200.
    if (message.text)
        reply.text = message.text->left(kQuoteLength);
    if (message.file)
        reply.fileName = message.file->name;
    return reply;
}

} // namespace vl
