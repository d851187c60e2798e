/*
 * Lets plain synchronous tests drive a coroutine client. A request's task goes through settle,
 * which turns its outcome into a value, and then run or failureOf unwraps the side the test
 * expects. ServerTest supplies the listening server and a client pointed at it.
 */
#pragma once

#include "kit/http/http_client.h"
#include "tests/support/http/test_http_server.h"

#include <QCoroTask>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

namespace vl::kit::http::testing {

using namespace std::chrono_literals;

// Exactly one of the two is set: a response on success, an error on failure.
struct Settled {
    std::optional<Response> response;
    std::exception_ptr error;
};

// QCoro::waitFor never returns when the awaited task throws, so failures are caught first.
inline QCoro::Task<Settled> settle(QCoro::Task<Response> task) {
    try {
        Response r = co_await std::move(task);
        co_return Settled{std::move(r), nullptr};
    } catch (...) {
        co_return Settled{std::nullopt, std::current_exception()};
    }
}

// Blocks until the request settles and throws its error again in the test's own stack.
inline Response run(QCoro::Task<Response> task) {
    Settled s = QCoro::waitFor(settle(std::move(task)));
    if (s.error) {
        std::rethrow_exception(s.error);
    }
    return std::move(*s.response);
}

// The HttpError a request fails with; fails the test when it succeeds.
inline HttpError failureOf(QCoro::Task<Response> task) {
    Settled s = QCoro::waitFor(settle(std::move(task)));
    if (s.error) {
        try {
            std::rethrow_exception(s.error);
        } catch (const HttpError& e) {
            return e;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "expected an HttpError, got " << e.what();
        }
    } else {
        ADD_FAILURE() << "expected a failure, got status " << s.response->statusCode;
    }
    // Reached only after a recorded test failure; callers still need a value.
    return HttpError(ErrorKind::unknown, {}, std::nullopt, QStringLiteral("no failure"));
}

inline std::string json(const boost::json::value& v) { return boost::json::serialize(v); }

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        // Built after listen(), since its base address comes from the running server.
        client = std::make_unique<HttpClient>(BaseOptions{.baseUrl = server.baseUrl()});
    }

    vl::test::TestHttpServer server;
    std::unique_ptr<HttpClient> client;
};

} // namespace vl::kit::http::testing
