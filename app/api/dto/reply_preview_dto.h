#pragma once

#include "kit/json/json_reader.h"

#include <QString>

#include <optional>

namespace vl {

struct MessageDto;

// The quoted message shown above a reply.
struct ReplyPreviewDto {
    QString id;
    std::optional<QString> senderId;
    QString type = QStringLiteral("text");
    std::optional<QString> text;
    std::optional<QString> fileName;

    // Fails with dto::UnreadableMessageId when the id is absent or not decimal.
    static ReplyPreviewDto fromJson(const kit::JsonReader& json);
    // The preview a reply to `message` carries; text cut to 200 UTF-16 code units.
    static ReplyPreviewDto of(const MessageDto& message);
    friend bool operator==(const ReplyPreviewDto&, const ReplyPreviewDto&) = default;
};

} // namespace vl
