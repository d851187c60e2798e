/*
 * Forwards the chat's confirmation and notice requests to the shared kit dialogs: each coroutine
 * moves its texts in and waits for the dialog to finish, and the confirmation hands the answer
 * back as a bool.
 */
#include "app/screens/dm/chat_dialogs.h"

#include "kit/ui/dialogs.h"

#include <QWidget>

namespace vl {

QCoro::Task<bool> showServiceConfirmDialog(QWidget* context, QString title, QString message, QString confirmLabel,
                                           QString cancelLabel, bool destructive) {
    kit::ui::ConfirmDialogOptions options;
    options.title = std::move(title);
    options.message = std::move(message);
    options.confirmLabel = std::move(confirmLabel);
    options.cancelLabel = std::move(cancelLabel);
    options.destructive = destructive;
    // Lets the member leave without choosing, which callers then receive as false.
    options.dismissible = true;
    auto shown = kit::ui::showConfirmDialog(context, std::move(options));
    const bool confirmed = co_await std::move(shown);
    co_return confirmed;
}

QCoro::Task<void> showServiceNoticeDialog(QWidget* context, QString message, QString buttonLabel) {
    auto shown = kit::ui::showNoticeDialog(context, std::move(message), std::move(buttonLabel));
    co_await std::move(shown);
}

} // namespace vl
