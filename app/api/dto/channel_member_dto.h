#pragma once

#include "kit/json/json_reader.h"

#include <QString>

namespace vl {

// One member of a channel.
struct ChannelMemberDto {
    QString userId;
    QString role = QStringLiteral("member"); // "operator" for the channel's operator
    QString lastReadMessageId = QStringLiteral("0");

    bool isOperator() const { return role == QLatin1String("operator"); }

    static ChannelMemberDto fromJson(const kit::JsonReader& json);
    friend bool operator==(const ChannelMemberDto&, const ChannelMemberDto&) = default;
};

} // namespace vl
