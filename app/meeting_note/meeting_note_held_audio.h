#pragma once

#include "app/meeting_note/meeting_note_chunks.h"
#include "kit/async/life_guard.h"

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vl {

class MeetingNoteApi;
class MeetingNoteMarks;
class MeetingNoteSpool;

// Audio of recordings that exists only in this process: the folder refused it and the service has not got it. It
// belongs to the member who recorded it, not to a recording or a sign-in: it stays here across sign-outs until the
// folder takes it or that member's own sign-in sends it, never under another member's. It ends with the process,
// which is why every sign-out and window close asks first while any is held.
class MeetingNoteHeldAudio {
public:
    // `member`: none when unknown; such audio only ever goes to the folder.
    void hold(std::optional<std::int64_t> member, std::int64_t noteId, std::vector<MeetingNoteChunk> chunks);
    bool isEmpty() const { return notes_.empty(); }
    bool holdsFor(std::int64_t member) const;
    // The chunks held of `member`'s note, in recording order.
    std::vector<MeetingNoteChunk> chunksOf(std::int64_t noteId, std::int64_t member) const;
    // The chunk went up (or is refused for good): it is held no longer.
    void forget(std::int64_t noteId, const MeetingNoteChunk& chunk);
    void forgetNote(std::int64_t noteId);
    // Called whenever audio comes to be held.
    void setOnHeld(std::function<void()> onHeld) { onHeld_ = std::move(onHeld); }

    // Writes to `spool` what it takes now; that is held no longer, and a note none of whose audio is held any more
    // is no longer marked as missing it.
    void keepOnDisk(MeetingNoteSpool& spool, MeetingNoteMarks* marks);
    // Sends `member`'s held audio, each note's in recording order, while `ownersTurn` holds (the member's own
    // sign-in); stops at the first failure, which the next call tries again. One send runs at a time. What `spool`
    // kept of a chunk while it filled goes with the chunk.
    QCoro::Task<void> send(std::int64_t member, std::shared_ptr<MeetingNoteApi> api, std::function<bool()> ownersTurn,
                           MeetingNoteSpool* spool, MeetingNoteMarks* marks);

private:
    struct Note {
        std::optional<std::int64_t> member;
        std::vector<MeetingNoteChunk> chunks; // in recording order
    };
    void settled(std::int64_t noteId, std::optional<std::int64_t> member, MeetingNoteMarks* marks);

    std::map<std::int64_t, Note> notes_;
    bool sending_ = false;
    std::function<void()> onHeld_;
    kit::LifeGuard guard_; // last: its tokens die first
};

} // namespace vl
