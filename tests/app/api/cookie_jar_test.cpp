#include "tests/app/api/memory_cookie_storage.h"
#include <gtest/gtest.h>

#include "tests/support/await.h"
#include <QHash>
#include <boost/json.hpp>

#include "app/api/persistent_cookie_jar.h"

using namespace vl;

namespace {


struct Fixture {
    std::shared_ptr<test::MemoryCookieStorage> storage = std::make_shared<test::MemoryCookieStorage>();
    qint64 now = 1'700'000'000;
    PersistentCookieJar jar{storage, [this] { return now; }};

    void save(const char* url, QStringList headers) { vl::test::await(jar.saveFromResponse(QUrl(url), headers)); }
    QString header(const char* url) {
        return PersistentCookieJar::cookieHeader(vl::test::await(jar.loadForRequest(QUrl(url))));
    }
};

}  // namespace

TEST(CookieJar, MatchingRulesOnTheWire) {
    struct Case {
        const char* what;
        const char* setFrom;
        const char* setCookie;
        const char* requestUrl;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"default path is the request's directory", "http://api.test/api/auth/signin", "a=1",
         "http://api.test/api/auth/refresh", "a=1"},
        {"default path excludes other folders", "http://api.test/api/auth/signin", "a=1", "http://api.test/api/me",
         ""},
        {"explicit path", "http://api.test/x", "a=1; Path=/api", "http://api.test/api/pages", "a=1"},
        {"path must match on a segment boundary", "http://api.test/x", "a=1; Path=/api", "http://api.test/apix", ""},
        {"host cookie stays on its host", "http://api.test/", "a=1", "http://sub.api.test/", ""},
        {"domain cookie reaches subdomains", "http://api.test/", "a=1; Domain=api.test", "http://sub.api.test/",
         "a=1"},
        {"leading dot on the domain is ignored", "http://www.api.test/", "a=1; Domain=.api.test",
         "http://api.test/", "a=1"},
        {"foreign domain is refused", "http://api.test/", "a=1; Domain=evil.test", "http://evil.test/", ""},
        {"secure cookie not sent over http", "https://api.test/", "a=1; Secure", "http://api.test/", ""},
        {"secure cookie sent over https", "https://api.test/", "a=1; Secure", "https://api.test/", "a=1"},
        {"secure cookie from http is refused", "http://api.test/", "a=1; Secure", "https://api.test/", ""},
        {"expired Expires not stored", "http://api.test/", "a=1; Expires=Wed, 21 Oct 2015 07:28:00 GMT",
         "http://api.test/", ""},
        {"future Expires kept", "http://api.test/", "a=1; Expires=Wed, 21 Oct 2037 07:28:00 GMT",
         "http://api.test/", "a=1"},
        {"Max-Age wins over Expires", "http://api.test/", "a=1; Max-Age=60; Expires=Wed, 21 Oct 2015 07:28:00 GMT",
         "http://api.test/", "a=1"},
        {"no name is ignored", "http://api.test/", "=1", "http://api.test/", ""},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.save(c.setFrom, {c.setCookie});
        EXPECT_EQ(f.header(c.requestUrl), QString::fromUtf8(c.expected)) << c.what;
    }
}

TEST(CookieJar, LongerPathsFirstAndMaxAgeExpires) {
    Fixture f;
    f.save("http://api.test/", {"a=root; Path=/", "b=deep; Path=/api/auth; Max-Age=10"});
    EXPECT_EQ(f.header("http://api.test/api/auth/refresh"), "b=deep; a=root");
    f.now += 11;
    EXPECT_EQ(f.header("http://api.test/api/auth/refresh"), "a=root");
}

TEST(CookieJar, MaxAgeZeroDeletesTheStoredCookie) {
    Fixture f;
    f.save("http://api.test/api/auth/signin", {"refreshToken=r1; Path=/; HttpOnly"});
    EXPECT_TRUE(f.storage->entries.value("api.test").contains("refreshToken"));
    f.save("http://api.test/api/auth/logout", {"refreshToken=; Path=/; Max-Age=0"});
    EXPECT_EQ(f.header("http://api.test/api/auth/refresh"), "");
    EXPECT_FALSE(f.storage->entries.value("api.test").contains("refreshToken"));
}

TEST(CookieJar, StoredLayoutReadsBackInANewJar) {
    Fixture f;
    f.save("http://api.test/api/auth/signin",
           {"refreshToken=r1; Path=/; HttpOnly", "sid=s; Domain=api.test; Path=/", "old=x; Max-Age=0"});
    const auto index = boost::json::parse(f.storage->entries.value(".index").toStdString());
    EXPECT_EQ(index, boost::json::parse(R"(["api.test"])"));
    const auto host = boost::json::parse(f.storage->entries.value("api.test").toStdString());
    EXPECT_EQ(host.at("/").at("refreshToken").as_string(), "refreshToken=r1; Path=/; HttpOnly;_crt=1700000000");
    const auto domains = boost::json::parse(f.storage->entries.value(".domains").toStdString());
    EXPECT_EQ(domains.at("api.test").at("/").at("sid").as_string(), "sid=s; Domain=api.test; Path=/;_crt=1700000000");

    // Max-Age counts from the stored creation time, not from the restart.
    f.save("http://api.test/", {"short=1; Max-Age=100; Path=/"});
    Fixture restarted;
    restarted.storage = f.storage;
    PersistentCookieJar jar(f.storage, [&] { return f.now + 50; });
    auto cookies = vl::test::await(jar.loadForRequest(QUrl("http://sub.api.test/")));
    EXPECT_EQ(PersistentCookieJar::cookieHeader(cookies), "sid=s");
    cookies = vl::test::await(jar.loadForRequest(QUrl("http://api.test/api")));
    EXPECT_EQ(PersistentCookieJar::cookieHeader(cookies), "refreshToken=r1; short=1; sid=s");
    PersistentCookieJar later(f.storage, [&] { return f.now + 150; });
    cookies = vl::test::await(later.loadForRequest(QUrl("http://api.test/api")));
    EXPECT_EQ(PersistentCookieJar::cookieHeader(cookies), "refreshToken=r1; sid=s");
}

TEST(CookieJar, UndecodableEntriesAreDeleted) {
    Fixture seed;
    seed.save("http://api.test/", {"a=1; Path=/"});
    seed.storage->entries.insert("api.test", "{not json");
    seed.storage->entries.insert(".domains", "[1,2]");

    PersistentCookieJar jar(seed.storage, [&] { return seed.now; });
    // The one request that needed the broken host entry fails; later ones go out without it.
    EXPECT_THROW(vl::test::await(jar.loadForRequest(QUrl("http://api.test/"))), CookieLoadError);
    EXPECT_FALSE(seed.storage->entries.contains("api.test"));
    EXPECT_FALSE(seed.storage->entries.contains(".domains"));
    EXPECT_TRUE(vl::test::await(jar.loadForRequest(QUrl("http://api.test/"))).isEmpty());
}

TEST(CookieJar, RemoveCookiesForgetsOnlyThatName) {
    Fixture f;
    f.save("http://api.test/api/auth/signin", {"refreshToken=r1; Path=/", "keep=1; Path=/"});
    vl::test::await(f.jar.removeCookies(QUrl("http://api.test/api/auth/refresh"), "refreshToken"));
    EXPECT_EQ(f.header("http://api.test/"), "keep=1");
    EXPECT_FALSE(f.storage->entries.value("api.test").contains("refreshToken"));
}
