/*
 * Turns the reactions of a message into values, dropping list elements that are not objects but
 * leaving the content of an object to the single-reaction reader.
 */
#include "app/api/dto/reaction_dto.h"

#include "app/api/dto/dto_reading.h"
#include "app/api/dto/messenger_reading.h"

namespace vl {

ReactionDto ReactionDto::fromJson(const kit::JsonReader& json) {
    ReactionDto reaction;
    reaction.emoji = dto::requiredText(json, "emoji");
    reaction.userIds = dto::textFormList(json, "userIds");
    return reaction;
}

QList<ReactionDto> reactionsFromJson(const boost::json::value& value, const QString& path) {
    QList<ReactionDto> out;
    if (!value.is_array())
        return out;
    const auto& list = value.get_array();
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!list[i].is_object())
            continue;
        // The index counts skipped elements too, so the path names the place in the source list:
        // path "reactions" and i = 2 give "reactions[2]".
        const kit::JsonReader reader(list[i].get_object(), QStringLiteral("%1[%2]").arg(path).arg(i));
        out.push_back(ReactionDto::fromJson(reader));
    }
    return out;
}

} // namespace vl
