#pragma once

#include "app/meeting_note/meeting_note_session.h"
#include "app/meeting_note/meeting_note_spool.h"
#include "kit/async/life_guard.h"
#include "kit/state/provider.h"

#include <QtGlobal>

#include <memory>

namespace vl {

// The app-wide owner of the recording in progress. A recording outlives the screen that started it:
// leaving the screen never drops audio the member asked to save, a stopping session drains and finishes
// here, and a reopened screen re-attaches to it. At window close whatever is not uploaded is kept on disk.
class MeetingNoteRecordings {
public:
    MeetingNoteRecordings();
    MeetingNoteRecordings(const MeetingNoteRecordings&) = delete;
    MeetingNoteRecordings& operator=(const MeetingNoteRecordings&) = delete;

    std::shared_ptr<MeetingNoteSession> current() const { return current_; }
    qint64 startedAtMs() const { return startedAtMs_; }
    // The recording holds audio that is neither uploaded nor kept on disk: ending the app or the sign-in loses it.
    bool holdsUnkeptAudio() const { return current_ && current_->holdsUnkeptAudio(); }
    void adopt(std::shared_ptr<MeetingNoteSession> session, qint64 startedAtMs);
    // The screen has shown the outcome of this session (or gave it up); nothing holds it any more.
    void release(const std::shared_ptr<MeetingNoteSession>& session);
    // Ends the recording; it drains and finishes here whatever happens to the screen.
    void stop();
    // The window is closing or the member's sign-in ends: capture ends, unsent audio is kept for the
    // unfinished-recording flow, and work holding a sign-in token stops.
    void shutdown();
    // Held by work of the signed-in member that goes on without its screen (sending kept audio): it dies at the
    // next shutdown, so nothing of that member is sent after a sign-out or under the next member's sign-in.
    kit::LifeToken signInToken() const { return signIn_.token(); }

    MeetingNoteSpool& spool() { return spool_; }
    void setSpoolFolder(const QString& folder, std::shared_ptr<kit::prefs::PrefsStore> prefs = {}) {
        spool_ = MeetingNoteSpool(folder, std::move(prefs));
    }

private:
    std::shared_ptr<MeetingNoteSession> current_;
    qint64 startedAtMs_ = 0;
    MeetingNoteSpool spool_;
    kit::LifeGuard signIn_;
    // A recording belongs to the member who made it: at sign-out or sign-in it ends like a window close.
    kit::Subscription scopeReset_;
};

MeetingNoteRecordings& meetingNoteRecordings();

} // namespace vl
