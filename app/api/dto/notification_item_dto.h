#pragma once

#include "kit/json/json_reader.h"

#include <boost/json/object.hpp>

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace vl {

// One notification of the inbox.
struct NotificationItemDto {
    std::int64_t id = 0;
    QString companyId;
    std::optional<std::int64_t> userId;
    QString type;
    QString message;
    // Always text: a payload of another JSON kind is kept as its compact JSON text.
    std::optional<QString> payload;
    // 1 means read; every other value is unread.
    std::int64_t isRead = 0;
    // ISO 8601.
    QString createdAt;

    static NotificationItemDto fromJson(const kit::JsonReader& json);
    // The eight members in wire order, null for an absent userId or payload.
    boost::json::object toJson() const;
    friend bool operator==(const NotificationItemDto&, const NotificationItemDto&) = default;
};

// The inbox: its items in answer order and the unread count.
struct NotificationListDto {
    QList<NotificationItemDto> items;
    std::int64_t unreadCount = 0;

    static NotificationListDto fromJson(const kit::JsonReader& json);
};

// The answer to deleting the read notifications; "deleted" is checked, not kept.
struct DeleteReadResponseDto {
    static DeleteReadResponseDto fromJson(const kit::JsonReader& json);
};

} // namespace vl
