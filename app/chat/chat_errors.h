#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace vl {

class AppLocalizations;

// The messenger service's error code: the text "error" member of an HTTP error's answer body, or none.
std::optional<QString> chatErrorCode(const std::exception_ptr& error);
// The member's text for a known code, else the fallback unchanged.
QString chatErrorMessage(const AppLocalizations& l10n, const std::exception_ptr& error, const QString& fallback);

} // namespace vl
