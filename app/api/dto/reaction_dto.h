#pragma once

#include "kit/json/json_reader.h"

#include <boost/json/value.hpp>

#include <QList>
#include <QString>
#include <QStringList>

namespace vl {

// One emoji on a message with the users who chose it, in the service's order.
struct ReactionDto {
    QString emoji;
    QStringList userIds;

    static ReactionDto fromJson(const kit::JsonReader& json);
    friend bool operator==(const ReactionDto&, const ReactionDto&) = default;
};

// Anything but a list gives an empty list; elements that are not objects are skipped.
QList<ReactionDto> reactionsFromJson(const boost::json::value& value, const QString& path = {});

} // namespace vl
