#pragma once

#include "app/l10n/app_localizations.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <stdexcept>

namespace vl {

// What the client knows of a write once its request ended.
enum class WriteOutcome {
    saved,   // answered as done, or found stored when read back
    failed,  // refused, never sent, or read back without it: the member may try again
    unknown, // sent, not answered in time, and not readable since: it may be stored
};

// A write whose outcome the client could not learn. Another try might store it twice, so screens say
// "may have been saved" and keep the new state until the service can be read again.
class WriteOutcomeUnknown : public std::runtime_error {
public:
    explicit WriteOutcomeUnknown(std::exception_ptr cause);
    // The write's own failure (a receive time-out, or a connection closed after sending).
    const std::exception_ptr& cause() const { return cause_; }

private:
    std::exception_ptr cause_;
};

// saved for no failure, unknown for WriteOutcomeUnknown, failed for anything else.
WriteOutcome writeOutcomeOf(const std::exception_ptr& failure);

// Whether the request may have reached the service and been done there: it was sent whole and no word came
// back, because the answer did not come in time or the connection closed first.
bool mayHaveBeenDone(const std::exception_ptr& failure);

// Settles a write that ended with `failure`. Unless the service may have done it, that is `failed` at
// once. Otherwise `inDoubt` runs first, so the member hears it at the time-out, then `readBack` asks the
// service: true when it holds the write (saved), false when it does not (failed); a read-back that fails
// too is logged as "[area] read-back failure: <kind>" and gives unknown.
QCoro::Task<WriteOutcome> settleWrite(std::exception_ptr failure, QString area, std::function<void()> inDoubt,
                                      std::function<QCoro::Task<bool>()> readBack);

// Logs "[area] read-back failure: <kind>": the HTTP failure's kind and status, or the exception's text.
void logReadBackFailure(const QString& area, const std::exception_ptr& failure);

// Throws what the caller of a write gets for `outcome`: nothing when saved, `failure` when failed,
// WriteOutcomeUnknown when unknown.
void rethrowUnlessSaved(WriteOutcome outcome, const std::exception_ptr& failure);

} // namespace vl
