#pragma once

#include <QCoroTask>
#include <QString>

class QWidget;

namespace vl {

// A confirmation (rounded, at most 400 wide): true only when the confirm button was pressed; tapping
// outside or Esc answers false. Destructive shows a warning icon and an error-coloured confirm button.
QCoro::Task<bool> showServiceConfirmDialog(QWidget* context, QString title, QString message, QString confirmLabel,
                                           QString cancelLabel, bool destructive);

// A message with one full-width button; completes when the dialog closes.
QCoro::Task<void> showServiceNoticeDialog(QWidget* context, QString message, QString buttonLabel);

} // namespace vl
