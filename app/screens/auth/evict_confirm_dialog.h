#pragma once

#include "app/api/auth_exceptions.h"
#include "app/l10n/app_localizations.h"
#include "kit/ui/modal_overlay.h"

#include <QCoro/QCoroTask>
#include <QList>

namespace vl {

// The name a session-limit candidate's device is shown by.
QString evictDeviceName(const AppLocalizations& l10n, const EvictDevice& device);

// Asks whether to sign in and end the listed sessions. Object names: "evictConfirmDialog" (panel),
// "evictCandidateName", "evictCandidateLastUsed", "evictCancelButton", "evictConfirmButton".
class EvictConfirmDialog : public kit::ui::ModalOverlay {
    Q_OBJECT
public:
    EvictConfirmDialog(QWidget* context, const QList<EvictCandidate>& candidates);
};

// Opens the dialog over the screen and waits: true signs in and ends the sessions; Cancel, Esc, a
// click outside and a vanished screen give false.
QCoro::Task<bool> showEvictConfirmDialog(QWidget* context, QList<EvictCandidate> candidates);

} // namespace vl
