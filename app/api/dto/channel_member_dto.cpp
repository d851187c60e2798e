#include "app/api/dto/channel_member_dto.h"

#include "app/api/dto/dto_reading.h"
#include "app/api/dto/messenger_reading.h"

namespace vl {

ChannelMemberDto ChannelMemberDto::fromJson(const kit::JsonReader& json) {
    ChannelMemberDto member;
    member.userId = dto::requiredText(json, "userId");
    member.role = json.text("role", member.role);
    // A mark that is not a decimal id cannot be ordered against messages: read it as no mark at all.
    if (json.find("lastReadMessageId")) {
        try {
            member.lastReadMessageId = dto::requiredMessageId(json, "lastReadMessageId");
        } catch (const dto::UnreadableMessageId&) {}
    }
    return member;
}

} // namespace vl
