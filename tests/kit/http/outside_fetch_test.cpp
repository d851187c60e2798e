#include "kit/http/outside_fetch.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QObject>

#include <gtest/gtest.h>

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

} // namespace
} // namespace vl::kit::http
