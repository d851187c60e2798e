/*
 * Feeds a table of write failures to mayHaveBeenDone, settleWrite, rethrowUnlessSaved and
 * writeOutcomeOf and checks that the four agree. Each row pairs a failure with what a read-back
 * would find, and says whether that read may happen at all. The outcome that settleWrite gives is
 * then thrown and read back from the exception, so a caller further up learns the same thing.
 */
#include "app/api/write_outcome.h"
#include "kit/http/http_error.h"
#include "tests/support/await.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vl {
namespace {

using kit::http::ErrorKind;
using kit::http::HttpError;

// With status 0 the error carries no response, as when no answer came; any other value attaches
// one with that status. So (badResponse, false, 503) is an answered server fault, and
// (connectionError, true) a connection lost after the request had gone out.
std::exception_ptr httpFailure(ErrorKind kind, bool closedAfterSending = false, int status = 0) {
    std::optional<kit::http::Response> answer;
    if (status) {
        answer.emplace();
        answer->statusCode = status;
    }
    HttpError error(kind, {}, std::move(answer), QStringLiteral("test"));
    error.setClosedAfterSending(closedAfterSending);
    return std::make_exception_ptr(error);
}

// How a write's failure is settled: only one after which the service may have done it is read back, and the
// read-back decides; a read-back that fails too leaves it unknown.
TEST(WriteOutcome, FailuresAreSettledByWhatTheServiceMayHaveDone) {
    enum class Read { stored, missing, fails };
    struct Case {
        const char* name;
        std::exception_ptr failure;
        Read read;
        bool readBack; // whether the service is asked
        WriteOutcome outcome;
    };
    // The failed rows that must not be read back still say stored: a needless read would find the
    // write and turn the expected failed into saved.
    const Case cases[] = {
        {"answered", nullptr, Read::fails, false, WriteOutcome::saved},
        {"receive time-out, found", httpFailure(ErrorKind::receiveTimeout), Read::stored, true, WriteOutcome::saved},
        {"receive time-out, missing", httpFailure(ErrorKind::receiveTimeout), Read::missing, true,
         WriteOutcome::failed},
        {"receive time-out, unreadable", httpFailure(ErrorKind::receiveTimeout), Read::fails, true,
         WriteOutcome::unknown},
        {"closed after sending, found", httpFailure(ErrorKind::connectionError, true), Read::stored, true,
         WriteOutcome::saved},
        {"closed after sending, unreadable", httpFailure(ErrorKind::connectionError, true), Read::fails, true,
         WriteOutcome::unknown},
        {"refused connection", httpFailure(ErrorKind::connectionError), Read::stored, false, WriteOutcome::failed},
        {"connect time-out", httpFailure(ErrorKind::connectionTimeout), Read::stored, false, WriteOutcome::failed},
        {"stalled upload", httpFailure(ErrorKind::sendTimeout), Read::stored, false, WriteOutcome::failed},
        {"refusal", httpFailure(ErrorKind::badResponse, false, 400), Read::stored, false, WriteOutcome::failed},
        {"server fault", httpFailure(ErrorKind::badResponse, false, 503), Read::stored, false, WriteOutcome::failed},
        {"not http", std::make_exception_ptr(std::runtime_error("x")), Read::stored, false, WriteOutcome::failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mayHaveBeenDone(c.failure), c.readBack);
        int reads = 0;
        int toldInDoubt = 0;
        // A coroutine lambda keeps its captures in the closure, not in the coroutine frame, so the
        // closure has to live until the task ends. The named std::function here outlives the await
        // below.
        std::function<QCoro::Task<bool>()> readBack = [&reads, read = c.read]() -> QCoro::Task<bool> {
            ++reads;
            if (read == Read::fails)
                throw std::runtime_error("unreadable");
            co_return read == Read::stored;
        };
        auto settling = settleWrite(
            c.failure, QStringLiteral("test"), [&toldInDoubt] { ++toldInDoubt; }, readBack);
        const WriteOutcome outcome = test::await(std::move(settling));
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(reads, c.readBack ? 1 : 0);
        EXPECT_EQ(toldInDoubt, c.readBack ? 1 : 0);
        // What the caller then gets: the outcome back from what it throws.
        std::exception_ptr thrown;
        try {
            // A saved outcome throws nothing, so thrown stays null and writeOutcomeOf must read
            // null as saved.
            rethrowUnlessSaved(outcome, c.failure);
        } catch (...) {
            thrown = std::current_exception();
        }
        EXPECT_EQ(writeOutcomeOf(thrown), outcome);
    }
}

} // namespace
} // namespace vl
