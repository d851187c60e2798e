/*
 * Reads the notification inbox and can write a single notification back as JSON. The payload is
 * held as text whatever its JSON kind, so reading and writing are not exact mirrors: toJson hands
 * on the stored text, not the value first received.
 */
#include "app/api/dto/notification_item_dto.h"

#include "app/api/api_envelope.h"
#include "app/api/dto/dto_reading.h"
#include "kit/json/json_writer.h"

namespace vl {

NotificationItemDto NotificationItemDto::fromJson(const kit::JsonReader& json) {
    NotificationItemDto item;
    item.id = dto::requiredInteger(json, "id");
    item.companyId = json.text("companyId");
    item.userId = json.optInteger("userId");
    item.type = json.text("type");
    item.message = json.text("message");
    // A string is taken without its quotes, while an object such as {"a": 1} becomes its compact
    // JSON text.
    if (const auto* payload = json.find("payload"))
        item.payload = payload->is_string() ? kit::toQString(payload->get_string()) : api::compactJson(*payload);
    item.isRead = json.integer("isRead");
    item.createdAt = json.text("createdAt");
    return item;
}

boost::json::object NotificationItemDto::toJson() const {
    // Both optional members are always set, with an explicit null when empty, so the object has
    // the same keys for every notification.
    return kit::JsonObjectBuilder()
        .set("id", id)
        .set("companyId", companyId)
        .set("userId", userId ? boost::json::value(*userId) : boost::json::value(nullptr))
        .set("type", type)
        .set("message", message)
        .set("payload", payload ? kit::toJson(*payload) : boost::json::value(nullptr))
        .set("isRead", isRead)
        .set("createdAt", createdAt)
        .take();
}

NotificationListDto NotificationListDto::fromJson(const kit::JsonReader& json) {
    NotificationListDto list;
    list.items =
        json.objectList("items", [](const kit::JsonReader& item) { return NotificationItemDto::fromJson(item); });
    list.unreadCount = json.integer("unreadCount");
    return list;
}

DeleteReadResponseDto DeleteReadResponseDto::fromJson(const kit::JsonReader& json) {
    // An exception from this check is the only outcome a caller can notice, as the returned value
    // is empty.
    dto::checkInteger(json, "deleted");
    return {};
}

} // namespace vl
