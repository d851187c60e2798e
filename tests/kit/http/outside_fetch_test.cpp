#include "kit/http/outside_fetch.h"
#include "tests/support/http/test_http_server.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QObject>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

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
    std::unique_ptr<QNetworkReply> anywhere(fetcher.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:9/"))),
                                                        OutsideFetcher::Redirects::NoLessSafe));
    EXPECT_EQ(anywhere->request().attribute(QNetworkRequest::RedirectPolicyAttribute).toInt(),
              int(QNetworkRequest::NoLessSafeRedirectPolicy));
    anywhere->abort();

    const QUrl site(QStringLiteral("http://127.0.0.1:9/"));
    QNetworkCookieJar* jar = fetcher.manager().cookieJar();
    EXPECT_FALSE(jar->setCookiesFromUrl({QNetworkCookie("session", "x")}, site));
    EXPECT_TRUE(jar->cookiesForUrl(site).isEmpty());
    EXPECT_EQ(fetcher.manager().parent(), &owner);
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
