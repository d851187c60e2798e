#include "kit/http/outside_fetch.h"
#include "tests/support/http/test_http_server.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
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
        bool refusedAtTheHop; // the fetcher cancels it (the manager itself refuses to go to ftp)
    } cases[] = {
        {"/elsewhere", true, false}, {"/to-ftp", false, false}, {"/to-https", false, true}, {"/loop", false, false}};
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
            EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError);
        }
    }
    EXPECT_EQ(storage.requests().size(), 1);
    // The request's cap of three hops stops the chase, not the manager's default of fifty.
    EXPECT_LT(std::count_if(signer.requests().begin(), signer.requests().end(),
                            [](const test::RecordedRequest& r) { return r.path == "/loop"; }),
              8);
}

} // namespace
} // namespace vl::kit::http
