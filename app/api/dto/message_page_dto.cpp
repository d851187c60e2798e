/*
 * Reads a page of messages; skipped ones can leave it shorter than the answer, even empty, while
 * hasMore stays true.
 */
#include "app/api/dto/message_page_dto.h"

#include "app/api/dto/messenger_reading.h"

namespace vl {

MessagePageDto MessagePageDto::fromJson(const kit::JsonReader& json) {
    MessagePageDto page;
    page.messages =
        dto::listSkippingUnreadableIds(json, "messages", [](kit::JsonReader& m) { return MessageDto::fromJson(m); });
    page.hasMore = json.flag("hasMore");
    return page;
}

} // namespace vl
