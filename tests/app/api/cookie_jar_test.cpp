/*
 * Drives a persistent cookie jar against in-memory storage and a clock that the tests move by
 * hand. Set-Cookie texts go in through a save for one URL, and the Cookie header built for another
 * URL shows what was kept and in which order. A restart is played by building a second jar over
 * the same storage, and several tests also read or damage the stored JSON entries directly. The
 * date tests repeat their checks under several process time zones, since an expiry must not depend
 * on the local one.
 */
#include "tests/app/api/memory_cookie_storage.h"
#include <gtest/gtest.h>

#include "tests/support/await.h"
#include <QHash>
#include <boost/json.hpp>

#include "app/api/persistent_cookie_jar.h"

using namespace vl;

namespace {

// The member order matters: the jar is built last from the storage and from a clock that reads now
// through this. Changing now moves the jar's time at once. A copied Fixture would have a clock
// that still points at the first one, so a Fixture should stay where it was made.
struct Fixture {
    std::shared_ptr<test::MemoryCookieStorage> storage = std::make_shared<test::MemoryCookieStorage>();
    // Seconds since 1970, falling in November 2023. Expiry dates of 2015 and 2017 are therefore
    // past, while those of 2024 and 2037 lie ahead.
    qint64 now = 1'700'000'000;
    PersistentCookieJar jar{storage, [this] { return now; }};

    // The list holds the Set-Cookie values of one response, in order. Waiting for the save here
    // means the next step sees its effect.
    void save(const char* url, QStringList headers) { vl::test::await(jar.saveFromResponse(QUrl(url), headers)); }
    // Gives the Cookie header for a request to the URL; empty text means that no cookie matched.
    QString header(const char* url) {
        return PersistentCookieJar::cookieHeader(vl::test::await(jar.loadForRequest(QUrl(url))));
    }
};

} // namespace

// Each case sets one cookie from one URL and checks the header for another, so a refused cookie
// and an unmatched one both show as empty text.
TEST(CookieJar, MatchingRulesOnTheWire) {
    struct Case {
        const char* what;
        const char* setFrom;
        const char* setCookie;
        const char* requestUrl;
        const char* expected;
    };
    // A cookie set by /api/auth/signin without a Path gets /api/auth, so it goes to
    // /api/auth/refresh but not to /api/me. In the Max-Age cases the 1970 Expires acts as a probe:
    // if Max-Age were dropped or its sum overflowed, the cookie would be gone. Too large a number
    // still counts as a lifetime, whereas "5s" is no number and leaves the decision to Expires.
    const std::vector<Case> cases = {
        {"default path is the request's directory", "http://api.test/api/auth/signin", "a=1",
         "http://api.test/api/auth/refresh", "a=1"},
        {"default path excludes other folders", "http://api.test/api/auth/signin", "a=1", "http://api.test/api/me", ""},
        {"explicit path", "http://api.test/x", "a=1; Path=/api", "http://api.test/api/pages", "a=1"},
        {"path must match on a segment boundary", "http://api.test/x", "a=1; Path=/api", "http://api.test/apix", ""},
        {"host cookie stays on its host", "http://api.test/", "a=1", "http://sub.api.test/", ""},
        {"domain cookie reaches subdomains", "http://api.test/", "a=1; Domain=api.test", "http://sub.api.test/", "a=1"},
        {"leading dot on the domain is ignored", "http://www.api.test/", "a=1; Domain=.api.test", "http://api.test/",
         "a=1"},
        {"foreign domain is refused", "http://api.test/", "a=1; Domain=evil.test", "http://evil.test/", ""},
        {"secure cookie not sent over http", "https://api.test/", "a=1; Secure", "http://api.test/", ""},
        {"secure cookie sent over https", "https://api.test/", "a=1; Secure", "https://api.test/", "a=1"},
        {"secure cookie from http is refused", "http://api.test/", "a=1; Secure", "https://api.test/", ""},
        {"expired Expires not stored", "http://api.test/", "a=1; Expires=Wed, 21 Oct 2015 07:28:00 GMT",
         "http://api.test/", ""},
        {"future Expires kept", "http://api.test/", "a=1; Expires=Wed, 21 Oct 2037 07:28:00 GMT", "http://api.test/",
         "a=1"},
        {"Max-Age wins over Expires", "http://api.test/", "a=1; Max-Age=60; Expires=Wed, 21 Oct 2015 07:28:00 GMT",
         "http://api.test/", "a=1"},
        {"no name is ignored", "http://api.test/", "=1", "http://api.test/", ""},
        {"domain cookie defaults to the request's directory", "http://api.test/api/auth/signin", "a=1; Domain=api.test",
         "http://sub.api.test/api/auth/refresh", "a=1"},
        {"domain cookie without Path stays out of other folders", "http://api.test/api/auth/signin",
         "a=1; Domain=api.test", "http://api.test/other", ""},
        {"public suffix as Domain is refused", "http://www.example.com/", "a=1; Domain=com", "http://www.example.com/",
         ""},
        {"two-label public suffix is refused", "http://shop.example.co.uk/", "a=1; Domain=.co.uk",
         "http://other.co.uk/", ""},
        {"unknown top-level label counts as a suffix", "http://api.test/", "a=1; Domain=test", "http://api.test/", ""},
        {"public suffix equal to the host is host-only", "http://github.io/", "a=1; Domain=github.io",
         "http://github.io/", "a=1"},
        {"... and does not reach sites under it", "http://github.io/", "a=1; Domain=github.io",
         "http://someone.github.io/", ""},
        {"control character in the value", "http://api.test/", "a=b\x01c", "http://api.test/", ""},
        {"DEL in the name", "http://api.test/", "a\x7f=1", "http://api.test/", ""},
        {"tab inside the value is allowed", "http://api.test/", "a=b\tc", "http://api.test/", "a=b\tc"},
        {"Max-Age at the 64-bit limit", "http://api.test/",
         "a=1; Max-Age=9223372036854775807; Expires=Thu, 01 Jan 1970 00:00:00 GMT", "http://api.test/", "a=1"},
        {"Max-Age beyond the 64-bit limit", "http://api.test/",
         "a=1; Max-Age=99999999999999999999; Expires=Thu, 01 Jan 1970 00:00:00 GMT", "http://api.test/", "a=1"},
        {"Max-Age that is not a number is ignored", "http://api.test/",
         "a=1; Max-Age=5s; Expires=Thu, 01 Jan 1970 00:00:00 GMT", "http://api.test/", ""},
    };
    for (const auto& c : cases) {
        // A new jar and storage for each case keep a cookie of one case from showing up in the
        // next.
        Fixture f;
        f.save(c.setFrom, {c.setCookie});
        EXPECT_EQ(f.header(c.requestUrl), QString::fromUtf8(c.expected)) << c.what;
    }
}

TEST(CookieJar, LongerPathsFirstAndMaxAgeExpires) {
    Fixture f;
    // The root cookie is set first, yet the one with the longer path has to lead the header.
    f.save("http://api.test/", {"a=root; Path=/", "b=deep; Path=/api/auth; Max-Age=10"});
    EXPECT_EQ(f.header("http://api.test/api/auth/refresh"), "b=deep; a=root");
    // Eleven seconds exceed the Max-Age of 10, so the deep cookie drops out and the root one,
    // which has no expiry, stays.
    f.now += 11;
    EXPECT_EQ(f.header("http://api.test/api/auth/refresh"), "a=root");
}

// A server deletes a cookie by sending it again with the same name and path and no lifetime left.
// Both the header and the stored entry must lose it, or it would return after a restart.
TEST(CookieJar, MaxAgeZeroDeletesTheStoredCookie) {
    Fixture f;
    f.save("http://api.test/api/auth/signin", {"refreshToken=r1; Path=/; HttpOnly"});
    // Shows that the cookie had been stored, so that its absence at the end proves a removal.
    EXPECT_TRUE(f.storage->entries.value("api.test").contains("refreshToken"));
    f.save("http://api.test/api/auth/logout", {"refreshToken=; Path=/; Max-Age=0"});
    EXPECT_EQ(f.header("http://api.test/api/auth/refresh"), "");
    EXPECT_FALSE(f.storage->entries.value("api.test").contains("refreshToken"));
}

TEST(CookieJar, StoredLayoutReadsBackInANewJar) {
    Fixture f;
    // One host cookie, one domain cookie and one that has already expired on arrival. The last
    // must leave nothing behind in the entries checked below.
    f.save("http://api.test/api/auth/signin",
           {"refreshToken=r1; Path=/; HttpOnly", "sid=s; Domain=api.test; Path=/", "old=x; Max-Age=0"});
    // The .index entry is a JSON list of the hosts that have an entry of their own.
    const auto index = boost::json::parse(f.storage->entries.value(".index").toStdString());
    EXPECT_EQ(index, boost::json::parse(R"(["api.test"])"));
    // A host entry maps path to name to cookie. The text is the Set-Cookie value with the creation
    // time added as _crt, here the fixture's starting time.
    const auto host = boost::json::parse(f.storage->entries.value("api.test").toStdString());
    EXPECT_EQ(host.at("/").at("refreshToken").as_string(), "refreshToken=r1; Path=/; HttpOnly;_crt=1700000000");
    // Domain cookies are kept apart under .domains, with the domain as one more level above path
    // and name.
    const auto domains = boost::json::parse(f.storage->entries.value(".domains").toStdString());
    EXPECT_EQ(domains.at("api.test").at("/").at("sid").as_string(), "sid=s; Domain=api.test; Path=/;_crt=1700000000");

    // Max-Age counts from the stored creation time, not from the restart.
    f.save("http://api.test/", {"short=1; Max-Age=100; Path=/"});
    Fixture restarted;
    restarted.storage = f.storage;
    // At 50 seconds after creation, the cookie with a Max-Age of 100 is still alive.
    PersistentCookieJar jar(f.storage, [&] { return f.now + 50; });
    // The subdomain gets the domain cookie alone; refreshToken and short belong to the exact host.
    auto cookies = vl::test::await(jar.loadForRequest(QUrl("http://sub.api.test/")));
    EXPECT_EQ(PersistentCookieJar::cookieHeader(cookies), "sid=s");
    cookies = vl::test::await(jar.loadForRequest(QUrl("http://api.test/api")));
    // All set within one second: the order they were set in.
    EXPECT_EQ(PersistentCookieJar::cookieHeader(cookies), "refreshToken=r1; sid=s; short=1");
    // At 150 seconds the short cookie is past its 100. Had the lifetime been counted anew from
    // this jar's start, it would still be sent.
    PersistentCookieJar later(f.storage, [&] { return f.now + 150; });
    cookies = vl::test::await(later.loadForRequest(QUrl("http://api.test/api")));
    EXPECT_EQ(PersistentCookieJar::cookieHeader(cookies), "refreshToken=r1; sid=s");
}

// The stored entries are JSON texts: a cookie whose name begins with U+FEFF comes back whole after a restart.
TEST(CookieJar, ALeadingFeffSurvivesARestart) {
    Fixture f;
    // U+FEFF is also the byte order mark, which text decoders may strip from the start of a text.
    // That would change the cookie's name.
    const QString mark(QChar(0xFEFF));
    f.save("http://api.test/", {mark + "pref=1; Path=/", "sid=s; Path=/"});
    PersistentCookieJar restarted(f.storage, [&] { return f.now; });
    const auto cookies = vl::test::await(restarted.loadForRequest(QUrl("http://api.test/")));
    EXPECT_EQ(PersistentCookieJar::cookieHeader(cookies), mark + "pref=1; sid=s");
}

// The two entries are broken in different ways: one is no JSON at all, the other is valid JSON but
// a list where an object belongs.
TEST(CookieJar, UndecodableEntriesAreDeleted) {
    Fixture seed;
    seed.save("http://api.test/", {"a=1; Path=/"});
    seed.storage->entries.insert("api.test", "{not json");
    seed.storage->entries.insert(".domains", "[1,2]");

    // A new jar meets the damaged entries as it would after a restart.
    PersistentCookieJar jar(seed.storage, [&] { return seed.now; });
    // The one request that needed the broken host entry fails; later ones go out without it.
    EXPECT_THROW(vl::test::await(jar.loadForRequest(QUrl("http://api.test/"))), CookieLoadError);
    // Both broken entries are removed by the failed load, so the error cannot repeat on the next
    // request. The cookie a=1 is lost with them.
    EXPECT_FALSE(seed.storage->entries.contains("api.test"));
    EXPECT_FALSE(seed.storage->entries.contains(".domains"));
    EXPECT_TRUE(vl::test::await(jar.loadForRequest(QUrl("http://api.test/"))).isEmpty());
}

TEST(CookieJar, RemoveCookiesForgetsOnlyThatName) {
    Fixture f;
    f.save("http://api.test/api/auth/signin", {"refreshToken=r1; Path=/", "keep=1; Path=/"});
    // The name picks the cookie, and the URL need not be the one that set it. The cookie has to
    // leave the storage as well as the jar's answers.
    vl::test::await(f.jar.removeCookies(QUrl("http://api.test/api/auth/refresh"), "refreshToken"));
    EXPECT_EQ(f.header("http://api.test/"), "keep=1");
    EXPECT_FALSE(f.storage->entries.value("api.test").contains("refreshToken"));
}

namespace {

// Runs `body` with the process time zone set to `zone`, then puts the old one back.
template <class F>
void inZone(const char* zone, F body) {
    // qgetenv gives an empty result both for an unset variable and for an empty one, so the
    // separate flag is needed to restore the right state.
    const QByteArray old = qgetenv("TZ");
    const bool had = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", zone);
    // Makes the C library take up the new TZ value. The environment belongs to the whole process,
    // so no other thread should use local time while the body runs.
    tzset();
    body();
    if (had)
        qputenv("TZ", old);
    else
        qunsetenv("TZ");
    // Without this second call the C library would go on using the test's zone after TZ was put
    // back.
    tzset();
}

// These cover no offset, offsets on both sides of UTC, and one that is not a whole hour. A date
// wrongly read as local time would therefore miss its expected value in at least one zone.
const char* const kZones[] = {"UTC", "Europe/Berlin", "America/Los_Angeles", "Pacific/Chatham"};

} // namespace

TEST(CookieJar, ExpiresDatesReadAsRfc6265InEveryZone) {
    // The expected value is in seconds since 1970, or none when the text is no usable date.
    struct Case {
        const char* text;
        std::optional<qint64> expected;
    };
    // Two-digit years split at 70: 70 is 1970 and 69 is 2069. Fields may come in a different
    // order, and text right after the seconds is ignored, as in 0:0:0junk. A date before 1970
    // gives a negative number, so a negative result must not be taken for a failure.
    const std::vector<Case> cases = {
        {"Wed, 21 Oct 2015 07:28:00 GMT", 1445412480},
        {"Fri, 01 Jan 1970 00:00:00 GMT", 0}, // the weekday is not checked
        {"Thursday, 01-Jan-1970 00:00:00 GMT", 0},
        {"Sat, 15-Apr-17 21:01:22 GMT", 1492290082},
        {"Sun,  9 Dec 2012 13:57:2 GMT", 1355061422},
        {"Sun Nov  6 08:49:37 1994", 784111777},
        {"Sun, 31 Mar 2024 02:30:00 GMT", 1711852200}, // inside Berlin's spring-forward gap
        {"Sun, 27 Oct 2024 02:30:00 GMT", 1729996200}, // inside Berlin's repeated hour
        {"31 dec 1999 23:59:59 +0900", 946684799},     // zone names and offsets are ignored
        {"Thu, 01 Jan 70 00:00:00", 0},
        {"01 Jan 69 00:00:00", 3124224000},
        {"29 Feb 2024 12:00:00", 1709208000},
        {"Fri, 31 Dec 9999 23:59:59 GMT", 253402300799},
        {"01 Jan 1601 00:00:00", -11644473600},
        {"Jan 1 2000 0:0:0junk", 946684800},
        {"", std::nullopt},
        {"Wed, 21 Oct 2015", std::nullopt},       // no time
        {"Wed, Oct 2015 07:28:00", std::nullopt}, // no day
        {"31 Dec 1600 23:59:59", std::nullopt},   // before 1601
        {"29 Feb 2023 12:00:00", std::nullopt},   // no such day
        {"31 Apr 2023 12:00:00", std::nullopt},
        {"01 Jan 2020 24:00:00", std::nullopt},
        {"01 Jan 2020 12:60:00", std::nullopt},
        {"01 Jan 2020 12:00:60", std::nullopt},
        {"001 Jan 2020 12:00:00", std::nullopt}, // three-digit day
        {"01 Jan 20201 12:00:00", std::nullopt}, // five-digit year
        {"01 Ja 2020 12:00:00", std::nullopt},
    };
    // The same expected numbers hold in each zone, because the texts are read as UTC.
    for (const char* zone : kZones) {
        inZone(zone, [&] {
            for (const auto& c : cases)
                EXPECT_EQ(Cookie::parseDate(QString::fromLatin1(c.text)), c.expected) << zone << ": " << c.text;
        });
    }
}

TEST(CookieJar, ExpiresInThePastDeletesWhateverItsShape) {
    for (const char* zone : kZones) {
        inZone(zone, [&] {
            // Four spellings of a past date. If one of them could not be read, the cookie would
            // become a session cookie with an empty value and would be sent.
            for (const char* date : {"Fri, 01 Jan 1970 00:00:00 GMT", "Thursday, 01-Jan-1970 00:00:00 GMT",
                                     "Sat, 15-Apr-17 21:01:22 GMT", "Sun,  9 Dec 2012 13:57:2 GMT"}) {
                Fixture f;
                f.save("http://api.test/", {"refreshToken=r1; Path=/"});
                // Expires is the sole sign of deletion here, without a Max-Age to help.
                f.save("http://api.test/", {QStringLiteral("refreshToken=; Path=/; Expires=%1").arg(date)});
                EXPECT_EQ(f.header("http://api.test/"), "") << zone << ": " << date;
                EXPECT_FALSE(f.storage->entries.value("api.test").contains("refreshToken")) << zone << ": " << date;
            }
            // A future date in the gap is an expiry, not a session cookie.
            Fixture f;
            // The date lies ahead of the fixture's clock, so the cookie is sent at first.
            f.save("http://api.test/", {"a=1; Expires=Sun, 31 Mar 2024 02:30:00 GMT"});
            EXPECT_EQ(f.header("http://api.test/"), "a=1") << zone;
            // The clock stands exactly on the expiry second, and the cookie is already gone: it
            // lives while now is less than the expiry.
            f.now = 1711852200;
            EXPECT_EQ(f.header("http://api.test/"), "") << zone;
        });
    }
}

TEST(CookieJar, EqualPathsGoInCreationOrderAcrossReplacementAndRestart) {
    Fixture f;
    // The domain cookie is created first. Domain and host cookies are stored apart, so the header
    // has to merge them by creation time.
    f.save("http://api.test/", {"d=1; Domain=api.test; Path=/"});
    f.now += 1;
    // Within one second: the order they were set in, not the order of their names.
    f.save("http://api.test/", {"b=1; Path=/", "a=1; Path=/"});
    f.now += 10;
    f.save("http://api.test/", {"c=1; Path=/"});
    f.now += 10;
    // Replacing keeps the first creation time; a new value changes nothing in the order.
    f.save("http://api.test/", {"b=2; Path=/", "d=2; Domain=api.test; Path=/"});
    // The newest cookie of all, but its longer path puts it at the front for /api.
    f.save("http://api.test/", {"z=1; Path=/api"});
    // After z, the cookies at / follow by first creation: d at the start, b and a one second
    // later, c ten seconds after that. The new values of b and d appear in their old places.
    const QString expected = "z=1; d=2; b=2; a=1; c=1";
    EXPECT_EQ(f.header("http://api.test/api"), expected);

    // The order has to come back from the stored entries alone, including that of b before a,
    // which share one creation second.
    PersistentCookieJar restarted(f.storage, [&] { return f.now; });
    const auto cookies = vl::test::await(restarted.loadForRequest(QUrl("http://api.test/api")));
    EXPECT_EQ(PersistentCookieJar::cookieHeader(cookies), expected);
}
