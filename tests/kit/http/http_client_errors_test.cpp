#include "endless_answer.h"
#include "http_test_support.h"
#include "tests/support/await.h"

#include <QElapsedTimer>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include <boost/json/parse.hpp>

namespace vl::kit::http::testing {
namespace {

using vl::test::Answer;

class ErrorsTest : public ServerTest {};

TEST_F(ErrorsTest, RefusedPortIsAConnectionError) {
    const vl::test::RefusingPort closed;
    HttpClient c(BaseOptions{.baseUrl = closed.baseUrl(), .connectTimeout = 2s});
    const HttpError e = failureOf(c.get("/x"));
    EXPECT_EQ(e.kind(), ErrorKind::connectionError);
    EXPECT_FALSE(e.response().has_value());
}

TEST_F(ErrorsTest, ServerClosingWithoutAnswerIsAConnectionError) {
    server.route("GET", "/close", Answer{.closeWithoutAnswer = true});
    EXPECT_EQ(failureOf(client->get("/close")).kind(), ErrorKind::connectionError);
}

// A server that carries a request out and then closes the connection without a word: Qt would send the
// request again on a fresh connection. A write must reach the server once, and its failure say it may have
// been carried out; a read may be sent again and says nothing of the kind.
TEST_F(ErrorsTest, WriteCutOffAfterSendingReachesTheServerOnce) {
    struct Case {
        const char* method;
        RequestBody body;
        bool write;
    };
    FormData form;
    form.addField(QStringLiteral("note"), QStringLiteral("one"));
    form.addFile(QStringLiteral("file"), MultipartFile::fromBytes("bytes", QStringLiteral("a.bin")));
    const Case cases[] = {
        {"POST", RequestBody::json(boost::json::object{{"row", 6}}), true},
        {"POST", RequestBody(), true},
        {"POST", RequestBody::multipart(form), true},
        {"PUT", RequestBody::json(boost::json::object{{"name", "Ann"}}), true},
        {"PATCH", RequestBody::bytes("x"), true},
        {"DELETE", RequestBody(), true},
        {"GET", RequestBody(), false},
    };
    for (const Case& c : cases) {
        vl::test::TestHttpServer cut;
        ASSERT_TRUE(cut.listen());
        cut.route(c.method, "/cut", Answer{.closeWithoutAnswer = true});
        HttpClient local(BaseOptions{.baseUrl = cut.baseUrl(), .connectTimeout = 5s, .receiveTimeout = 5s});
        RequestOptions options;
        options.method = c.method;
        options.path = QStringLiteral("/cut");
        options.body = c.body;
        const HttpError e = failureOf(local.request(options));
        QTest::qWait(50); // a copy sent after the failure would arrive meanwhile
        EXPECT_EQ(e.kind(), ErrorKind::connectionError) << c.method;
        EXPECT_EQ(e.closedAfterSending(), c.write) << c.method;
        EXPECT_EQ(mayHaveBeenCarriedOut(std::make_exception_ptr(e)), c.write) << c.method;
        if (c.write) {
            EXPECT_EQ(cut.requests().size(), 1) << c.method;
        }
    }
}

// Services close a kept-alive connection after a few idle seconds. A write sent about then must not meet
// that close: none may fail, and each must be stored once. The silent case is the one where the server drops
// the request it finds on a connection it has given up on (the close and the request crossed).
TEST_F(ErrorsTest, WritesPacedAroundTheIdleCloseAreEachStoredOnce) {
    constexpr auto idle = 100ms;
    constexpr int perMethod = 20;
    const QByteArray methods[] = {"POST", "PUT", "PATCH", "DELETE"};
    for (const bool announce : {false, true}) {
        SCOPED_TRACE(announce ? "the server closes idle connections" : "the server drops requests on them");
        vl::test::TestHttpServer idling;
        ASSERT_TRUE(idling.listen());
        idling.closeIdleAfter(idle, announce);
        for (const QByteArray& method : methods)
            idling.route(method, "/rows", Answer::json(200, R"({"ok":true})"));
        idling.route("GET", "/rows", Answer::json(200, R"({"rows":[]})"));
        HttpClient local(BaseOptions{.baseUrl = idling.baseUrl(), .connectTimeout = 10s, .receiveTimeout = 10s});

        QStringList failures;
        for (int i = 0; i < perMethod * 4; ++i) {
            const QByteArray& method = methods[i % 4];
            RequestOptions write;
            write.method = method;
            write.path = QStringLiteral("/rows");
            write.query = {{QStringLiteral("n"), QString::number(i)}};
            if (method != "DELETE")
                write.body = RequestBody::json(boost::json::object{{"n", i}});
            Settled s = QCoro::waitFor(settle(local.request(write)));
            if (s.error) {
                try {
                    std::rethrow_exception(s.error);
                } catch (const std::exception& e) {
                    failures << QStringLiteral("%1 %2: %3").arg(QString::fromLatin1(method)).arg(i).arg(e.what());
                }
            }
            // A read now and then leaves a kept-alive connection behind for the next write.
            if (i % 2 == 0)
                run(local.get(QStringLiteral("/rows")));
            // Paced around the idle close: 0.6, 0.8, 1.0, 1.2 and 1.4 times it.
            QTest::qWait(int(idle.count() * (6 + 2 * (i % 5)) / 10));
        }
        EXPECT_TRUE(failures.isEmpty()) << failures.join(QStringLiteral("\n")).toStdString();
        QMap<QByteArray, int> stored;
        for (const auto& r : idling.requests()) {
            if (r.method != "GET")
                ++stored[r.method + ' ' + r.query];
        }
        for (int i = 0; i < perMethod * 4; ++i) {
            const QByteArray key = methods[i % 4] + " n=" + QByteArray::number(i);
            EXPECT_EQ(stored.value(key), 1) << key.toStdString();
        }
        if (!announce) {
            EXPECT_GT(idling.droppedCount(), 0) << "the reads met the idle close, and went again";
        }
    }
}

// A service that keeps every connection open, whatever was asked: each write, and each hop of a
// redirected one, still goes on a connection of its own, never on one a read or another write used.
TEST_F(ErrorsTest, WritesAndTheirRedirectHopsEachOpenAConnection) {
    struct Case {
        const char* name;
        QByteArray method;
        int redirectStatus; // 0: answered at once
        int hops;           // requests each write makes
    };
    const Case cases[] = {
        {"posts in a row", "POST", 0, 1},
        {"puts in a row", "PUT", 0, 1},
        {"deletes in a row", "DELETE", 0, 1},
        {"posts redirected by 307", "POST", 307, 2},
        {"patches redirected by 308", "PATCH", 308, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vl::test::TestHttpServer keeping;
        ASSERT_TRUE(keeping.listen());
        keeping.ignoreConnectionClose(true);
        if (c.redirectStatus)
            keeping.route(c.method, "/rows", Answer{.status = c.redirectStatus, .headers = {{"Location", "/moved"}}});
        else
            keeping.route(c.method, "/rows", Answer::json(200, R"({"ok":true})"));
        keeping.route(c.method, "/moved", Answer::json(200, R"({"ok":true})"));
        keeping.route("GET", "/rows", Answer::json(200, R"({"rows":[]})"));
        HttpClient local(BaseOptions{.baseUrl = keeping.baseUrl(), .connectTimeout = 5s, .receiveTimeout = 5s});
        constexpr int writes = 5;
        run(local.get(QStringLiteral("/rows"))); // leaves a kept-alive connection behind
        for (int i = 0; i < writes; ++i) {
            RequestOptions write;
            write.method = c.method;
            write.path = QStringLiteral("/rows");
            if (c.method != "DELETE")
                write.body = RequestBody::json(boost::json::object{{"n", i}});
            run(local.request(write));
            run(local.get(QStringLiteral("/rows")));
        }
        QMap<int, QStringList> byConnection;
        for (const auto& r : keeping.requests())
            byConnection[r.connection] << QString::fromLatin1(r.method + ' ' + r.path);
        int writeHops = 0;
        for (const auto& [connection, requests] : byConnection.asKeyValueRange()) {
            const qsizetype here = std::count_if(requests.begin(), requests.end(),
                                                 [](const QString& r) { return !r.startsWith(QLatin1String("GET")); });
            writeHops += int(here);
            if (here > 0) {
                EXPECT_EQ(requests.size(), 1)
                    << "connection " << connection << ": " << requests.join(QStringLiteral(", ")).toStdString();
            }
        }
        EXPECT_EQ(writeHops, writes * c.hops);
    }
}

// Sent once does not change what a write carries, nor its answer.
TEST_F(ErrorsTest, WritesSentOnceKeepTheirBodiesAndAnswers) {
    server.route("POST", "/echo", [](const vl::test::RecordedRequest& r) { return Answer::json(200, r.body); });
    server.route("DELETE", "/echo", Answer::json(200, R"({"ok":true})"));
    const Response posted =
        run(client->post(QStringLiteral("/echo"), RequestBody::json(boost::json::object{{"a", 1}})));
    EXPECT_EQ(posted.rawBody, QByteArray(R"({"a":1})"));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].header("Content-Length"), QByteArray("7"));
    EXPECT_EQ(run(client->deleteResource(QStringLiteral("/echo"))).statusCode, 200);
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[1].body, QByteArray());
}

TEST_F(ErrorsTest, SilentServerIsAReceiveTimeout) {
    server.route("GET", "/hang", Answer{.hang = true});
    client->options().connectTimeout = 2s;
    client->options().receiveTimeout = 200ms;
    const HttpError e = failureOf(client->get("/hang"));
    EXPECT_EQ(e.kind(), ErrorKind::receiveTimeout);
    EXPECT_EQ(server.requests().size(), 1);
}

// The time-out's abort resumes the caller inside the reply's own signal; a caller that then ends and
// destroys its client must not take the reply down under its feet.
TEST_F(ErrorsTest, ClientDestroyedByTheCallerItsTimeOutResumed) {
    server.route("GET", "/hang", Answer{.hang = true});
    const QString base = server.baseUrl();
    auto once = [base]() -> QCoro::Task<bool> {
        HttpClient local(BaseOptions{.baseUrl = base, .receiveTimeout = std::chrono::milliseconds(30)});
        try {
            co_await local.get(QStringLiteral("/hang"));
        } catch (const HttpError& e) {
            co_return e.kind() == ErrorKind::receiveTimeout;
        }
        co_return false;
    };
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(vl::test::await(once())) << i;
}

// An answer resumes the caller inside the reply's own "finished". Whatever the caller does there (here: end and
// destroy its client, or send the next request on it and wait in a nested loop) must leave the reply whole
// until it has finished emitting: the sanitizer build fails on a freed reply.
TEST_F(ErrorsTest, CallersMayEndTheirClientInsideTheAnswer) {
    server.route("GET", "/ok", Answer::json(200, R"({"data":1})"));
    server.route("GET", "/missing", Answer::json(404, R"({"error":"no"})"));
    server.route("GET", "/moved", Answer{.status = 302, .headers = {{"Location", "/ok"}}});
    const QString base = server.baseUrl();
    struct Case {
        const char* path;
        std::optional<ErrorKind> failure;
    };
    const Case cases[] = {{"/ok", std::nullopt}, {"/missing", ErrorKind::badResponse}, {"/moved", std::nullopt}};
    for (const Case& c : cases) {
        auto once = [base, path = QString::fromLatin1(c.path)]() -> QCoro::Task<std::optional<ErrorKind>> {
            HttpClient local(BaseOptions{.baseUrl = base, .receiveTimeout = std::chrono::seconds(5)});
            local.addInterceptor(std::make_shared<Interceptor>());
            try {
                co_await local.get(path);
            } catch (const HttpError& e) {
                co_return e.kind();
            }
            co_return std::nullopt;
        };
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(vl::test::await(once()), c.failure) << c.path << " " << i;
    }

    auto chained = [base]() -> QCoro::Task<int> {
        auto local = std::make_unique<HttpClient>(BaseOptions{.baseUrl = base});
        Response first = co_await local->get(QStringLiteral("/ok"));
        // Still inside the first reply's emission: a second request, a nested loop, then the client goes.
        QCoro::Task<Response> second = local->get(QStringLiteral("/moved"));
        Response next = co_await std::move(second);
        QTest::qWait(10);
        local.reset();
        co_return first.statusCode + next.statusCode;
    };
    EXPECT_EQ(vl::test::await(chained()), 400);
    QTest::qWait(20); // the replies' deferred deletes run
}

// A reply that resumed its request inside its own "finished" outlives that emission, then goes: at the next
// request sent from outside it, or with the client. Requests sent meanwhile (here: a continuation that
// waits for twenty more in nested loops) do not pile their replies up behind it.
TEST_F(ErrorsTest, FinishedRepliesGoOnceOutOfTheirEmission) {
    server.route("GET", "/ok", Answer::json(200, R"({"data":1})"));
    auto local = std::make_unique<HttpClient>(BaseOptions{.baseUrl = server.baseUrl()});
    QList<QPointer<QNetworkReply>> replies;
    QObject::connect(&local->networkAccessManager(), &QNetworkAccessManager::finished,
                     [&replies](QNetworkReply* reply) { replies.append(reply); });
    const auto live = [&replies] {
        return std::count_if(replies.begin(), replies.end(), [](const auto& r) { return !r.isNull(); });
    };

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(run(local->get(QStringLiteral("/ok"))).statusCode, 200);
    EXPECT_LE(live(), 1);

    auto nested = [&]() -> QCoro::Task<qsizetype> {
        QCoro::Task<Response> outer = local->get(QStringLiteral("/ok"));
        co_await std::move(outer);
        // Inside the outer reply's emission.
        qsizetype most = 0;
        for (int i = 0; i < 20; ++i) {
            EXPECT_EQ(run(local->get(QStringLiteral("/ok"))).statusCode, 200);
            most = std::max(most, live());
        }
        co_return most;
    };
    EXPECT_LE(vl::test::await(nested()), 3);

    local.reset();
    QTest::qWait(10); // a reply still emitting when its client went is deleted later
    EXPECT_EQ(live(), 0);
}

// The owner drops its client while requests wait for their answers (a sign-out, a test's end): each
// request ends as a cancel, and none touches the client or its replies again.
TEST_F(ErrorsTest, ClientDestroyedWhileRequestsWait) {
    server.route("GET", "/hang", Answer{.hang = true});
    struct Outcome {
        bool done = false;
        std::optional<ErrorKind> kind;
    };
    auto outcomes = std::make_shared<std::vector<Outcome>>(3);
    QObject context;
    auto local = std::make_unique<HttpClient>(BaseOptions{.baseUrl = server.baseUrl()});
    local->addInterceptor(std::make_shared<Interceptor>());
    for (int i = 0; i < 3; ++i) {
        auto watch = [](HttpClient& c, std::shared_ptr<std::vector<Outcome>> out, int at) -> QCoro::Task<void> {
            try {
                auto request = c.get(QStringLiteral("/hang"));
                co_await std::move(request);
            } catch (const HttpError& e) {
                (*out)[at].kind = e.kind();
            }
            (*out)[at].done = true;
        };
        QCoro::connect(watch(*local, outcomes, i), &context, [] {});
    }
    QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 3, 2000);
    local.reset();
    QTest::qWait(100);
    for (const Outcome& o : *outcomes) {
        EXPECT_TRUE(o.done);
        EXPECT_EQ(o.kind, ErrorKind::cancel);
    }
}

// A client kept in static storage is destroyed at exit, after the application: its waiting requests can no
// longer resume, and ending them must not reach for the application.
TEST_F(ErrorsTest, ClientOutlivingTheApplicationEndsQuietly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    server.route("GET", "/hang", Answer{.hang = true});
    EXPECT_EXIT(
        {
            auto local = std::make_unique<HttpClient>(BaseOptions{.baseUrl = server.baseUrl()});
            QObject context;
            auto wait = [](HttpClient& c) -> QCoro::Task<void> {
                auto request = c.get(QStringLiteral("/hang"));
                co_await std::move(request);
            };
            QCoro::connect(wait(*local), &context, [] {});
            if (!QTest::qWaitFor([&] { return server.requests().size() == 1; }, 5000))
                std::_Exit(3);
            qApp->~QCoreApplication();
            local.reset();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The same with a limit and a cancel token: the token fires after the client took its replies with it,
// before the requests resume, and must not reach the freed replies.
TEST_F(ErrorsTest, ClientDestroyedWhileRequestsWaitThenCancelled) {
    server.route("GET", "/hang", Answer{.hang = true});
    auto done = std::make_shared<std::vector<std::optional<ErrorKind>>>(2);
    QObject context;
    auto local = std::make_unique<HttpClient>(
        BaseOptions{.baseUrl = server.baseUrl(), .receiveTimeout = std::chrono::seconds(5)});
    CancelToken token;
    for (int i = 0; i < 2; ++i) {
        auto call = [](HttpClient& c, CancelToken t, std::shared_ptr<std::vector<std::optional<ErrorKind>>> out,
                       int at) -> QCoro::Task<void> {
            RequestOptions o;
            o.path = QStringLiteral("/hang");
            o.cancelToken = t;
            try {
                auto request = c.request(std::move(o));
                co_await std::move(request);
            } catch (const HttpError& e) {
                (*out)[at] = e.kind();
            }
        };
        QCoro::connect(call(*local, token, done, i), &context, [] {});
    }
    QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 2, 2000);
    local.reset();
    token.cancel();
    QTest::qWait(100);
    for (const auto& kind : *done)
        EXPECT_EQ(kind, ErrorKind::cancel);
}

TEST_F(ErrorsTest, PerRequestReceiveTimeoutOverridesTheBase) {
    server.route("GET", "/slow", Answer{.delay = 400ms});
    client->options().receiveTimeout = 150ms;
    RequestOptions o;
    o.path = "/slow";
    o.receiveTimeout = 5s;
    EXPECT_EQ(run(client->request(o)).statusCode, 200);
    EXPECT_EQ(failureOf(client->get("/slow")).kind(), ErrorKind::receiveTimeout);
}

// Requests waiting at once share one timer: each still ends at its own limit. The longer limit is set first,
// so the shorter one must bring the timer forward; an answer in between changes neither.
TEST_F(ErrorsTest, WaitingRequestsEachEndAtTheirOwnLimit) {
    server.route("GET", "/hang", Answer{.hang = true});
    server.route("GET", "/ok", Answer::json(200, "{}"));
    client->options().connectTimeout = 2s;
    struct Outcome {
        std::optional<ErrorKind> kind;
        qint64 afterMs = -1;
    };
    auto outcomes = std::make_shared<std::vector<Outcome>>(3);
    QObject context;
    QElapsedTimer clock;
    clock.start();
    const std::chrono::milliseconds limits[] = {900ms, 150ms, 5s};
    const char* paths[] = {"/hang", "/hang", "/ok"};
    for (int i = 0; i < 3; ++i) {
        auto call = [](HttpClient& c, RequestOptions o, std::shared_ptr<std::vector<Outcome>> out, int at,
                       QElapsedTimer* since) -> QCoro::Task<void> {
            try {
                auto request = c.request(std::move(o));
                co_await std::move(request);
            } catch (const HttpError& e) {
                (*out)[at].kind = e.kind();
            }
            (*out)[at].afterMs = since->elapsed();
        };
        RequestOptions o;
        o.path = QString::fromLatin1(paths[i]);
        o.receiveTimeout = limits[i];
        QCoro::connect(call(*client, std::move(o), outcomes, i, &clock), &context, [] {});
    }
    QTRY_VERIFY_WITH_TIMEOUT((*outcomes)[0].afterMs >= 0, 5000);
    const Outcome& longer = (*outcomes)[0];
    const Outcome& shorter = (*outcomes)[1];
    const Outcome& answered = (*outcomes)[2];
    EXPECT_EQ(longer.kind, ErrorKind::receiveTimeout);
    EXPECT_EQ(shorter.kind, ErrorKind::receiveTimeout);
    EXPECT_FALSE(answered.kind.has_value());
    EXPECT_GE(shorter.afterMs, 150);
    EXPECT_GE(longer.afterMs, 900);
    EXPECT_LT(shorter.afterMs, longer.afterMs) << "the shorter limit waited for the longer one";
}

// The receive limit is the longest silence between answer bytes: a body that keeps coming passes however
// long it takes in all, and a body that stops after the head fails. The body comes a byte at a time, each once
// the client has had the one before, for twice the limit: only a limit on the whole answer can end it.
TEST_F(ErrorsTest, ReceiveTimeoutMeasuresSilenceNotTheWholeAnswer) {
    constexpr std::chrono::milliseconds limit = 1s;
    // Enough one-byte pieces that a client taking each in turn is still reading when the trickle's time is up.
    QByteArray body;
    while (body.size() < 1024 * 1024)
        body += "0123456789abcdef";
    server.route("GET", "/trickle", Answer{.body = body, .bodyPieces = int(body.size()), .piecesOnCue = true});
    server.route("GET", "/head-only", Answer{.body = body, .bodyGap = 5s});
    client->options().connectTimeout = 2s;
    client->options().receiveTimeout = limit;
    QObject::connect(&server, &vl::test::TestHttpServer::requestReceived, &server,
                     [this, limit](const vl::test::RecordedRequest& request) {
                         if (request.path != "/trickle")
                             return;
                         for (QNetworkReply* reply : client->networkAccessManager().findChildren<QNetworkReply*>())
                             if (!reply->isFinished())
                                 server.trickleTo(reply, 2 * limit);
                     });
    RequestOptions trickle;
    trickle.path = "/trickle";
    trickle.responseType = ResponseType::bytes;
    QElapsedTimer clock;
    clock.start();
    const Response r = run(client->request(trickle));
    EXPECT_EQ(r.rawBody, body);
    EXPECT_GT(clock.elapsed(), 2 * limit.count()) << "the body ran out before the limit passed";
    const HttpError e = failureOf(client->get("/head-only"));
    EXPECT_EQ(e.kind(), ErrorKind::receiveTimeout);
}

TEST_F(ErrorsTest, StalledUploadIsASendTimeout) {
    server.stallUpload("PUT", "/upload");
    client->options().connectTimeout = 2s;
    client->options().sendTimeout = 300ms;
    client->options().receiveTimeout = 10s;
    RequestOptions o;
    o.method = "PUT";
    o.path = "/upload";
    o.body = RequestBody::bytes(QByteArray(64 * 1024 * 1024, 'x'));
    const HttpError e = failureOf(client->request(o));
    EXPECT_EQ(e.kind(), ErrorKind::sendTimeout);
}

// Answers every request with a chunked body of `total` bytes and no stated length, and never ends it.
class EndlessChunkedServer : public QTcpServer {
public:
    explicit EndlessChunkedServer(qsizetype total) : total_(total) {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    QByteArray out =
                        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                        "Transfer-Encoding: chunked\r\n\r\n";
                    constexpr qsizetype piece = 4096;
                    for (qsizetype sent = 0; sent < total_; sent += piece)
                        out += QByteArray::number(piece, 16) + "\r\n" + QByteArray(piece, 'x') + "\r\n";
                    socket->write(out);
                });
            }
        });
    }

private:
    qsizetype total_;
};

// A hostile service must not make the client hold what it sends: a stated length over the limit is refused at
// once, and a body without one is stopped once it passes the limit, both while the service is still sending.
TEST_F(ErrorsTest, AnswersOverTheSizeLimitAreRefused) {
    constexpr qint64 limit = 64 * 1024;
    EndlessChunkedServer endless(4 * limit);
    ASSERT_TRUE(endless.listen(QHostAddress::LocalHost, 0));
    const QString endlessBase = QStringLiteral("http://127.0.0.1:%1").arg(endless.serverPort());
    server.route("GET", "/huge", Answer{.headers = {{"Content-Length", "2147483648"}}, .body = "{}"});
    server.route("GET", "/full", Answer{.body = QByteArray(limit, 'x')});
    // A few hundred bytes on the wire that inflate to four times the limit (qCompress: a zlib stream after its
    // four bytes of length), well below what Qt itself takes for an inflation bomb.
    server.route(
        "GET", "/inflates",
        Answer{.headers = {{"Content-Encoding", "deflate"}}, .body = qCompress(QByteArray(4 * limit, 'x')).mid(4)});
    struct Case {
        const char* what;
        QString base;
        QByteArray method;
        const char* path;
        qint64 maxAnswerBytes;
        bool refused;
    };
    const Case cases[] = {
        {"2 GiB stated, the default limit", server.baseUrl(), "GET", "/huge", defaultMaxAnswerBytes, true},
        {"endless body without a stated length", endlessBase, "GET", "/stream", limit, true},
        {"a body of exactly the limit", server.baseUrl(), "GET", "/full", limit, false},
        {"a short body that inflates past the limit", server.baseUrl(), "GET", "/inflates", limit, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpClient local(BaseOptions{.baseUrl = c.base,
                                     .connectTimeout = 5s,
                                     .receiveTimeout = 10s,
                                     .responseType = ResponseType::bytes,
                                     .maxAnswerBytes = c.maxAnswerBytes});
        RequestOptions o;
        o.method = c.method;
        o.path = QString::fromLatin1(c.path);
        if (!c.refused) {
            EXPECT_EQ(run(local.request(o)).statusCode, 200);
            continue;
        }
        const HttpError e = failureOf(local.request(o));
        EXPECT_EQ(e.kind(), ErrorKind::unknown);
        EXPECT_FALSE(e.response().has_value());
        EXPECT_EQ(e.message(), QStringLiteral("refused an answer larger than %1 bytes").arg(c.maxAnswerBytes));
    }
}

// An endless answer is refused once it passes the limit, and until then the process holds about the limit: Qt
// must not queue what the service sends, gigabytes of it, before the limit is looked at. A POST is sent apart
// from its request, so it is checked too.
TEST_F(ErrorsTest, EndlessAnswerIsRefusedHoldingAboutTheLimit) {
    constexpr qint64 limit = 16 * 1024 * 1024;
    EndlessAnswerServer endless;
    ASSERT_TRUE(endless.start());
    for (const QByteArray method : {"GET", "POST"}) {
        SCOPED_TRACE(method.constData());
        HttpClient local(BaseOptions{.baseUrl = endless.baseUrl(),
                                     .connectTimeout = 5s,
                                     .receiveTimeout = 10s,
                                     .responseType = ResponseType::bytes,
                                     .maxAnswerBytes = limit});
        RequestOptions o;
        o.method = method;
        o.path = QStringLiteral("/endless");
        if (method == "POST")
            o.body = RequestBody::json(boost::json::object{});
        const PeakMemory peak;
        const HttpError e = failureOf(local.request(o));
        EXPECT_EQ(e.kind(), ErrorKind::unknown);
        EXPECT_EQ(e.message(), QStringLiteral("refused an answer larger than %1 bytes").arg(limit));
        // The body up to the limit, Qt's window and the test's own server: well under twice the limit.
        if (const auto grown = peak.growth()) {
            EXPECT_LT(*grown, 2 * limit) << "the process grew by " << (*grown >> 20) << " MiB";
        }
    }
}

// A body that cannot be decoded is a failed transfer, never an answer, whatever the status: a stream that does
// not inflate, and an inflation bomb that Qt stops part way.
TEST_F(ErrorsTest, UndecodableBodiesAreTransferFailures) {
    // qCompress gives a zlib stream after its four bytes of length: the "deflate" coding.
    const QByteArray sound = qCompress(R"({"a":1})").mid(4);
    const QByteArray bomb = qCompress(QByteArray(64 * 1024 * 1024, '\0'), 9).mid(4);
    const QByteArray corrupt = QByteArray::fromHex("1f8b0800000000000003") + "not a deflate stream at all";
    struct Case {
        const char* what;
        int status;
        QByteArray encoding;
        QByteArray body;
        std::optional<ErrorKind> kind; // empty: an answer
    };
    const Case cases[] = {
        {"corrupt gzip, 200", 200, "gzip", corrupt, ErrorKind::unknown},
        {"corrupt gzip, 404", 404, "gzip", corrupt, ErrorKind::unknown},
        {"corrupt gzip, 429", 429, "gzip", corrupt, ErrorKind::unknown},
        {"inflation bomb, 200", 200, "deflate", bomb, ErrorKind::unknown},
        {"sound deflate, 200", 200, "deflate", sound, std::nullopt},
        {"sound deflate, 404", 404, "deflate", sound, ErrorKind::badResponse},
        // Qt gives a status it has no name for the code it gives a body it cannot decode.
        {"sound deflate, 429", 429, "deflate", sound, ErrorKind::badResponse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.route("GET", "/coded",
                     Answer{.status = c.status,
                            .headers = {{"Content-Type", "application/json"}, {"Content-Encoding", c.encoding}},
                            .body = c.body});
        if (!c.kind) {
            EXPECT_EQ(json(run(client->get("/coded")).data), R"({"a":1})");
            continue;
        }
        const HttpError e = failureOf(client->get("/coded"));
        EXPECT_EQ(e.kind(), *c.kind);
        if (*c.kind == ErrorKind::badResponse) {
            ASSERT_TRUE(e.response().has_value());
            EXPECT_EQ(json(e.response()->data), R"({"a":1})");
            continue;
        }
        EXPECT_FALSE(e.response().has_value());
        EXPECT_EQ(e.message().toStdString(),
                  "could not decode the answer (Content-Encoding: " + c.encoding.toStdString() + ")");
    }
}

TEST_F(ErrorsTest, NoTlsHandshakeIsAConnectionTimeout) {
    // A plain TCP server never answers the TLS hello: the connection never comes up.
    QTcpServer mute;
    ASSERT_TRUE(mute.listen(QHostAddress::LocalHost, 0));
    HttpClient c(BaseOptions{.baseUrl = QStringLiteral("https://127.0.0.1:%1").arg(mute.serverPort()),
                             .connectTimeout = 200ms,
                             .receiveTimeout = 10s});
    EXPECT_EQ(failureOf(c.get("/x")).kind(), ErrorKind::connectionTimeout);
}

TEST_F(ErrorsTest, SelfSignedCertificateIsABadCertificate) {
    const auto pair = vl::test::makeSelfSignedCertificate();
    if (!pair) {
        GTEST_SKIP() << "openssl is not available";
    }
    vl::test::TestHttpServer tls;
    tls.useTls(pair->first, pair->second);
    ASSERT_TRUE(tls.listen());
    tls.route("GET", "/x", Answer{});
    HttpClient c(BaseOptions{.baseUrl = tls.baseUrl(), .connectTimeout = 5s});
    const HttpError e = failureOf(c.get("/x"));
    EXPECT_EQ(e.kind(), ErrorKind::badCertificate);
    EXPECT_TRUE(tls.requests().isEmpty());
}

TEST_F(ErrorsTest, FailingStatusesAreBadResponsesWithTheirBody) {
    const std::vector<std::pair<int, QByteArray>> cases = {
        {400, R"({"message":"INVALID_TOKEN_PAYLOAD"})"},
        {401, R"({"message":"TOKEN_NOT_FOUND"})"},
        {404, R"({"error":"NOT_FOUND"})"},
        {500, "plain failure text"},
        {426, R"({"code":"APP_UPDATE_REQUIRED"})"},
    };
    for (const auto& [status, body] : cases) {
        server.route("GET", "/s" + QByteArray::number(status),
                     Answer{.status = status, .headers = {{"X-Trace", "t1"}}, .body = body});
        const HttpError e = failureOf(client->get(QStringLiteral("/s%1").arg(status)));
        EXPECT_EQ(e.kind(), ErrorKind::badResponse) << status;
        ASSERT_TRUE(e.response().has_value()) << status;
        EXPECT_EQ(e.response()->statusCode, status);
        EXPECT_EQ(e.response()->rawBody, body);
        EXPECT_EQ(e.response()->headers.value("x-trace"), "t1");
        EXPECT_EQ(e.request().path, QStringLiteral("/s%1").arg(status));
    }
    EXPECT_EQ(json(failureOf(client->get("/s500")).response()->data), R"("plain failure text")");
    EXPECT_EQ(json(failureOf(client->get("/s401")).response()->data), R"({"message":"TOKEN_NOT_FOUND"})");
}

TEST_F(ErrorsTest, AbortThroughTheTokenIsACancel) {
    server.route("GET", "/hang", Answer{.hang = true});
    CancelToken token;
    RequestOptions o;
    o.path = "/hang";
    o.cancelToken = token;
    QObject::connect(&server, &vl::test::TestHttpServer::requestReceived, &server,
                     [token]() mutable { token.cancel("left"); });
    const HttpError e = failureOf(client->request(o));
    EXPECT_EQ(e.kind(), ErrorKind::cancel);

    // A token cancelled before sending stops the request before it leaves.
    const HttpError early = failureOf(client->request(o));
    EXPECT_EQ(early.kind(), ErrorKind::cancel);
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(ErrorsTest, TextFormCarriesNoSecrets) {
    server.route("POST", "/api/auth/refresh", Answer::json(401, R"({"auth":{"accessToken":"answer-token-77"}})"));
    RequestOptions o;
    o.method = "POST";
    o.path = "/api/auth/refresh";
    o.query = {{"token", "query-token-55"}};
    o.headers.set("Authorization", "Bearer header-token-99");
    o.headers.set("Cookie", "refreshToken=cookie-token-11");
    o.body = RequestBody::json(boost::json::parse(R"({"password":"body-secret-33"})"));
    const HttpError e = failureOf(client->request(o));
    ASSERT_EQ(e.kind(), ErrorKind::badResponse);

    for (const QString& text : {e.toString(), QString::fromUtf8(e.what())}) {
        for (const char* secret : {"Authorization", "Cookie", "header-token-99", "cookie-token-11", "query-token-55",
                                   "body-secret-33", "answer-token-77", "Bearer"}) {
            EXPECT_FALSE(text.contains(QLatin1String(secret), Qt::CaseInsensitive))
                << secret << " in " << text.toStdString();
        }
        EXPECT_TRUE(text.contains("badResponse"));
        EXPECT_TRUE(text.contains("/api/auth/refresh"));
        EXPECT_TRUE(text.contains("401"));
    }
}

} // namespace
} // namespace vl::kit::http::testing
