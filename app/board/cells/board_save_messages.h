#pragma once

#include "app/l10n/app_localizations.h"

#include <QString>

#include <exception>

namespace vl {

// The one sentence shown when the service refuses or fails a board write.
QString viewerSaveErrorMessage(const AppLocalizations& l10n, const std::exception_ptr& error);
// The member can fix the value in place: a format, uniqueness or required-value refusal.
bool keepsEditorOpen(const std::exception_ptr& error);

} // namespace vl
