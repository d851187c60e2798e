#pragma once

#include "kit/ui/modal_overlay.h"

#include <QCoro/QCoroTask>
#include <QString>

class QLabel;
class QVBoxLayout;

namespace vl::kit::ui {

struct ConfirmDialogOptions {
    QString title; // optional
    QString message;
    QString confirmLabel;
    QString cancelLabel;
    // Warning icon, the confirm button styled variant="danger", and the opening focus and the default on Cancel.
    bool destructive = false;
    bool dismissible = true; // false: Esc and the backdrop do nothing
};

// Gives a dialog's panel the kit's width bounds, margins and spacing, and returns its column.
QVBoxLayout* dialogPanelLayout(ModalOverlay* overlay);

// Announces an overlay's panel as a dialog, named by `title` and described by `description` (when given) as
// they read each time a tool asks, so a title that changes (a step, the language) renames the dialog.
void announceDialog(ModalOverlay* overlay, const QLabel* title, const QLabel* description = nullptr);

// Builds (without opening) a confirmation dialog whose result is a bool.
// Object names: "confirmDialog", "dialogTitle", "dialogMessage", "dialogConfirmButton", "dialogCancelButton".
ModalOverlay* createConfirmDialog(QWidget* context, const ConfirmDialogOptions& options);

// True only when the confirm button was pressed; Esc, the backdrop or a vanished window give false.
QCoro::Task<bool> showConfirmDialog(QWidget* context, ConfirmDialogOptions options);

// A message with one button; completes when the dialog closes.
QCoro::Task<void> showNoticeDialog(QWidget* context, QString message, QString buttonLabel);

} // namespace vl::kit::ui
