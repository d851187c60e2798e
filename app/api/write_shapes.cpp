#include "app/api/write_shapes.h"

#include "app/api/error_messages.h"
#include "kit/http/http_error.h"

namespace vl {

namespace {

int statusOf(const std::exception_ptr& failure) {
    if (!failure)
        return 0;
    try {
        std::rethrow_exception(failure);
    } catch (const kit::http::HttpError& error) {
        return error.statusCode();
    } catch (...) {}
    return 0;
}

// A refusal after which the state the member asked for may hold anyway; not one of the answers that say
// "try later" or "sign in again".
bool refusedByState(int status) {
    return status >= 400 && status < 500 && status != 401 && status != 408 && status != 429;
}

} // namespace

bool removalAlreadyDone(const std::exception_ptr& failure) {
    if (statusOf(failure) == 404)
        return true;
    const std::optional<QString> code = serverErrorCode(failure);
    return code && code->contains(QStringLiteral("ALREADY"), Qt::CaseInsensitive);
}

QCoro::Task<WriteOutcome> settleRemoval(std::exception_ptr failure, QString area,
                                        std::function<QCoro::Task<bool>()> isGone) {
    if (!failure || removalAlreadyDone(failure))
        co_return WriteOutcome::saved;
    if (mayHaveBeenDone(failure)) {
        auto settling = settleWrite(failure, std::move(area), {}, std::move(isGone));
        co_return co_await std::move(settling);
    }
    if (!isGone || !refusedByState(statusOf(failure)))
        co_return WriteOutcome::failed;
    bool gone = false;
    try {
        auto reading = isGone();
        gone = co_await std::move(reading);
    } catch (...) {
        logReadBackFailure(area, std::current_exception());
    }
    co_return gone ? WriteOutcome::saved : WriteOutcome::failed;
}

QString writeFailureText(const AppLocalizations& l10n, const std::exception_ptr& failure) {
    return mayHaveBeenDone(failure) ? l10n.writeMayHaveBeenDone() : errorMessage(l10n, failure);
}

QString sendFailureText(const AppLocalizations& l10n, const std::exception_ptr& failure) {
    return mayHaveBeenDone(failure) ? l10n.writeMayHaveBeenSent() : errorMessage(l10n, failure);
}

} // namespace vl
