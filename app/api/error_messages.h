#pragma once

#include "app/l10n/app_localizations.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

namespace vl {

// A refused table write: the write answer's errorCode and error, either may be absent.
class ViewerSaveRejected : public std::exception {
public:
    ViewerSaveRejected(std::optional<QString> code, std::optional<QString> message);

    const std::optional<QString>& code() const { return code_; }
    const std::optional<QString>& message() const { return message_; }
    // "ViewerSaveRejected(<code>, <message>)", an absent part written as null.
    QString toString() const;
    const char* what() const noexcept override { return text_.constData(); }

private:
    std::optional<QString> code_;
    std::optional<QString> message_;
    QByteArray text_;
};

// One localized sentence for any failure; never empty.
QString errorMessage(const AppLocalizations& l10n, const std::exception_ptr& error);
QString errorMessage(const AppLocalizations& l10n, const std::exception& error);
// A failure as the log says it: the exception's own text (for a write in doubt, its lost answer's); never
// shown to the member.
QString failureDiagnostic(const std::exception_ptr& failure);

// The text of one of the service's error codes, or none for an unknown code.
std::optional<QString> serverCodeMessage(const AppLocalizations& l10n, const std::optional<QString>& code);
// Why the member was signed out, or none when there is nothing to say.
std::optional<QString> logoutReasonMessage(const AppLocalizations& l10n, const std::optional<QString>& reason);

bool isTableInactiveError(const std::exception_ptr& error);
bool isTableReadDeniedError(const std::exception_ptr& error);
// The answer's "error" code when it is a non-empty text.
std::optional<QString> serverErrorCode(const std::exception_ptr& error);
std::optional<QString> serverErrorCode(const std::exception& error);
// The code of a refused board write: a ViewerSaveRejected's code, else "data"."code", else "error".
std::optional<QString> viewerRejectionCode(const std::exception_ptr& error);
// "tableId", or the older "groupId" when "tableId" is absent or null.
std::optional<boost::json::value> tableIdOf(const boost::json::object& map);

} // namespace vl
