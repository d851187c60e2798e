#pragma once

#include "app/meeting_note/meeting_note_held_audio.h"
#include "app/meeting_note/meeting_note_marks.h"
#include "app/meeting_note/meeting_note_recorder_lock.h"
#include "app/meeting_note/meeting_note_session.h"
#include "app/meeting_note/meeting_note_spool.h"
#include "kit/async/life_guard.h"
#include "kit/state/provider.h"

#include <QtGlobal>

#include <cstdint>
#include <memory>
#include <optional>

namespace vl::kit {
class Clock;
class Timer;
} // namespace vl::kit

namespace vl {

// The app-wide owner of the recording in progress. A recording outlives the screen that started it:
// leaving the screen never drops audio the member asked to save, a stopping session drains and finishes
// here, and a reopened screen re-attaches to it. At window close whatever is not uploaded is kept on disk.
// Audio the disk refused is held here for its member (`held`) beyond the recording and the sign-in.
class MeetingNoteRecordings {
public:
    static constexpr qint64 kHeldRetryMs = 5000;

    MeetingNoteRecordings();
    MeetingNoteRecordings(const MeetingNoteRecordings&) = delete;
    MeetingNoteRecordings& operator=(const MeetingNoteRecordings&) = delete;
    ~MeetingNoteRecordings();

    std::shared_ptr<MeetingNoteSession> current() const { return current_; }
    qint64 startedAtMs() const { return startedAtMs_; }
    // Audio neither uploaded nor kept on disk, in the recording or held for a member: ending the app loses it.
    bool holdsUnkeptAudio() const { return (current_ && current_->holdsUnkeptAudio()) || !held_.isEmpty(); }
    // Some of it is the signed-in member's, whose sign-in can send it: the recording's, or held for that member.
    bool signedInMemberHoldsUnkeptAudio() const {
        return (current_ && current_->holdsUnkeptAudio()) || (member_ && held_.holdsFor(*member_));
    }
    void adopt(std::shared_ptr<MeetingNoteSession> session, qint64 startedAtMs);
    // The screen has shown the outcome of this session (or gave it up); nothing holds it any more.
    void release(const std::shared_ptr<MeetingNoteSession>& session);
    // Ends the recording; it drains and finishes here whatever happens to the screen.
    void stop();
    // The window is closing or the member's sign-in ends: capture ends, unsent audio is kept for the
    // unfinished-recording flow (on disk, else held here for its member), and work holding a sign-in token stops.
    void shutdown();
    // `member` has signed in: what is held of that member's audio goes up under this sign-in.
    void signedIn(std::int64_t member);
    // Tries again what is held: into the folder, then up under its member's sign-in. Also every few seconds while
    // anything is held.
    void retryHeld();
    // No more tries until audio is held again: the window has closed and the process ends (the clock's timers go
    // with the event loop), or a test's clock ends.
    void endRetries() { retry_.reset(); }
    // Held by work of the signed-in member that goes on without its screen (sending kept audio): it dies at the
    // next shutdown, so nothing of that member is sent after a sign-out or under the next member's sign-in.
    kit::LifeToken signInToken() const { return signIn_.token(); }

    // Points a recording at this owner's spool, marks, lock and held audio.
    void placeIn(MeetingNoteSession::Deps& deps);
    MeetingNoteSpool& spool() { return spool_; }
    MeetingNoteMarks& marks() { return marks_; }
    MeetingNoteRecorderLock& recorderLock() { return lock_; }
    MeetingNoteHeldAudio& held() { return held_; }
    void setSpoolFolder(const QString& folder, std::shared_ptr<kit::prefs::PrefsStore> prefs = {});
    // Tests: the service held audio goes up to, and the clock of the retries. The app's own when none.
    void setApi(std::shared_ptr<MeetingNoteApi> api) { api_ = std::move(api); }
    void setClock(kit::Clock* clock);

private:
    void armRetry();
    void followHeld();

    std::shared_ptr<MeetingNoteSession> current_;
    qint64 startedAtMs_ = 0;
    MeetingNoteSpool spool_;
    MeetingNoteMarks marks_{&spool_};
    MeetingNoteRecorderLock lock_;
    bool heldClaim_ = false; // the lock is claimed for the held audio
    MeetingNoteHeldAudio held_;
    std::optional<std::int64_t> member_; // signed in now
    std::shared_ptr<MeetingNoteApi> api_;
    kit::Clock* clock_ = nullptr;
    std::unique_ptr<kit::Timer> retry_;
    kit::LifeGuard signIn_;
    // A recording belongs to the member who made it: at sign-out or sign-in it ends like a window close.
    kit::Subscription scopeReset_;
};

MeetingNoteRecordings& meetingNoteRecordings();

} // namespace vl
