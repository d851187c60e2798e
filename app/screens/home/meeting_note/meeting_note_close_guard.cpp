#include "app/screens/home/meeting_note/meeting_note_close_guard.h"

#include "app/l10n/bind_text.h"
#include "app/meeting_note/meeting_note_recordings.h"
#include "app/meeting_note/sign_out_guard.h"
#include "kit/async/detached.h"
#include "kit/async/life_guard.h"
#include "kit/ui/dialogs.h"
#include "kit/ui/modal_overlay.h"

#include <QCloseEvent>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace vl {

namespace {

class CloseGuard : public QObject {
public:
    CloseGuard(QWidget* root, MeetingNoteRecordings* recordings) : QObject(root), root_(root), recordings_(recordings) {
        root->installEventFilter(this);
        follow();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == root_ && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)) {
            // The root is placed in its window after it is made.
            follow();
        } else if (watched == window_ && event->type() == QEvent::Close && !passing_ &&
                   recordings_->holdsUnkeptAudio()) {
            event->ignore();
            if (!asking_)
                kit::startDetached("meeting_note", ask());
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void follow() {
        QWidget* window = root_->window();
        if (window == window_.data() || window == root_)
            return;
        if (window_)
            window_->removeEventFilter(this);
        window_ = window;
        window_->installEventFilter(this);
    }

    QCoro::Task<void> ask() {
        auto alive = guard_.token();
        asking_ = true;
        const AppLocalizations& l = currentLocalizations();
        kit::ui::ConfirmDialogOptions options;
        options.title = l.meetingNoteUnkeptTitle();
        options.message = l.meetingNoteUnkeptCloseBody();
        options.confirmLabel = l.meetingNoteCloseAnyway();
        options.cancelLabel = l.meetingNoteWaitForUpload();
        options.destructive = true;
        kit::ui::ModalOverlay* dialog = kit::ui::createConfirmDialog(root_, options);
        // Return or a stray click on the focused answer must not lose the audio.
        openOnKeepingAnswer(dialog);
        auto asking = dialog->execFor<bool>();
        const std::optional<bool> answer = co_await std::move(asking);
        const bool close = answer.value_or(false);
        if (!alive)
            co_return;
        asking_ = false;
        if (!close || !window_)
            co_return;
        passing_ = true;
        window_->close();
        passing_ = false;
    }

    QWidget* root_;
    MeetingNoteRecordings* recordings_;
    QPointer<QWidget> window_;
    bool asking_ = false;
    bool passing_ = false;
    kit::LifeGuard guard_;
};

} // namespace

void guardWindowCloseForMeetingNotes(QWidget* root, MeetingNoteRecordings* recordings) {
    new CloseGuard(root, recordings ? recordings : &meetingNoteRecordings());
}

} // namespace vl
