#include "app/api/dto/channel_member_dto.h"

#include "app/api/dto/dto_reading.h"
#include "app/api/dto/messenger_reading.h"

namespace vl {

ChannelMemberDto ChannelMemberDto::fromJson(const kit::JsonReader& json) {
    ChannelMemberDto member;
    member.userId = dto::requiredText(json, "userId");
    member.role = json.text("role", member.role);
    if (const auto* mark = json.find("lastReadMessageId"))
        member.lastReadMessageId = dto::textFormOf(*mark);
    return member;
}

} // namespace vl
