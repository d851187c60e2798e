#pragma once

#include "app/meeting_note/meeting_note_chunks.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class QLockFile;

namespace vl::kit::prefs {
class PrefsStore;
} // namespace vl::kit::prefs

namespace vl {

// Whether a piece of audio could be kept on this computer, and if not, why.
enum class MeetingNoteKeep { Kept, NoSpace, NoAccess, Failed };

// Audio of a recording not yet uploaded, kept on disk per note while it waits, and after the recording until a
// later finish sends it. One file per chunk, "<segment>_<seq>.pcm" in the note's folder, each written whole
// (a new file or a replaced one appears at once), so a crash at any moment leaves a readable spool.
// The folder also remembers which notes this computer started, and which of them lost audio it could not keep; so
// does the app's preferences store, per member, which outlives a folder that refuses writes (a crash then still
// leaves the note known as this computer's, and its loss known). Without either it is remembered in memory for the
// life of the process.
// One copy of the app records into a folder at a time: a lock beside it (outside it, so a folder that refuses
// writes still takes it) is held while a recording lives.
class MeetingNoteSpool {
public:
    // Consulted before every write; a result other than Kept fails the write with it (tests stand in a full or
    // read-only disk with it).
    using WriteCheck = std::function<MeetingNoteKeep(const QString& path, qsizetype bytes)>;

    // `folder`: where the notes' folders live; the app's data folder, and the app's preferences store, when empty.
    // `prefs`: where the marks are kept as well (none: only in the folder).
    explicit MeetingNoteSpool(QString folder = {}, std::shared_ptr<kit::prefs::PrefsStore> prefs = {});
    MeetingNoteSpool(MeetingNoteSpool&&) noexcept;
    MeetingNoteSpool& operator=(MeetingNoteSpool&&) noexcept;
    ~MeetingNoteSpool();

    // Tries every chunk; the first failure's reason, or Kept.
    MeetingNoteKeep save(std::int64_t noteId, const std::vector<MeetingNoteChunk>& chunks);
    // Writes one chunk, replacing what was kept under its segment and seq (an unfinished chunk's earlier bytes).
    MeetingNoteKeep put(std::int64_t noteId, const MeetingNoteChunk& chunk);
    // The kept chunks of a note in recording order.
    std::vector<MeetingNoteChunk> load(std::int64_t noteId) const;
    void remove(std::int64_t noteId, const MeetingNoteChunk& chunk);
    // Forgets the note: its audio and what was remembered of it (for `member`: none, unknown).
    void clear(std::int64_t noteId, std::optional<std::int64_t> member = std::nullopt);
    bool has(std::int64_t noteId) const;
    QString folder() const { return folder_; }

    // The note was started on this computer by `member` (none: unknown).
    void rememberStarted(std::int64_t noteId, std::optional<std::int64_t> member);
    // A recording of `member` open on the service that this computer started, so its finish or discard is ours.
    bool startedHere(std::int64_t noteId, std::int64_t member) const;
    // Audio of `member`'s note was lost before it was uploaded (it could not be kept here).
    void markLost(std::int64_t noteId, std::optional<std::int64_t> member = std::nullopt);
    bool lost(std::int64_t noteId, std::optional<std::int64_t> member = std::nullopt) const;
    // The audio once at risk was uploaded or kept after all.
    void unmarkLost(std::int64_t noteId, std::optional<std::int64_t> member = std::nullopt);

    // Takes the folder's recorder lock for a recording of this copy of the app; false while another copy holds it.
    // A lock left by a copy that ended without releasing it is taken over.
    bool claimRecorder();
    void releaseRecorder();
    // Another running copy of the app records into this folder now.
    bool recorderBusyElsewhere() const;

    void setWriteCheck(WriteCheck check) { writeCheck_ = std::move(check); }

private:
    QString noteFolder(std::int64_t noteId) const;
    QString lockPath() const;
    bool heldByAnotherCopy() const;
    std::shared_ptr<kit::prefs::PrefsStore> prefs() const;
    void prefsAdd(const char* base, std::optional<std::int64_t> member, std::int64_t noteId);
    void prefsRemove(const char* base, std::optional<std::int64_t> member, std::int64_t noteId);
    bool prefsHas(const char* base, std::optional<std::int64_t> member, std::int64_t noteId) const;
    MeetingNoteKeep write(const QString& dir, const QString& name, const QByteArray& bytes);

    QString folder_;
    std::shared_ptr<kit::prefs::PrefsStore> prefs_;
    bool sharedPrefs_ = false; // the app's own store, opened at first use
    std::unique_ptr<QLockFile> lock_;
    int claims_ = 0; // recordings holding the lock
    WriteCheck writeCheck_;
    std::set<std::pair<std::int64_t, std::int64_t>> startedInMemory_; // (note, member; 0 when unknown)
    std::set<std::int64_t> lostInMemory_;
};

} // namespace vl
