#pragma once

#include "app/l10n/app_localizations.h"

#include <QString>

#include <exception>

namespace vl {

struct SigninFailure {
    QString message;
    bool offerReactivation = false;
};

// The message a sign-in screen shows for a failed sign-in, and whether it offers reactivation.
SigninFailure signinFailure(const AppLocalizations& l10n, const std::exception_ptr& failure);

} // namespace vl
