#include "endless_answer.h"
#include "kit/http/outside_fetch.h"
#include "tests/support/http/test_http_server.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

namespace vl::kit::http {
namespace {

// Only http and https leave the client; the rest is refused before any request exists.
TEST(OutsideFetcher, FetchesHttpAndHttpsOnlyWithoutCookiesAndWithinTheOrigin) {
    QObject owner;
    OutsideFetcher fetcher(&owner);
    const struct {
        const char* address;
        bool fetched;
    } cases[] = {
        {"http://127.0.0.1:9/a.mp4", true}, {"HTTPS://127.0.0.1:9/a", true}, {"file:///etc/passwd", false},
        {"ftp://127.0.0.1/a", false},       {"data:text/plain,x", false},    {"javascript:alert(1)", false},
        {"relative/path", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        std::unique_ptr<QNetworkReply> reply(fetcher.get(QNetworkRequest(QUrl(QString::fromLatin1(c.address)))));
        EXPECT_EQ(reply != nullptr, c.fetched);
        if (reply) {
            EXPECT_EQ(reply->request().attribute(QNetworkRequest::RedirectPolicyAttribute).toInt(),
                      int(QNetworkRequest::SameOriginRedirectPolicy));
            reply->abort();
        }
    }
    const std::pair<OutsideFetcher::Redirects, QNetworkRequest::RedirectPolicy> policies[] = {
        {OutsideFetcher::Redirects::NoLessSafe, QNetworkRequest::NoLessSafeRedirectPolicy},
        {OutsideFetcher::Redirects::Manual, QNetworkRequest::ManualRedirectPolicy},
    };
    for (const auto& [asked, policy] : policies) {
        std::unique_ptr<QNetworkReply> reply(
            fetcher.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:9/"))), asked));
        EXPECT_EQ(reply->request().attribute(QNetworkRequest::RedirectPolicyAttribute).toInt(), int(policy));
        reply->abort();
    }

    const QUrl site(QStringLiteral("http://127.0.0.1:9/"));
    QNetworkCookieJar* jar = fetcher.manager().cookieJar();
    EXPECT_FALSE(jar->setCookiesFromUrl({QNetworkCookie("session", "x")}, site));
    EXPECT_TRUE(jar->cookiesForUrl(site).isEmpty());
    EXPECT_EQ(fetcher.manager().parent(), &owner);
}

// The cap holds whether the size is announced up front or only shows as the body streams in.
TEST(OutsideFetcher, AbortsABodyPastTheCap) {
    test::TestHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route("GET", "/small", test::Answer::text(200, QByteArray(1000, 'a')));
    server.route("GET", "/big", test::Answer::text(200, QByteArray(5000, 'a')));
    // Heads the scripted server cannot send: no length (the body runs until the connection closes), and a length
    // the body falls short of, which only the announced length can refuse.
    QTcpServer raw;
    ASSERT_TRUE(raw.listen(QHostAddress::LocalHost));
    QObject::connect(&raw, &QTcpServer::newConnection, &raw, [&raw] {
        QTcpSocket* socket = raw.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            const bool announced = socket->readAll().startsWith("GET /announced ");
            socket->write(announced ? "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + QByteArray(100, 'a')
                                    : "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + QByteArray(5000, 'a'));
            socket->disconnectFromHost();
        });
    });
    const QString rawUrl = QStringLiteral("http://127.0.0.1:%1").arg(raw.serverPort());
    const QString unsizedUrl = rawUrl + "/unsized";

    QObject owner;
    OutsideFetcher fetcher(&owner);
    const struct {
        QString address;
        qint64 maxBytes;
        bool whole;
    } cases[] = {
        {server.baseUrl() + "/small", 2000, true},
        {server.baseUrl() + "/small", 1000, true},
        {server.baseUrl() + "/big", 2000, false},
        {server.baseUrl() + "/big", 0, true},
        {unsizedUrl, 2000, false},
        {unsizedUrl, 0, true},
        {rawUrl + "/announced", 2000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address.toStdString() + " cap " + std::to_string(c.maxBytes));
        std::unique_ptr<QNetworkReply> reply(
            fetcher.get(QNetworkRequest(QUrl(c.address)), OutsideFetcher::Redirects::SameOrigin, c.maxBytes));
        ASSERT_NE(reply, nullptr);
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        ASSERT_TRUE(finished.wait(5000));
        if (c.whole) {
            EXPECT_EQ(reply->error(), QNetworkReply::NoError);
            EXPECT_FALSE(reply->readAll().isEmpty());
        } else {
            EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError);
        }
    }
}

// A capped body reaches its reader as it arrives, in order and whole, and a reader's own read buffer holds it
// back without losing any of it. The server sends each further piece only once the reader has had everything
// before it, so a reply that held the body back until its end would never be sent the rest.
TEST(OutsideFetcher, ACappedBodyStreamsToItsReader) {
    test::TestHttpServer server;
    ASSERT_TRUE(server.listen());
    QByteArray body;
    for (int i = 0; i < 4000; ++i)
        body += QByteArray::number(i) + ',';
    test::Answer cued = test::Answer::text(200, body);
    cued.piecesOnCue = true;
    cued.bodyPieces = 6;
    server.route("GET", "/cued", cued);

    QObject owner;
    OutsideFetcher fetcher(&owner);
    for (const qint64 readBuffer : {qint64(0), qint64(1000)}) {
        SCOPED_TRACE(readBuffer);
        std::unique_ptr<QNetworkReply> reply(fetcher.get(QNetworkRequest(QUrl(server.baseUrl() + "/cued")),
                                                         OutsideFetcher::Redirects::SameOrigin, body.size()));
        reply->setReadBufferSize(readBuffer);
        QByteArray got;
        int asked = 0;
        QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] {
            // A reader with a read buffer takes a little at a time.
            while (reply->bytesAvailable() > 0)
                got += readBuffer > 0 ? reply->read(300) : reply->readAll();
            if (!reply->isFinished() && got.size() == server.cuedBodySent() && server.sendNextPiece())
                ++asked;
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 10000))
            << "the reader had " << got.size() << " of the " << server.cuedBodySent() << " bytes sent";
        got += reply->readAll();
        EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
        EXPECT_EQ(got, body);
        EXPECT_EQ(asked, 5);
    }
}

// An endless body past the cap is stopped while the process holds about the cap, not what the server sent.
TEST(OutsideFetcher, EndlessBodyPastTheCapIsStoppedHoldingAboutTheCap) {
    constexpr qint64 cap = 16 * 1024 * 1024;
    testing::EndlessAnswerServer endless;
    ASSERT_TRUE(endless.start());
    QObject owner;
    OutsideFetcher fetcher(&owner);
    const testing::PeakMemory peak;
    std::unique_ptr<QNetworkReply> reply(
        fetcher.get(QNetworkRequest(QUrl(endless.baseUrl() + "/endless")), OutsideFetcher::Redirects::SameOrigin, cap));
    // Some 16 MiB cross loopback first: on two busy cores that alone took over 20 s. The limit only stops a hang.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 90000));
    EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError);
    if (const auto grown = peak.growth()) {
        EXPECT_LT(*grown, 2 * cap) << "the process grew by " << (*grown >> 20) << " MiB";
    }
}

test::Answer redirectTo(const QString& address) {
    test::Answer a = test::Answer::text(302, {});
    a.headers.append({"Location", address.toUtf8()});
    return a;
}

// A signed address may hand over to another host, never to another scheme, and the request's own cap on
// hops holds.
TEST(OutsideFetcher, SameSchemeRedirectsFollowOtherHostsButNoOtherSchemeAndKeepTheCap) {
    test::TestHttpServer signer, storage;
    ASSERT_TRUE(signer.listen());
    ASSERT_TRUE(storage.listen());
    storage.route("GET", "/blob", test::Answer::text(200, "bytes"));
    signer.route("GET", "/elsewhere", redirectTo(storage.baseUrl() + QStringLiteral("/blob")));
    signer.route("GET", "/to-ftp", redirectTo(QStringLiteral("ftp://127.0.0.1/blob")));
    signer.route("GET", "/to-https", redirectTo(QStringLiteral("https://127.0.0.1:9/blob")));
    signer.route("GET", "/loop", redirectTo(signer.baseUrl() + QStringLiteral("/loop")));

    QObject owner;
    OutsideFetcher fetcher(&owner);
    const struct {
        const char* path;
        bool arrives;
        bool refusedAtTheHop;
    } cases[] = {
        {"/elsewhere", true, false}, {"/to-ftp", false, true}, {"/to-https", false, true}, {"/loop", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        QNetworkRequest request(QUrl(signer.baseUrl() + QString::fromLatin1(c.path)));
        request.setMaximumRedirectsAllowed(3);
        std::unique_ptr<QNetworkReply> reply(fetcher.get(request, OutsideFetcher::Redirects::SameScheme));
        ASSERT_NE(reply, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 5000));
        if (c.arrives) {
            EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
        }
        EXPECT_EQ(reply->isOpen() && reply->readAll() == "bytes", c.arrives);
        if (c.refusedAtTheHop) {
            EXPECT_EQ(reply->error(), QNetworkReply::InsecureRedirectError);
        }
    }
    EXPECT_EQ(storage.requests().size(), 1);
    // The request's cap of three hops stops the chase, not the manager's default of fifty.
    EXPECT_LT(std::count_if(signer.requests().begin(), signer.requests().end(),
                            [](const test::RecordedRequest& r) { return r.path == "/loop"; }),
              8);
}

// A hop the policy refuses ends as a refused redirect, whatever scheme it names and whether or not the cap on
// hops was reached.
TEST(OutsideFetcher, RefusedHopsAreInsecureRedirects) {
    test::TestHttpServer first, other;
    ASSERT_TRUE(first.listen());
    ASSERT_TRUE(other.listen());
    first.route("GET", "/to-file", redirectTo(QStringLiteral("file:///etc/passwd")));
    first.route("GET", "/to-data", redirectTo(QStringLiteral("data:text/plain,x")));
    first.route("GET", "/to-script", redirectTo(QStringLiteral("javascript:alert(1)")));
    first.route("GET", "/to-other", redirectTo(other.baseUrl() + QStringLiteral("/x")));
    first.route("GET", "/to-http", redirectTo(QStringLiteral("http://127.0.0.1:9/x")));
    first.route("GET", "/hop", redirectTo(first.baseUrl() + QStringLiteral("/to-other")));

    QObject owner;
    OutsideFetcher fetcher(&owner);
    using R = OutsideFetcher::Redirects;
    const struct {
        const char* path;
        R policy;
        int maxRedirects;
    } cases[] = {
        {"/to-file", R::SameScheme, 3},  {"/to-file", R::NoLessSafe, 3},   {"/to-data", R::SameOrigin, 3},
        {"/to-data", R::SameScheme, 3},  {"/to-script", R::NoLessSafe, 3}, {"/to-file", R::SameScheme, 0},
        {"/to-other", R::SameOrigin, 0}, {"/hop", R::SameOrigin, 1},       {"/to-script", R::SameScheme, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " policy " + std::to_string(int(c.policy)) + " cap " +
                     std::to_string(c.maxRedirects));
        QNetworkRequest request(QUrl(first.baseUrl() + QString::fromLatin1(c.path)));
        request.setMaximumRedirectsAllowed(c.maxRedirects);
        std::unique_ptr<QNetworkReply> reply(fetcher.get(request, c.policy));
        ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 5000));
        EXPECT_EQ(reply->error(), QNetworkReply::InsecureRedirectError) << reply->errorString().toStdString();
    }
    EXPECT_TRUE(other.requests().isEmpty());
}

// A caller may let go of a failed reply in its errorOccurred handler, however the failure came about.
TEST(OutsideFetcher, CallersMayDeleteTheReplyWhenItFails) {
    test::TestHttpServer server;
    ASSERT_TRUE(server.listen());
    test::Answer hang;
    hang.hang = true;
    server.route("GET", "/hang", hang);
    server.route("GET", "/away", redirectTo(QStringLiteral("http://127.0.0.1:9/x")));
    server.route("GET", "/big", test::Answer::text(200, QByteArray(5000, 'a')));
    const vl::test::RefusingPort closed;
    const quint16 closedPort = closed.port();

    QObject owner;
    OutsideFetcher fetcher(&owner, std::chrono::milliseconds(300));
    const struct {
        const char* what;
        QString address;
        bool abortByCaller;
    } cases[] = {
        {"refused hop", server.baseUrl() + "/away", false},
        {"silence", server.baseUrl() + "/hang", false},
        {"over the cap", server.baseUrl() + "/big", false},
        {"refused connection", QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort), false},
        {"the caller's abort", server.baseUrl() + "/hang", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QPointer<QNetworkReply> reply(
            fetcher.get(QNetworkRequest(QUrl(c.address)), OutsideFetcher::Redirects::SameOrigin, 1000));
        ASSERT_TRUE(reply);
        bool failed = false;
        QObject::connect(reply.data(), &QNetworkReply::errorOccurred, reply.data(), [&failed, r = reply.data()] {
            failed = true;
            delete r;
        });
        if (c.abortByCaller)
            QTimer::singleShot(50, reply.data(), [r = reply.data()] { r->abort(); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return reply.isNull(); }, 5000));
        EXPECT_TRUE(failed);
        QTest::qWait(20);
    }
}

// Credentials belong to the first origin: whatever the policy, a hop elsewhere goes without them, and they do
// not come back when the chain returns.
TEST(OutsideFetcher, CredentialsStayWithTheFirstOrigin) {
    test::TestHttpServer first, other;
    ASSERT_TRUE(first.listen());
    ASSERT_TRUE(other.listen());
    first.route("GET", "/here", redirectTo(first.baseUrl() + QStringLiteral("/stay")));
    first.route("GET", "/stay", redirectTo(other.baseUrl() + QStringLiteral("/away")));
    other.route("GET", "/away", redirectTo(first.baseUrl() + QStringLiteral("/back")));
    first.route("GET", "/back", test::Answer::text(200, "bytes"));

    const QByteArray credentials[] = {"Authorization", "Proxy-Authorization", "Cookie"};
    const auto carried = [&](const test::RecordedRequest& r) {
        QList<QByteArray> names;
        for (const QByteArray& name : credentials)
            if (r.header(name))
                names << name;
        return names;
    };
    QObject owner;
    OutsideFetcher fetcher(&owner);
    const struct {
        OutsideFetcher::Redirects policy;
        QNetworkReply::NetworkError error;
        int status;
        QList<QByteArray> paths; // every request, in order, over both servers
    } cases[] = {
        {OutsideFetcher::Redirects::SameOrigin, QNetworkReply::InsecureRedirectError, 0, {"/here", "/stay"}},
        {OutsideFetcher::Redirects::Manual, QNetworkReply::NoError, 302, {"/here"}},
        {OutsideFetcher::Redirects::NoLessSafe, QNetworkReply::NoError, 200, {"/here", "/stay", "/away", "/back"}},
        {OutsideFetcher::Redirects::SameScheme, QNetworkReply::NoError, 200, {"/here", "/stay", "/away", "/back"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.policy));
        first.clear();
        other.clear();
        QNetworkRequest request(QUrl(first.baseUrl() + QStringLiteral("/here")));
        request.setRawHeader("Authorization", "Bearer secret");
        request.setRawHeader("Proxy-Authorization", "Basic c2VjcmV0");
        request.setRawHeader("Cookie", "session=secret");
        std::unique_ptr<QNetworkReply> reply(fetcher.get(request, c.policy));
        ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 5000));
        EXPECT_EQ(reply->error(), c.error) << reply->errorString().toStdString();
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), c.status);

        QList<QByteArray> paths;
        for (const auto& r : first.requests()) {
            paths << r.path;
            // Within the first origin they go along, until the chain has left it once.
            EXPECT_EQ(carried(r).size(), r.path == "/back" ? 0 : 3) << r.path.constData();
        }
        for (const auto& r : other.requests()) {
            paths << r.path;
            EXPECT_TRUE(carried(r).isEmpty()) << carried(r).join(", ").constData();
        }
        std::sort(paths.begin(), paths.end());
        QList<QByteArray> expected = c.paths;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(paths, expected);
    }
}

// A signed address hands over from host to host: each hop is asked for once, and the cap on hops is exact.
TEST(OutsideFetcher, RedirectChainsVisitEachHopOnceUpToTheCap) {
    test::TestHttpServer a, b;
    ASSERT_TRUE(a.listen());
    ASSERT_TRUE(b.listen());
    // Chain n: /n/0 on a, /n/1 on b, /n/2 on a... and /n/n answers; the loop sends /loop back to itself.
    for (int n = 1; n <= 4; ++n) {
        for (int i = 0; i <= n; ++i) {
            test::TestHttpServer& at = i % 2 == 0 ? a : b;
            test::TestHttpServer& next = i % 2 == 0 ? b : a;
            const QByteArray path = QStringLiteral("/%1/%2").arg(n).arg(i).toUtf8();
            at.route("GET", path,
                     i == n ? test::Answer::text(200, "bytes")
                            : redirectTo(next.baseUrl() + QStringLiteral("/%1/%2").arg(n).arg(i + 1)));
        }
    }
    a.route("GET", "/loop", redirectTo(b.baseUrl() + QStringLiteral("/loop")));
    b.route("GET", "/loop", redirectTo(a.baseUrl() + QStringLiteral("/loop")));

    QObject owner;
    OutsideFetcher fetcher(&owner);
    const struct {
        const char* start;
        int requests;
        bool arrives;
    } cases[] = {{"/1/0", 2, true}, {"/2/0", 3, true}, {"/3/0", 4, true}, {"/4/0", 4, false}, {"/loop", 4, false}};
    for (const auto policy : {OutsideFetcher::Redirects::SameScheme, OutsideFetcher::Redirects::NoLessSafe}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.start) + " policy " + std::to_string(int(policy)));
            a.clear();
            b.clear();
            QNetworkRequest request(QUrl(a.baseUrl() + QString::fromLatin1(c.start)));
            request.setMaximumRedirectsAllowed(3);
            std::unique_ptr<QNetworkReply> reply(fetcher.get(request, policy));
            ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 5000));
            // A few more turns: a hop sent twice would show here.
            QTest::qWait(100);
            EXPECT_EQ(a.requests().size() + b.requests().size(), c.requests);
            QSet<QByteArray> distinct;
            for (const auto* server : {&a, &b})
                for (const auto& r : server->requests())
                    distinct.insert(r.path);
            if (QByteArray(c.start) != "/loop") {
                EXPECT_EQ(distinct.size(), c.requests);
            }
            if (c.arrives) {
                EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
                EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
                EXPECT_EQ(reply->readAll(), "bytes");
            } else {
                EXPECT_EQ(reply->error(), QNetworkReply::TooManyRedirectsError);
            }
        }
    }
}

// A server that stops sending ends the transfer with a time-out, before the head, in the body and after a hop;
// one that keeps sending slowly is not cut. The slow body comes a byte at a time, each once the reader has had
// the one before, for twice the limit: only a limit on the whole transfer can end it.
TEST(OutsideFetcher, SilenceEndsTheTransferWithATimeOut) {
    constexpr std::chrono::milliseconds limit(1000);
    test::TestHttpServer server;
    ASSERT_TRUE(server.listen());
    test::Answer hang = test::Answer::text(200, "bytes");
    hang.hang = true;
    server.route("GET", "/hang", hang);
    server.route("GET", "/hop", redirectTo(server.baseUrl() + QStringLiteral("/hang")));
    // Enough one-byte pieces that a reader taking each in turn is still reading when the trickle's time is up.
    test::Answer slow = test::Answer::text(200, QByteArray(1024 * 1024, 'a'));
    slow.piecesOnCue = true;
    slow.bodyPieces = int(slow.body.size());
    server.route("GET", "/slow", slow);
    // Half the announced body, then nothing, with the connection kept open.
    QTcpServer raw;
    ASSERT_TRUE(raw.listen(QHostAddress::LocalHost));
    QObject::connect(&raw, &QTcpServer::newConnection, &raw, [&raw] {
        QTcpSocket* socket = raw.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            socket->readAll();
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + QByteArray(500, 'a'));
        });
    });

    QObject owner;
    OutsideFetcher fetcher(&owner, limit);
    const struct {
        QString address;
        OutsideFetcher::Redirects policy;
        QNetworkReply::NetworkError error;
    } cases[] = {
        {server.baseUrl() + "/hang", OutsideFetcher::Redirects::SameOrigin, QNetworkReply::TimeoutError},
        {server.baseUrl() + "/hop", OutsideFetcher::Redirects::NoLessSafe, QNetworkReply::TimeoutError},
        {QStringLiteral("http://127.0.0.1:%1/half").arg(raw.serverPort()), OutsideFetcher::Redirects::SameScheme,
         QNetworkReply::TimeoutError},
        {server.baseUrl() + "/slow", OutsideFetcher::Redirects::SameOrigin, QNetworkReply::NoError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        std::unique_ptr<QNetworkReply> reply(fetcher.get(QNetworkRequest(QUrl(c.address)), c.policy));
        QSignalSpy errors(reply.get(), &QNetworkReply::errorOccurred);
        const bool answered = c.error == QNetworkReply::NoError;
        if (answered)
            server.trickleTo(reply.get(), 2 * limit);
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 30000));
        EXPECT_EQ(reply->error(), c.error) << reply->errorString().toStdString();
        EXPECT_EQ(errors.size(), answered ? 0 : 1);
        if (answered) {
            EXPECT_EQ(reply->readAll().size(), slow.body.size());
            EXPECT_GT(clock.elapsed(), 2 * limit.count()) << "the body ran out before the limit passed";
        }
    }
}

} // namespace
} // namespace vl::kit::http
