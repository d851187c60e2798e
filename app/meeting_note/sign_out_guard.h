#pragma once

#include "kit/ui/dialogs.h"

#include <QCoroTask>

#include <functional>

class QWidget;

namespace vl {

class MeetingNoteRecordings;

// The question one way of signing out asks of its own.
struct SignOutQuestion {
    kit::ui::ConfirmDialogOptions options; // no message: this way asks nothing unless something would be lost
    bool warningBelow = false; // the loss is said below the message, which stays (it says more than "log out?")
    std::function<void(kit::ui::ModalOverlay*)> dress; // this way's own look of the dialog, before it opens
};

// Every sign-out the member asks for asks here first, and signs out only on true. While a recording holds audio
// that exists only in memory the question says the sign-out loses it and opens on the answer that keeps it.
QCoro::Task<bool> askBeforeSignOut(QWidget* context, SignOutQuestion question,
                                   MeetingNoteRecordings* recordings = nullptr);

// A question whose confirm answer loses audio: the focus, and Return, start on the answer that keeps it.
void openOnKeepingAnswer(kit::ui::ModalOverlay* dialog);

} // namespace vl
