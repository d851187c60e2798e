/*
 * Reads meeting notes and picks out a recording its creator has not finished. An id is required,
 * since dto::requiredInteger reads it, while the creator may be missing.
 */
#include "app/api/dto/meeting_note_list_item.h"

#include "app/api/dto/dto_reading.h"

namespace vl {

MeetingNoteListItem MeetingNoteListItem::fromJson(const kit::JsonReader& json) {
    MeetingNoteListItem item;
    item.id = dto::requiredInteger(json, "id");
    item.status = json.text("status");
    item.createdByUserId = json.optInteger("createdByUserId");
    return item;
}

std::optional<MeetingNoteListItem> findUnfinishedRecording(const QList<MeetingNoteListItem>& notes,
                                                           std::int64_t userId) {
    for (const auto& note : notes) {
        // A note without a creator never matches, because an empty optional is unequal to every
        // number.
        if (note.status == QLatin1String("recording") && note.createdByUserId == userId)
            return note;
    }
    return std::nullopt;
}

} // namespace vl
