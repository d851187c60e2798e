#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <utility>

namespace vl::kit::prefs {
class PrefsStore;
} // namespace vl::kit::prefs

namespace vl {

class MeetingNoteSpool;

// What this computer knows of its recordings beyond their audio: which notes it started, and which of them lost
// audio it could not keep. Each mark is a file in the note's spool folder and an entry of the app's preferences
// store per member, which outlives a folder that refuses writes (a crash then still leaves the note known as this
// computer's, and its loss known); without either it is remembered in memory for the life of the process.
class MeetingNoteMarks {
public:
    // `files`: the spool whose note folders hold the mark files (none: no files). `prefs`: where the marks are kept
    // as well; none: the app's own store when the spool is the app's, else nowhere else.
    explicit MeetingNoteMarks(MeetingNoteSpool* files = nullptr, std::shared_ptr<kit::prefs::PrefsStore> prefs = {});

    // The note was started on this computer by `member` (none: unknown).
    void rememberStarted(std::int64_t noteId, std::optional<std::int64_t> member);
    // A recording of `member` open on the service that this computer started, so its finish or discard is ours.
    bool startedHere(std::int64_t noteId, std::int64_t member) const;
    // Audio of `member`'s note was lost before it was uploaded (it could not be kept here).
    void markLost(std::int64_t noteId, std::optional<std::int64_t> member = std::nullopt);
    bool lost(std::int64_t noteId, std::optional<std::int64_t> member = std::nullopt) const;
    // The audio once at risk was uploaded or kept after all.
    void unmarkLost(std::int64_t noteId, std::optional<std::int64_t> member = std::nullopt);
    // Forgets everything remembered of the note (for `member`: none, unknown).
    void forget(std::int64_t noteId, std::optional<std::int64_t> member = std::nullopt);

private:
    std::shared_ptr<kit::prefs::PrefsStore> prefs() const;
    void prefsAdd(const char* base, std::optional<std::int64_t> member, std::int64_t noteId);
    void prefsRemove(const char* base, std::optional<std::int64_t> member, std::int64_t noteId);
    bool prefsHas(const char* base, std::optional<std::int64_t> member, std::int64_t noteId) const;

    MeetingNoteSpool* files_;
    std::shared_ptr<kit::prefs::PrefsStore> prefs_;
    std::set<std::pair<std::int64_t, std::int64_t>> startedInMemory_; // (note, member; 0 when unknown)
    std::set<std::int64_t> lostInMemory_;
};

} // namespace vl
