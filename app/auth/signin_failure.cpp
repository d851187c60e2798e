/*
 * Turns a failed sign-in into the screen's text by comparing the server's error code with a few
 * known ones; other failures get the general error message.
 */
#include "app/auth/signin_failure.h"

#include "app/api/error_messages.h"

namespace vl {

SigninFailure signinFailure(const AppLocalizations& l10n, const std::exception_ptr& failure) {
    // A failure without a server code becomes an empty text here, matches none of the cases and
    // ends at errorMessage.
    const QString code = serverErrorCode(failure).value_or(QString());
    // The service appends details to this code, so only its start is compared.
    if (code.startsWith(QStringLiteral("ACCOUNT_DEACTIVATED")))
        return {l10n.signinFailureAccountDeactivated(), true};
    if (code == QStringLiteral("ACCOUNT_UNAVAILABLE"))
        return {l10n.signinFailureAccountUnavailable(), false};
    if (code == QStringLiteral("USER_NOT_APPROVED"))
        return {l10n.signinFailureUserNotApproved(), false};
    if (code == QStringLiteral("USER_DEACTIVATED"))
        return {l10n.signinFailureUserDeactivated(), false};
    if (code == QStringLiteral("COMPANY_MISMATCH"))
        return {l10n.signinFailureCompanyMismatch(), false};
    return {errorMessage(l10n, failure), false};
}

} // namespace vl
