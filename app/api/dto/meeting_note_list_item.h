#pragma once

#include "kit/json/json_reader.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace vl {

// One of the member's meeting notes.
struct MeetingNoteListItem {
    std::int64_t id = 0;
    QString status;
    std::optional<std::int64_t> createdByUserId;

    static MeetingNoteListItem fromJson(const kit::JsonReader& json);
    friend bool operator==(const MeetingNoteListItem&, const MeetingNoteListItem&) = default;
};

// The first note of `userId` still "recording", or none: a recording left open by an earlier run.
std::optional<MeetingNoteListItem> findUnfinishedRecording(const QList<MeetingNoteListItem>& notes,
                                                           std::int64_t userId);

} // namespace vl
