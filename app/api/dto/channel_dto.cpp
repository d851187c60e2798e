/*
 * Reads a channel with its members and last message, and makes changed copies of one. For type and
 * role the field's own default is passed as the fallback, so the defaults live in the struct
 * alone.
 */
#include "app/api/dto/channel_dto.h"

#include "app/api/dto/dto_reading.h"
#include "app/api/dto/messenger_reading.h"

namespace vl {

ChannelDto ChannelDto::fromJson(const kit::JsonReader& json) {
    ChannelDto channel;
    channel.id = dto::requiredText(json, "id");
    channel.type = json.text("type", channel.type);
    channel.name = json.optText("name");
    channel.notice = json.optText("notice");
    channel.isFrozen = json.flag("isFrozen");
    channel.myRole = json.text("myRole", channel.myRole);
    channel.members = json.objectList("members", [](kit::JsonReader& m) { return ChannelMemberDto::fromJson(m); });
    // A last message that is not an object, null included, is passed over without an error.
    if (const auto* last = json.find("lastMessage"); last && last->is_object()) {
        try {
            // The member path is handed on so that errors inside the message name their place
            // under the channel.
            channel.lastMessage =
                MessageDto::fromJson(kit::JsonReader(last->get_object(), json.memberPath("lastMessage")));
        } catch (const dto::UnreadableMessageId&) {
            // Kept out like any message the list would skip.
        }
    }
    channel.unreadCount = json.integer("unreadCount");
    channel.createdAt = dto::requiredDateTime(json, "createdAt");
    return channel;
}

ChannelDto ChannelDto::copyWith(std::optional<QList<ChannelMemberDto>> members, std::optional<MessageDto> lastMessage,
                                std::int64_t unreadCount) const {
    ChannelDto copy = *this;
    if (members)
        copy.members = std::move(*members);
    // An empty optional means keep, so a copy cannot clear a last message; the unread count is
    // replaced on every call.
    if (lastMessage)
        copy.lastMessage = std::move(*lastMessage);
    copy.unreadCount = unreadCount;
    return copy;
}

} // namespace vl
