/*
 * Decides whether a sign-out may go on, asking the member in a dialog when needed; the sign-out
 * itself is left to the caller. Whether the recordings hold audio only in memory settles if a
 * question without a message is shown at all, and which warning it carries. The options are
 * completed first, then the dialog is built, adjusted and awaited.
 */
#include "app/meeting_note/sign_out_guard.h"

#include "app/l10n/app_localizations.h"
#include "app/l10n/bind_text.h"
#include "app/meeting_note/meeting_note_recordings.h"
#include "kit/ui/modal_overlay.h"

#include <QPointer>
#include <QPushButton>

namespace vl {

void openOnKeepingAnswer(kit::ui::ModalOverlay* dialog) {
    if (!dialog)
        return;
    auto* keep = dialog->findChild<QPushButton*>(QStringLiteral("dialogCancelButton"));
    // The button is found by its object name; without it the dialog keeps its own default and
    // focus.
    if (!keep)
        return;
    dialog->setDefaultButton(keep);
    dialog->setFirstFocus(keep);
}

QCoro::Task<bool> askBeforeSignOut(QWidget* context, SignOutQuestion question, MeetingNoteRecordings* recordings) {
    QPointer<QWidget> guarded(context);
    // With no widget to ask on, the answer is no.
    if (!guarded)
        co_return false;
    MeetingNoteRecordings& owner = recordings ? *recordings : meetingNoteRecordings();
    // Read once, before the dialog opens: the wording does not follow changes made while it is
    // shown.
    const bool losesAudio = owner.holdsUnkeptAudio();
    kit::ui::ConfirmDialogOptions options = std::move(question.options);
    if (options.message.isEmpty() && !losesAudio)
        co_return true;
    const AppLocalizations& l = currentLocalizations();
    if (losesAudio) {
        // What is held may be another member's: logging out changes nothing for it, and only its owner sends it.
        const QString warning = owner.signedInMemberHoldsUnkeptAudio() ? l.meetingNoteUnkeptLogOutBody()
                                                                       : l.meetingNoteUnkeptLogOutOtherBody();
        // With warningBelow, the message "A" becomes "A", a blank line and the warning. Otherwise,
        // or with no message, the warning stands alone.
        options.message = question.warningBelow && !options.message.isEmpty()
                              ? options.message + QStringLiteral("\n\n") + warning
                              : warning;
        if (options.title.isEmpty())
            options.title = l.meetingNoteUnkeptTitle();
    }
    if (options.confirmLabel.isEmpty())
        options.confirmLabel = l.settingsLogOut();
    if (options.cancelLabel.isEmpty())
        options.cancelLabel = l.settingsCancel();
    kit::ui::ModalOverlay* dialog = kit::ui::createConfirmDialog(guarded, options);
    // Before the dress, which may rename the buttons.
    if (losesAudio)
        openOnKeepingAnswer(dialog);
    if (question.dress)
        question.dress(dialog);
    auto asking = dialog->execFor<bool>();
    const std::optional<bool> answer = co_await std::move(asking);
    // A dialog that ends without an answer counts as a no.
    co_return answer.value_or(false);
}

} // namespace vl
