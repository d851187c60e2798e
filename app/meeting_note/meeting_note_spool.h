#pragma once

#include "app/meeting_note/meeting_note_chunks.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vl {

// Whether a piece of audio could be kept on this computer, and if not, why.
enum class MeetingNoteKeep { Kept, NoSpace, NoAccess, Failed };

// Audio of a recording not yet uploaded, kept on disk per note while it waits, and after the recording until a
// later finish sends it. One file per chunk, "<segment>_<seq>.pcm" in the note's folder, each written whole
// (a new file or a replaced one appears at once), so a crash at any moment leaves a readable spool. The note's
// folder may hold small files of its own beside the audio (the marks, `MeetingNoteMarks`).
class MeetingNoteSpool {
public:
    // Consulted before every write; a result other than Kept fails the write with it (tests stand in a full or
    // read-only disk with it).
    using WriteCheck = std::function<MeetingNoteKeep(const QString& path, qsizetype bytes)>;

    // `folder`: where the notes' folders live; the app's data folder when empty.
    explicit MeetingNoteSpool(QString folder = {});

    // Tries every chunk; the first failure's reason, or Kept.
    MeetingNoteKeep save(std::int64_t noteId, const std::vector<MeetingNoteChunk>& chunks);
    // Writes one chunk, replacing what was kept under its segment and seq (an unfinished chunk's earlier bytes).
    MeetingNoteKeep put(std::int64_t noteId, const MeetingNoteChunk& chunk);
    // The kept chunks of a note in recording order.
    std::vector<MeetingNoteChunk> load(std::int64_t noteId) const;
    void remove(std::int64_t noteId, const MeetingNoteChunk& chunk);
    // Forgets the note: its folder with everything in it.
    void clear(std::int64_t noteId);
    bool has(std::int64_t noteId) const;
    QString folder() const { return folder_; }
    // The spool is the app's own (no folder was given).
    bool isAppFolder() const { return appFolder_; }

    // A small file of the note's own beside its audio, written whole and through the write check.
    MeetingNoteKeep putFile(std::int64_t noteId, const QString& name, const QByteArray& bytes);
    std::optional<QByteArray> readFile(std::int64_t noteId, const QString& name) const;
    void removeFile(std::int64_t noteId, const QString& name);

    void setWriteCheck(WriteCheck check) { writeCheck_ = std::move(check); }

private:
    QString noteFolder(std::int64_t noteId) const;
    MeetingNoteKeep write(const QString& dir, const QString& name, const QByteArray& bytes);

    QString folder_;
    bool appFolder_ = false;
    WriteCheck writeCheck_;
};

} // namespace vl
