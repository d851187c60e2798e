#include "app/screens/home/meeting_note/meeting_note_close_guard.h"

#include "app/l10n/bind_text.h"
#include "app/meeting_note/meeting_note_recordings.h"
#include "app/meeting_note/sign_out_guard.h"
#include "kit/async/detached.h"
#include "kit/async/life_guard.h"
#include "kit/ui/dialogs.h"
#include "kit/ui/modal_overlay.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

namespace vl {

namespace {

// The app ends without a question: nobody can answer it.
bool endingUnasked = false;

class CloseGuard : public QObject {
public:
    CloseGuard(QWidget* root, MeetingNoteRecordings* recordings) : QObject(root), root_(root), recordings_(recordings) {
        root->installEventFilter(this);
        follow();
        // However the app ends in order (its window, a signal, the desktop session), what is held in memory goes to
        // the folder if it takes it now.
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                [recordings] { recordings->retryHeld(); });
        // A quit asked of the whole app (the session manager's end of a logout among them) closes the windows
        // after the session has had its chance to ask; a question now would only keep the app from ending.
        QCoreApplication::instance()->installEventFilter(this);
        latest() = this;
    }

    static QPointer<CloseGuard>& latest() {
        static QPointer<CloseGuard> guard;
        return guard;
    }

    MeetingNoteRecordings* recordings() const { return recordings_; }
    // The member answered "close anyway" for the session's end, or the app is told to quit: closes ask no more.
    void answered() { answered_ = true; }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
            answered_ = true;
        } else if (watched == root_ && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)) {
            // The root is placed in its window after it is made.
            follow();
        } else if (watched == window_ && event->type() == QEvent::Close && !passing_ && !answered_ && !endingUnasked &&
                   recordings_->holdsUnkeptAudio()) {
            event->ignore();
            if (!asking_)
                kit::startDetached("meeting_note", ask());
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

    // The window-close question; true on "close anyway".
    QCoro::Task<bool> question() {
        auto alive = guard_.token();
        asking_ = true;
        const AppLocalizations& l = currentLocalizations();
        // Held only for a member who is not signed in, nothing can upload it while the app waits.
        const bool canUpload = recordings_->signedInMemberHoldsUnkeptAudio();
        kit::ui::ConfirmDialogOptions options;
        options.title = l.meetingNoteUnkeptTitle();
        options.message = canUpload ? l.meetingNoteUnkeptCloseBody() : l.meetingNoteUnkeptCloseSignedOutBody();
        options.confirmLabel = l.meetingNoteCloseAnyway();
        options.cancelLabel = canUpload ? l.meetingNoteWaitForUpload() : l.meetingNoteKeepAppOpen();
        options.destructive = true;
        kit::ui::ModalOverlay* dialog = kit::ui::createConfirmDialog(root_, options);
        // Return or a stray click on the focused answer must not lose the audio.
        openOnKeepingAnswer(dialog);
        auto asking = dialog->execFor<bool>();
        const std::optional<bool> answer = co_await std::move(asking);
        if (alive)
            asking_ = false;
        co_return answer.value_or(false);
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
        auto asking = question();
        const bool close = co_await std::move(asking);
        if (!alive || !close || !window_)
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
    bool answered_ = false;
    kit::LifeGuard guard_;
};

struct Waiting {
    std::optional<bool> answer;
    QPointer<QEventLoop> loop;
};

QCoro::Task<void> answerInto(QCoro::Task<bool> asking, std::shared_ptr<Waiting> waiting) {
    const bool answer = co_await std::move(asking);
    waiting->answer = answer;
    if (waiting->loop)
        waiting->loop->quit();
}

} // namespace

void guardWindowCloseForMeetingNotes(QWidget* root, MeetingNoteRecordings* recordings) {
    new CloseGuard(root, recordings ? recordings : &meetingNoteRecordings());
}

void endAppWithoutAsking() {
    endingUnasked = true;
    // Closes the windows, each as its close button would, and ends the loop.
    QCoreApplication::quit();
}

bool answerSessionSave(const std::function<bool()>& mayAsk) {
    const QPointer<CloseGuard> guard = CloseGuard::latest();
    MeetingNoteRecordings& recordings = guard ? *guard->recordings() : meetingNoteRecordings();
    recordings.retryHeld();
    if (endingUnasked || !recordings.holdsUnkeptAudio() || !mayAsk || !mayAsk() || !guard)
        return true;
    // The session waits for the answer; so does this call.
    QEventLoop loop;
    auto waiting = std::make_shared<Waiting>();
    waiting->loop = &loop;
    QObject::connect(guard.data(), &QObject::destroyed, &loop, &QEventLoop::quit);
    auto asking = guard->question();
    kit::startDetached("meeting_note", answerInto(std::move(asking), waiting));
    if (!waiting->answer)
        loop.exec();
    // A window gone before the answer keeps nothing open: the session goes on.
    const bool close = waiting->answer.value_or(true);
    if (close && guard)
        guard->answered();
    return close;
}

} // namespace vl
