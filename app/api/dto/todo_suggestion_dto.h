#pragma once

#include "kit/json/json_reader.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace vl {

// One to-do that the service proposed from a channel's messages.
struct TodoSuggestionDto {
    QString id;
    QString title;
    std::optional<QString> dueDate;
    std::optional<QString> dueTime;
    std::optional<QString> assigneeUserId;
    QStringList sourceMessageIds;
    std::optional<QString> reason;

    // Fails with dto::UnreadableMessageId when the id is absent or not decimal; "channelId" and
    // "status" must be texts although they are not kept.
    static TodoSuggestionDto fromJson(const kit::JsonReader& json);
    friend bool operator==(const TodoSuggestionDto&, const TodoSuggestionDto&) = default;
};

} // namespace vl
