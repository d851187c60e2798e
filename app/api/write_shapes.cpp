/*
 * Settles deletes and removals, and picks the text a member sees when a write fails. settleRemoval
 * accepts "already gone" at once, leaves lost answers to settleWrite, and reads the item itself
 * after a refusal. The text functions choose between an in-doubt text and ownText: the overloads
 * without an outcome judge by the failure alone, the others go by the settled outcome. The texts
 * look through a WriteOutcomeUnknown to its cause, so a wrapped failure reads like the bare one.
 */
#include "app/api/write_shapes.h"

#include "app/api/create_in_doubt.h"
#include "app/api/error_messages.h"
#include "kit/http/http_error.h"

namespace vl {

// Null and non-HTTP failures both give 0, so callers can compare with a status without checking
// first.
int httpStatusOf(const std::exception_ptr& failure) {
    if (!failure)
        return 0;
    try {
        std::rethrow_exception(failure);
    } catch (const kit::http::HttpError& error) {
        return error.statusCode();
    } catch (...) {}
    return 0;
}

namespace {

// A refusal after which the state the member asked for may hold anyway; not one of the answers that say
// "try later" or "sign in again".
bool refusedByState(int status) {
    // A 409 passes and a 500 does not. A 404 passes too, but settleRemoval has already settled it
    // by then.
    return status >= 400 && status < 500 && status != 401 && status != 408 && status != 429;
}

} // namespace

bool removalAlreadyDone(const std::exception_ptr& failure) {
    if (httpStatusOf(failure) == 404)
        return true;
    const std::optional<QString> code = serverErrorCode(failure);
    // The case is ignored, so a code such as "already_left" counts whatever the status.
    return code && code->contains(QStringLiteral("ALREADY"), Qt::CaseInsensitive);
}

QCoro::Task<WriteOutcome> settleRemoval(std::exception_ptr failure, QString area,
                                        std::function<QCoro::Task<bool>()> isGone) {
    if (!failure || removalAlreadyDone(failure))
        co_return WriteOutcome::saved;
    if (mayHaveBeenDone(failure)) {
        // `isGone` can serve as `readBack` because true means the same in both: the wanted state
        // holds, so the outcome is saved. No `inDoubt` is passed, so nothing is announced before
        // the read.
        auto settling = settleWrite(failure, std::move(area), {}, std::move(isGone));
        co_return co_await std::move(settling);
    }
    if (!isGone || !refusedByState(httpStatusOf(failure)))
        co_return WriteOutcome::failed;
    // Starts as false so that a read that throws ends as failed: here the service did answer with
    // a refusal, so there is no doubt to report as unknown.
    bool gone = false;
    try {
        auto reading = isGone();
        gone = co_await std::move(reading);
    } catch (...) {
        logReadBackFailure(area, std::current_exception());
    }
    co_return gone ? WriteOutcome::saved : WriteOutcome::failed;
}

namespace {

// The failure a write's outcome hangs on: the lost answer behind a WriteOutcomeUnknown, else itself.
std::exception_ptr lostAnswerOf(const std::exception_ptr& failure) {
    if (!failure)
        return failure;
    try {
        std::rethrow_exception(failure);
    } catch (const WriteOutcomeUnknown& unknown) {
        // A wrapper without a cause stands for itself, so the result is null only when `failure`
        // is null.
        return unknown.cause() ? unknown.cause() : failure;
    } catch (...) {}
    return failure;
}

// Whether the connection closed before any answer came, as opposed to an answer that did not come in time.
bool connectionLost(const std::exception_ptr& failure) {
    // `failure` must not be null here, as rethrowing null is undefined.
    try {
        std::rethrow_exception(lostAnswerOf(failure));
    } catch (const kit::http::HttpError& error) {
        // A receive time-out is ruled out first, so it gets the "no answer in time" text even if
        // closedAfterSending() holds as well.
        return error.kind() != kit::http::ErrorKind::receiveTimeout && error.closedAfterSending();
    } catch (...) {}
    return false;
}

// Doubt comes in two forms: already wrapped as WriteOutcomeUnknown, or the raw failure of a write
// nobody has settled.
bool outcomeUnknown(const std::exception_ptr& failure) {
    return writeOutcomeOf(failure) == WriteOutcome::unknown || mayHaveBeenDone(failure);
}

// CreateNotSent outranks `fallback`.
QString ownText(const AppLocalizations& l10n, const std::exception_ptr& failure,
                const std::optional<QString>& fallback) {
    // Nothing left: the screen's own failure text would speak of a request that never went.
    if (const std::optional<CreateNotSent> notSent = createNotSent(lostAnswerOf(failure)))
        return notSent->earlierInDoubt() ? l10n.createNotSentEarlierInDoubt() : l10n.createNotSentUnchecked();
    return fallback ? *fallback : errorMessage(l10n, lostAnswerOf(failure));
}

// CreateNotSent is asked about first, since a request that never left cannot have been done. The
// std::nullopt is not used: ownText returns its not-sent text before it gets to the fallback.
QString mayHaveBeenDoneText(const AppLocalizations& l10n, const std::exception_ptr& failure) {
    if (createNotSent(lostAnswerOf(failure)))
        return ownText(l10n, failure, std::nullopt);
    return connectionLost(failure) ? l10n.writeMayHaveBeenDoneCut() : l10n.writeMayHaveBeenDone();
}

QString mayHaveBeenSentText(const AppLocalizations& l10n, const std::exception_ptr& failure) {
    if (createNotSent(lostAnswerOf(failure)))
        return ownText(l10n, failure, std::nullopt);
    return connectionLost(failure) ? l10n.writeMayHaveBeenSentCut() : l10n.writeMayHaveBeenSent();
}

} // namespace

QString writeFailureText(const AppLocalizations& l10n, const std::exception_ptr& failure,
                         const std::optional<QString>& fallback) {
    return outcomeUnknown(failure) ? mayHaveBeenDoneText(l10n, failure) : ownText(l10n, failure, fallback);
}

// With a time-out and a fallback "Not saved", outcome failed shows "Not saved", while unknown
// shows the in-doubt text and drops the fallback. The overload above would show the in-doubt text
// for that time-out in both cases.
QString writeFailureText(const AppLocalizations& l10n, WriteOutcome outcome, const std::exception_ptr& failure,
                         const std::optional<QString>& fallback) {
    return outcome == WriteOutcome::unknown ? mayHaveBeenDoneText(l10n, failure) : ownText(l10n, failure, fallback);
}

QString sendFailureText(const AppLocalizations& l10n, const std::exception_ptr& failure,
                        const std::optional<QString>& fallback) {
    return outcomeUnknown(failure) ? mayHaveBeenSentText(l10n, failure) : ownText(l10n, failure, fallback);
}

// Pass the outcome once the write is settled; without it, a lost answer still reads as "may have
// been sent" after a read-back found nothing.
QString sendFailureText(const AppLocalizations& l10n, WriteOutcome outcome, const std::exception_ptr& failure,
                        const std::optional<QString>& fallback) {
    return outcome == WriteOutcome::unknown ? mayHaveBeenSentText(l10n, failure) : ownText(l10n, failure, fallback);
}

} // namespace vl
