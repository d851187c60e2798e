#include "app/meeting_note/meeting_note_recordings.h"

#include "app/api/api_client.h"
#include "app/api/meeting_note_api.h"
#include "kit/async/clock.h"
#include "kit/async/detached.h"

namespace vl {

MeetingNoteRecordings::MeetingNoteRecordings()
    : lock_(spool_.folder()), scopeReset_(kit::onScopeReset(kit::ProviderScope::Session, [this] { shutdown(); })) {
    // A recording hands audio over when it ends, on its own too, without a screen to say so.
    held_.setOnHeld([this] { armRetry(); });
}

MeetingNoteRecordings::~MeetingNoteRecordings() = default;

void MeetingNoteRecordings::setSpoolFolder(const QString& folder, std::shared_ptr<kit::prefs::PrefsStore> prefs) {
    spool_ = MeetingNoteSpool(folder);
    marks_ = MeetingNoteMarks(&spool_, std::move(prefs));
    lock_ = MeetingNoteRecorderLock(spool_.folder());
    heldClaim_ = false;
    followHeld();
}

void MeetingNoteRecordings::placeIn(MeetingNoteSession::Deps& deps) {
    deps.spool = &spool_;
    deps.marks = &marks_;
    deps.lock = &lock_;
    deps.held = &held_;
}

void MeetingNoteRecordings::setClock(kit::Clock* clock) {
    clock_ = clock;
    retry_.reset();
}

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
    member_.reset();
    if (current_) {
        current_->setOnChange({});
        if (!current_->isFinished())
            current_->dispose();
        current_.reset();
    }
    retryHeld();
}

void MeetingNoteRecordings::signedIn(std::int64_t member) {
    member_ = member;
    retryHeld();
}

void MeetingNoteRecordings::retryHeld() {
    held_.keepOnDisk(spool_, &marks_);
    if (member_ && held_.holdsFor(*member_)) {
        if (!api_)
            api_ = std::make_shared<MeetingNoteApi>(apiClient());
        const std::int64_t member = *member_;
        const kit::LifeToken signIn = signIn_.token();
        // Checked before every chunk: a sign-out or another member's sign-in stops it.
        auto ownersTurn = [signIn, member, self = this] { return signIn && self->member_ == member; };
        kit::startDetached("meeting_note", held_.send(member, api_, std::move(ownersTurn), &spool_, &marks_));
    }
    armRetry();
}

void MeetingNoteRecordings::followHeld() {
    // Audio held here is of notes another copy must not finish or discard: the spool stays this copy's meanwhile.
    if (!held_.isEmpty() && !heldClaim_)
        heldClaim_ = lock_.claim();
    else if (held_.isEmpty() && heldClaim_) {
        lock_.release();
        heldClaim_ = false;
    }
}

void MeetingNoteRecordings::armRetry() {
    followHeld();
    if (held_.isEmpty()) {
        if (retry_)
            retry_->stop();
        return;
    }
    if (!retry_)
        retry_ = std::make_unique<kit::Timer>(clock_ ? *clock_ : kit::defaultClock());
    if (!retry_->isActive())
        retry_->startRepeating(kHeldRetryMs, [this] { retryHeld(); });
}

MeetingNoteRecordings& meetingNoteRecordings() {
    static MeetingNoteRecordings recordings;
    return recordings;
}

} // namespace vl
