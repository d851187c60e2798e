/*
 * Checks how interceptors shape a request, from the hooks before sending to those that see the
 * answer or the error. Small interceptors are added to a client, a request is sent, and the test
 * compares their log with what the server recorded, which tells a hook that acted locally from one
 * that caused traffic. Hooks run in the order the interceptors were added, in each direction, and
 * an error hook may send a request of its own, which passes through the chain again. The last test
 * destroys the client in the middle of such a wait.
 */
#include "http_test_support.h"

#include <QCoroTimer>
#include <QTest>
#include <QTimer>

#include <boost/json/parse.hpp>

namespace vl::kit::http::testing {
namespace {

using vl::test::Answer;

// Records the order hooks run in and suspends once in each, as real hooks (token reads,
// cookie store) do.
class Recorder : public Interceptor {
public:
    // The mask goes to the base class and decides which hooks are called. The log is kept by
    // reference, so it must outlive every request that passes through.
    Recorder(QString name, QStringList& log, unsigned hooks = allHooks)
        : Interceptor(hooks), name_(std::move(name)), log_(log) {}

    QCoro::Task<RequestStep> onRequest(RequestOptions o, HttpClient&) override {
        co_await QCoro::sleepFor(1ms);
        log_ << name_ + ":request";
        // Appends to what earlier links wrote, starting from an empty value, so with links a and b
        // the server receives "ab". That proves each link gets the request as the one before left
        // it.
        o.headers.set("X-Chain", o.headers.value("X-Chain").value_or("") + name_.toUtf8());
        co_return RequestStep::next(std::move(o));
    }
    QCoro::Task<ResponseStep> onResponse(Response r, HttpClient&) override {
        co_await QCoro::sleepFor(1ms);
        log_ << name_ + ":response";
        co_return ResponseStep::next(std::move(r));
    }
    QCoro::Task<ErrorStep> onError(HttpError e, HttpClient&) override {
        co_await QCoro::sleepFor(1ms);
        log_ << name_ + ":error";
        co_return ErrorStep::next(std::move(e));
    }

private:
    QString name_;
    QStringList& log_;
};

// On a 401, repeats the request once with a new token through the same client, as a token
// refresh does; the repeat is marked so it is never repeated again.
class RepeatOnce : public Interceptor {
public:
    // Raised before the repeat is awaited, so attempts that fail count too.
    int repeats = 0;

    QCoro::Task<ErrorStep> onError(HttpError e, HttpClient& client) override {
        // The mark is what ends the recursion: the repeat passes through this same hook, and
        // without the check a server that keeps answering 401 would be asked without end.
        if (e.statusCode() != 401 || e.request().extra.value("_retried").toBool()) {
            co_return ErrorStep::next(std::move(e));
        }
        // Works on a copy, because e may still be handed on below and must show the request as
        // first sent, without the mark or the new token.
        RequestOptions again = e.request().copy();
        again.extra.insert("_retried", true);
        again.headers.set("Authorization", "Bearer fresh");
        ++repeats;
        try {
            Response r = co_await client.request(std::move(again));
            // Turns the failure into a success: the first caller receives the repeat's answer.
            co_return ErrorStep::resolve(std::move(r));
        } catch (const HttpError&) {}
        // The caller sees the first error, not the repeat's.
        co_return ErrorStep::next(std::move(e));
    }
};

class ChainTest : public ServerTest {};

TEST_F(ChainTest, HooksRunInOrderOnSuccessAndFailure) {
    QStringList log;
    // Adding order sets the running order for answers and errors as well: b comes after a there
    // too, not in reverse.
    client->addInterceptor(std::make_shared<Recorder>("a", log));
    client->addInterceptor(std::make_shared<Recorder>("b", log));
    server.route("GET", "/ok", Answer::json(200, "{}"));
    server.route("GET", "/bad", Answer::json(500, "{}"));

    run(client->get("/ok"));
    EXPECT_EQ(log, (QStringList{"a:request", "b:request", "a:response", "b:response"}));
    EXPECT_EQ(server.requests().first().header("X-Chain"), "ab");

    log.clear();
    EXPECT_EQ(failureOf(client->get("/bad")).kind(), ErrorKind::badResponse);
    EXPECT_EQ(log, (QStringList{"a:request", "b:request", "a:error", "b:error"}));
}

// A hook the interceptor does not name is never called, even though it is overridden; the chain's other
// links still run in order.
TEST_F(ChainTest, OnlyTheHooksAnInterceptorNamesAreCalled) {
    server.route("GET", "/ok", Answer::json(200, "{}"));
    server.route("GET", "/bad", Answer::json(500, "{}"));
    struct Case {
        unsigned hooks;
        QStringList onSuccess;
        QStringList onFailure;
    };
    // Only a's hooks are limited. b listens to everything, so its lines must appear in each log
    // and show that skipping a link does not break the chain. The last row names no hook at all,
    // and a then leaves no trace.
    const Case cases[] = {
        {Interceptor::requestHook, {"a:request", "b:request", "b:response"}, {"a:request", "b:request", "b:error"}},
        {Interceptor::responseHook, {"b:request", "a:response", "b:response"}, {"b:request", "b:error"}},
        {Interceptor::requestHook | Interceptor::errorHook,
         {"a:request", "b:request", "b:response"},
         {"a:request", "b:request", "a:error", "b:error"}},
        {0, {"b:request", "b:response"}, {"b:request", "b:error"}},
    };
    for (const Case& c : cases) {
        // Interceptors add up on a client, so each case needs its own.
        HttpClient local(BaseOptions{.baseUrl = server.baseUrl()});
        QStringList log;
        local.addInterceptor(std::make_shared<Recorder>("a", log, c.hooks));
        local.addInterceptor(std::make_shared<Recorder>("b", log));
        run(local.get("/ok"));
        EXPECT_EQ(log, c.onSuccess) << c.hooks;
        log.clear();
        EXPECT_EQ(failureOf(local.get("/bad")).kind(), ErrorKind::badResponse);
        EXPECT_EQ(log, c.onFailure) << c.hooks;
    }
}

// Hooks read the address and change what it is built from; the request goes where the last one said,
// also when the client sent to the earlier address before.
TEST_F(ChainTest, AnAddressReadBeforeAHookChangesItIsBuiltAgain) {
    // Notes the address before and after its change, two entries per request.
    struct Redirect : Interceptor {
        explicit Redirect(QString base) : Interceptor(requestHook), base_(std::move(base)) {}
        QCoro::Task<RequestStep> onRequest(RequestOptions o, HttpClient&) override {
            // This read matters even apart from the log: it makes the request work out its address
            // before the parts change, so an address kept from here would be out of date.
            seen << o.uri().toString();
            if (o.path == "/old") {
                o.path = "/new";
                o.query = {{"v", "2"}};
            } else if (o.path == "/elsewhere") {
                // The base now has a path and the new path no leading slash; joining them must
                // give /api/x.
                o.baseUrl = base_ + "/api";
                o.path = "x";
            }
            seen << o.uri().toString();
            co_return RequestStep::next(std::move(o));
        }
        QString base_;
        QStringList seen;
    };
    server.route("GET", "/old", Answer::json(200, R"({"at":"old"})"));
    server.route("GET", "/new", Answer::json(200, R"({"at":"new"})"));
    server.route("GET", "/api/x", Answer::json(200, R"({"at":"x"})"));
    // The first call leaves the old address with the client.
    EXPECT_EQ(json(run(client->get("/old")).data), R"({"at":"old"})");

    auto hook = std::make_shared<Redirect>(server.baseUrl());
    client->addInterceptor(hook);
    // Asks for the address the client has already used once, so a prepared request for /old must
    // not be sent in place of /new.
    const Response moved = run(client->get("/old"));
    EXPECT_EQ(json(moved.data), R"({"at":"new"})");
    // The response refers to the request as the hook left it, not as the caller made it.
    EXPECT_EQ(moved.request.uri().toString(), server.baseUrl() + "/new?v=2");
    EXPECT_EQ(json(run(client->get("/elsewhere")).data), R"({"at":"x"})");
    EXPECT_EQ(hook->seen, (QStringList{server.baseUrl() + "/old", server.baseUrl() + "/new?v=2",
                                       server.baseUrl() + "/elsewhere", server.baseUrl() + "/api/x"}));
    // Three in all: /old from before the hook was added, then /new and /api/x. Neither hooked
    // request went to its first address.
    ASSERT_EQ(server.requests().size(), 3);
    EXPECT_EQ(server.requests().at(1).target, "/new?v=2");
    EXPECT_EQ(server.requests().at(2).target, "/api/x");
}

TEST_F(ChainTest, RequestHookCanResolveOrRejectWithoutSending) {
    struct Shortcut : Interceptor {
        QCoro::Task<RequestStep> onRequest(RequestOptions o, HttpClient&) override {
            // Resolving ends the call with a response made here, and rejecting ends it with an
            // error; both skip the network.
            if (o.path == "/cached") {
                Response r;
                r.statusCode = 200;
                r.data = boost::json::parse(R"({"cached":true})");
                r.request = o;
                co_return RequestStep::resolve(std::move(r));
            }
            if (o.path == "/forbidden") {
                // The message is the test's way to tell this error from one made by the client.
                co_return RequestStep::reject(HttpError(ErrorKind::unknown, o, std::nullopt, "refused locally"));
            }
            co_return RequestStep::next(std::move(o));
        }
    };
    client->addInterceptor(std::make_shared<Shortcut>());
    EXPECT_EQ(json(run(client->get("/cached")).data), R"({"cached":true})");
    EXPECT_EQ(failureOf(client->get("/forbidden")).message(), "refused locally");
    // Neither call may leave a trace at the server.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(ChainTest, ResponseHookCanRejectAndThrownErrorsCountAsRejections) {
    struct Strict : Interceptor {
        QCoro::Task<ResponseStep> onResponse(Response r, HttpClient&) override {
            if (!r.data.is_object()) {
                // Thrown instead of returned as a step, to show that both ways of failing lead to
                // the error hooks.
                throw HttpError(ErrorKind::badResponse, r.request, r, "not an object");
            }
            co_return ResponseStep::next(std::move(r));
        }
    };
    QStringList log;
    client->addInterceptor(std::make_shared<Strict>());
    client->addInterceptor(std::make_shared<Recorder>("after", log));
    server.route("GET", "/list", Answer::json(200, "[1]"));
    const HttpError e = failureOf(client->get("/list"));
    EXPECT_EQ(e.message(), "not an object");
    // The later link sees the error hook instead of its response hook, although the server
    // answered with 200.
    EXPECT_EQ(log, (QStringList{"after:request", "after:error"}));
}

TEST_F(ChainTest, ResendRunsTheWholeChainAgainOnceAndCompletesTheFirstCall) {
    QStringList log;
    auto repeat = std::make_shared<RepeatOnce>();
    client->addInterceptor(std::make_shared<Recorder>("a", log));
    // Added after the recorder, so a sees the 401 before the repeat starts.
    client->addInterceptor(repeat);
    // The answers are given out in turn: 401 to the first request, 200 to the repeat.
    server.route("GET", "/me",
                 QList<Answer>{Answer::json(401, R"({"message":"expired"})"), Answer::json(200, R"({"id":7})")});

    RequestOptions o;
    o.path = "/me";
    o.headers.set("Authorization", "Bearer stale");
    // The first pass logs a:request and a:error. The repeat then logs a:request and a:response
    // inside the waiting error hook. Resolving the first call adds no further line, so a sees the
    // good answer once.
    const Response r = run(client->request(o));

    EXPECT_EQ(json(r.data), R"({"id":7})");
    EXPECT_EQ(repeat->repeats, 1);
    // The answer belongs to the repeat, and so does the request it carries.
    EXPECT_TRUE(r.request.extra.value("_retried").toBool());
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer stale");
    EXPECT_EQ(server.requests().at(1).header("Authorization"), "Bearer fresh");
    // The repeat went through the request and response hooks again.
    EXPECT_EQ(log, (QStringList{"a:request", "a:error", "a:request", "a:response"}));
}

TEST_F(ChainTest, FailedResendGivesTheFirstErrorAndIsNotRepeatedAgain) {
    auto repeat = std::make_shared<RepeatOnce>();
    client->addInterceptor(repeat);
    // The numbers in the bodies tell the two failures apart, as their status is the same.
    server.route("GET", "/me", QList<Answer>{Answer::json(401, R"({"n":1})"), Answer::json(401, R"({"n":2})")});

    // The repeat's 401 reaches the hook with the mark set and is passed on, which makes the inner
    // call throw. The hook drops that error and passes on its own, so n is 1.
    const HttpError e = failureOf(client->get("/me"));
    EXPECT_EQ(e.kind(), ErrorKind::badResponse);
    EXPECT_EQ(json(e.response()->data), R"({"n":1})");
    // Shows that marking the copy left the first request alone.
    EXPECT_FALSE(e.request().extra.contains("_retried"));
    EXPECT_EQ(repeat->repeats, 1);
    EXPECT_EQ(server.requests().size(), 2);
}

TEST_F(ChainTest, ConcurrentRequestsEachCompleteWithTheirOwnAnswer) {
    client->addInterceptor(std::make_shared<RepeatOnce>());
    // Each path has its own pair of answers and its own number, so a mix-up between calls shows in
    // the body.
    for (int i = 0; i < 3; ++i) {
        server.route(
            "GET", "/r" + QByteArray::number(i),
            QList<Answer>{Answer::json(401, "{}"), Answer::json(200, "{\"i\":" + QByteArray::number(i) + "}")});
    }
    std::vector<QCoro::Task<Response>> tasks;
    // QCoro tasks start when they are created, so all three requests are under way before the
    // first is waited for.
    for (int i = 0; i < 3; ++i) {
        tasks.push_back(client->get(QStringLiteral("/r%1").arg(i)));
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(json(run(std::move(tasks[i])).data), "{\"i\":" + std::to_string(i) + "}");
    }
    // Three calls, each sent twice.
    EXPECT_EQ(server.requests().size(), 6);
}

// An error hook that waits (a token refresh) and then repeats the request through the client it was
// handed, which its owner destroyed meanwhile (a sign-out): the repeat must find the client gone.
TEST_F(ChainTest, RepeatThroughAClientDestroyedWhileTheErrorHookWaits) {
    // Shared by the test, the hook and the call. It is held by shared_ptr, so it stays valid after
    // the client is gone.
    struct Gate {
        bool waiting = false;
        bool open = false;
        std::optional<ErrorKind> repeatKind;
        std::optional<ErrorKind> callKind;
        bool done = false;
    };
    class RepeatAfterGate : public Interceptor {
    public:
        explicit RepeatAfterGate(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
        QCoro::Task<ErrorStep> onError(HttpError e, HttpClient& client) override {
            // The interceptor belongs to the client and may go with it during the wait. A local
            // copy lives in the coroutine's own frame, so the loop does not read the member again
            // after resuming.
            const std::shared_ptr<Gate> gate = gate_;
            gate->waiting = true;
            while (!gate->open) {
                co_await QCoro::sleepFor(2ms);
            }
            RequestOptions again = e.request().copy();
            again.extra.insert("_retried", true);
            try {
                Response r = co_await client.request(std::move(again));
                co_return ErrorStep::resolve(std::move(r));
            } catch (const HttpError& repeatError) {
                // Recorded apart from the call's result, as the caller never sees the repeat's
                // error.
                gate->repeatKind = repeatError.kind();
            }
            co_return ErrorStep::next(std::move(e));
        }

    private:
        std::shared_ptr<Gate> gate_;
    };

    server.route("GET", "/me", Answer::json(401, "{}"));
    auto gate = std::make_shared<Gate>();
    auto local = std::make_unique<HttpClient>(BaseOptions{.baseUrl = server.baseUrl()});
    local->addInterceptor(std::make_shared<RepeatAfterGate>(gate));
    QObject context;
    // Takes everything as parameters, which are kept in the coroutine's frame. Captures would live
    // in the lambda object, and a suspended coroutine does not keep that alive.
    auto call = [](HttpClient& c, std::shared_ptr<Gate> g) -> QCoro::Task<void> {
        try {
            auto request = c.get(QStringLiteral("/me"));
            co_await std::move(request);
        } catch (const HttpError& e) {
            g->callKind = e.kind();
        }
        g->done = true;
    };
    // Starts the call without blocking. run would wait for the end of the request and leave no
    // moment to destroy the client in between.
    QCoro::connect(call(*local, gate), &context, [] {});
    // Spins the event loop until the hook is waiting. Only then does destroying the client hit the
    // case under test, and the gate must open after that, not before.
    QTRY_VERIFY_WITH_TIMEOUT(gate->waiting, 2000);
    local.reset();
    gate->open = true;
    QTRY_VERIFY_WITH_TIMEOUT(gate->done, 2000);
    // The repeat settles as cancelled instead of being sent or left hanging.
    EXPECT_EQ(gate->repeatKind, ErrorKind::cancel);
    // The hook passed the first failure on.
    EXPECT_EQ(gate->callKind, ErrorKind::badResponse);
    // Only the first request reached the server.
    EXPECT_EQ(server.requests().size(), 1);
}

} // namespace
} // namespace vl::kit::http::testing
