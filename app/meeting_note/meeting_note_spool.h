#pragma once

#include "app/meeting_note/meeting_note_chunks.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace vl {

// Audio of a recording not yet uploaded, kept on disk per note while it waits, and after the recording until a
// later finish sends it. One file per chunk, "<segment>_<seq>.pcm" in the note's folder, each written whole
// (a new file or a replaced one appears at once), so a crash at any moment leaves a readable spool.
class MeetingNoteSpool {
public:
    // `folder`: where the notes' folders live; the app's data folder when empty.
    explicit MeetingNoteSpool(QString folder = {});

    bool save(std::int64_t noteId, const std::vector<MeetingNoteChunk>& chunks);
    // Writes one chunk, replacing what was kept under its segment and seq (an unfinished chunk's earlier bytes).
    bool put(std::int64_t noteId, const MeetingNoteChunk& chunk);
    // The kept chunks of a note in recording order.
    std::vector<MeetingNoteChunk> load(std::int64_t noteId) const;
    void remove(std::int64_t noteId, const MeetingNoteChunk& chunk);
    void clear(std::int64_t noteId);
    bool has(std::int64_t noteId) const;
    QString folder() const { return folder_; }

private:
    QString noteFolder(std::int64_t noteId) const;

    QString folder_;
};

} // namespace vl
