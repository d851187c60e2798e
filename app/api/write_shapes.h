#pragma once

#include "app/api/write_outcome.h"
#include "app/l10n/app_localizations.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

// Ways a write settles besides reading the written value back (a create: create_in_doubt.h): a delete or
// removal counts "gone" as done, and a write the service cannot be asked about says "may have been done" and
// is not sent blindly again.

namespace vl {

// The HTTP status a failure answered with; 0 when none came.
int httpStatusOf(const std::exception_ptr& failure);

// --- a delete or removal: gone is done

// Whether a refusal of a delete or removal says it is done already: a 404, or a code with "ALREADY" in it.
bool removalAlreadyDone(const std::exception_ptr& failure);

// Settles a delete or removal of what the member saw. Saved when answered or refused as done already.
// Otherwise, when the service may have done it or refused it for another reason (a 4xx: the state may have
// moved on, as a hand-over retried once the role is gone), `isGone` reads the item: gone is saved, still
// there is failed. A read that fails too is unknown after a lost answer and failed after a refusal.
QCoro::Task<WriteOutcome> settleRemoval(std::exception_ptr failure, QString area,
                                        std::function<QCoro::Task<bool>()> isGone);

// --- what a failed write tells the member

// While the service may have done a write (`mayHaveBeenDone`, or a WriteOutcomeUnknown), "may have been done"
// and why: no answer in time, or the connection lost before one came. A create that sent nothing because it
// could not look first (CreateNotSent) says so. Otherwise `fallback`, or errorMessage of the failure when no
// fallback is given.
QString writeFailureText(const AppLocalizations& l10n, const std::exception_ptr& failure,
                         const std::optional<QString>& fallback = std::nullopt);
// The same for a write settled by reading it back: "may have been done" only while `outcome` is unknown (a
// read-back that found it missing leaves the lost answer's failure, which is a plain failure then).
QString writeFailureText(const AppLocalizations& l10n, WriteOutcome outcome, const std::exception_ptr& failure,
                         const std::optional<QString>& fallback = std::nullopt);
// The same two for a sent message or a press: "may have been sent".
QString sendFailureText(const AppLocalizations& l10n, const std::exception_ptr& failure,
                        const std::optional<QString>& fallback = std::nullopt);
QString sendFailureText(const AppLocalizations& l10n, WriteOutcome outcome, const std::exception_ptr& failure,
                        const std::optional<QString>& fallback = std::nullopt);

} // namespace vl
