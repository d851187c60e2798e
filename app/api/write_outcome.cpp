/*
 * Works out what became of a write from the exception it ended with, and turns that verdict back
 * into an exception for the caller. settleWrite may ask the service through `readBack`;
 * rethrowUnlessSaved then takes its verdict together with the same failure, and writeOutcomeOf
 * recovers the verdict from what was thrown. No state is kept between the calls.
 */
#include "app/api/write_outcome.h"

#include "kit/http/http_error.h"

#include <QDebug>

namespace vl {

WriteOutcomeUnknown::WriteOutcomeUnknown(std::exception_ptr cause)
    : std::runtime_error("write outcome unknown"), cause_(std::move(cause)) {}

WriteOutcome writeOutcomeOf(const std::exception_ptr& failure) {
    if (!failure)
        return WriteOutcome::saved;
    try {
        // Rethrowing is how the type inside an exception_ptr is found out; the null check above is
        // needed because rethrowing null is undefined.
        std::rethrow_exception(failure);
    } catch (const WriteOutcomeUnknown&) {
        return WriteOutcome::unknown;
    } catch (...) {}
    return WriteOutcome::failed;
}

bool mayHaveBeenDone(const std::exception_ptr& failure) { return kit::http::mayHaveBeenCarriedOut(failure); }

namespace {

QString readBackFailureKindOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const kit::http::HttpError& error) {
        if (error.response())
            return QStringLiteral("%1 %2").arg(kit::http::kindName(error.kind())).arg(error.response()->statusCode);
        return kit::http::kindName(error.kind());
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {}
    return QStringLiteral("unknown");
}

} // namespace

void logReadBackFailure(const QString& area, const std::exception_ptr& failure) {
    qWarning().noquote() << QStringLiteral("[%1] read-back failure: %2").arg(area, readBackFailureKindOf(failure));
}

QCoro::Task<WriteOutcome> settleWrite(std::exception_ptr failure, QString area, std::function<void()> inDoubt,
                                      std::function<QCoro::Task<bool>()> readBack) {
    if (!failure)
        co_return WriteOutcome::saved;
    // An empty `readBack` gives failed even for a write in doubt, and `inDoubt` does not run then.
    if (!mayHaveBeenDone(failure) || !readBack)
        co_return WriteOutcome::failed;
    if (inDoubt)
        inDoubt();
    std::exception_ptr readFailure;
    bool stored = false;
    try {
        // Called inside the try, so a `readBack` that throws before it returns a task also ends as
        // unknown.
        auto reading = readBack();
        stored = co_await std::move(reading);
    } catch (...) {
        readFailure = std::current_exception();
    }
    if (readFailure) {
        logReadBackFailure(area, readFailure);
        co_return WriteOutcome::unknown;
    }
    co_return stored ? WriteOutcome::saved : WriteOutcome::failed;
}

void rethrowUnlessSaved(WriteOutcome outcome, const std::exception_ptr& failure) {
    switch (outcome) {
    case WriteOutcome::saved:
        return;
    case WriteOutcome::unknown:
        throw WriteOutcomeUnknown(failure);
    case WriteOutcome::failed:
        // A failed outcome without an exception has nothing to throw, so the call returns just as
        // for saved.
        if (failure)
            std::rethrow_exception(failure);
        return;
    }
}

} // namespace vl
