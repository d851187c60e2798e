#include "app/meeting_note/meeting_note_recordings.h"

#include "kit/async/detached.h"

namespace vl {

MeetingNoteRecordings::MeetingNoteRecordings()
    : scopeReset_(kit::onScopeReset(kit::ProviderScope::Session, [this] { shutdown(); })) {}

void MeetingNoteRecordings::adopt(std::shared_ptr<MeetingNoteSession> session, qint64 startedAtMs) {
    // A finished session still held only waits for a screen to show it; an unfinished one is never replaced.
    if (current_ && !current_->isFinished())
        current_->dispose();
    current_ = std::move(session);
    startedAtMs_ = startedAtMs;
}

void MeetingNoteRecordings::release(const std::shared_ptr<MeetingNoteSession>& session) {
    if (current_ == session) {
        current_.reset();
        startedAtMs_ = 0;
    }
}

void MeetingNoteRecordings::stop() {
    if (current_)
        kit::startDetached("meeting_note", current_->stop());
}

void MeetingNoteRecordings::shutdown() {
    signIn_.revoke();
    if (!current_)
        return;
    current_->setOnChange({});
    if (!current_->isFinished())
        current_->dispose();
    current_.reset();
}

MeetingNoteRecordings& meetingNoteRecordings() {
    static MeetingNoteRecordings recordings;
    return recordings;
}

} // namespace vl
