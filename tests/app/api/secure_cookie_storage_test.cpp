/*
 * Saves cookies through SecureCookieStorage into a secure store and checks that a fresh jar gets
 * them back, and that a failing store costs persistence but not the requests. The keyring test
 * writes through one jar, looks at the raw JSON entries, then builds a second jar over a new store
 * handle with the same service name. The other test sets a fake store to fail and uses the storage
 * first on its own, then under a jar.
 */
#include <gtest/gtest.h>

#include <QUuid>
#include <boost/json.hpp>

#include "app/api/persistent_cookie_jar.h"
#include "app/api/secure_cookie_storage.h"
#include "plugins/secure_storage/src/chunked_secure_storage.h"
#include "plugins/secure_storage/src/keychain_backend.h"
#include "tests/app/api/fake_secure_storage.h"
#include "tests/support/await.h"

using namespace vl;

namespace {

boost::json::value parsed(const std::optional<QString>& text) {
    return boost::json::parse(text.value_or("null").toStdString());
}

} // namespace

// Real keyring: what one jar stores, a new jar over a new store handle reads back.
TEST(SecureCookieStorage, JarSurvivesARestartThroughTheKeyring) {
    // The random id gives each run its own keyring entries, so leftovers of an aborted run cannot
    // satisfy the checks.
    const QString service = "velmora-cookie-test-" + QUuid::createUuid().toString(QUuid::Id128);
    plugins::ChunkedSecureStorage keyring{std::make_unique<plugins::KeychainBackend>(service)};
    {
        PersistentCookieJar jar(std::make_shared<SecureCookieStorage>(&keyring));
        // Without a Path the first cookie is filed under the directory of the request path,
        // /api/auth for /api/auth/signin. The second names a Domain, so it lands in the shared
        // .domains entry rather than the host's own.
        const QStringList headers = {"refreshToken=r1; HttpOnly; Max-Age=3600", "team=t; Domain=api.test; Path=/"};
        test::await(jar.saveFromResponse(QUrl("https://api.test/api/auth/signin"), headers));
    }

    const auto index = parsed(test::await(keyring.read("cookie_.index")));
    EXPECT_EQ(index, boost::json::parse(R"(["api.test"])"));
    const auto host = parsed(test::await(keyring.read("cookie_api.test")));
    const std::string stored(host.at("/api/auth").at("refreshToken").as_string());
    EXPECT_EQ(stored.rfind("refreshToken=r1;", 0), 0u) << stored;
    EXPECT_NE(stored.find(";_crt="), std::string::npos) << stored;
    const auto domains = parsed(test::await(keyring.read("cookie_.domains")));
    EXPECT_TRUE(domains.at("api.test").at("/").as_object().contains("team"));

    plugins::ChunkedSecureStorage reopened{std::make_unique<plugins::KeychainBackend>(service)};
    PersistentCookieJar restarted(std::make_shared<SecureCookieStorage>(&reopened));
    const auto cookies = test::await(restarted.loadForRequest(QUrl("https://api.test/api/auth/refresh")));
    // /api/auth/refresh lies under both /api/auth and /, so both cookies match.
    EXPECT_EQ(PersistentCookieJar::cookieHeader(cookies), "refreshToken=r1; team=t");

    for (const char* key : {"cookie_.index", "cookie_api.test", "cookie_.domains"})
        test::await(keyring.remove(key));
}

TEST(SecureCookieStorage, FailingStoreReadsAsEmptyAndDropsWrites) {
    test::FakeSecureStorage broken;
    broken.failing = true;
    SecureCookieStorage storage(&broken);
    EXPECT_EQ(test::await(storage.read(".index")), std::nullopt);
    EXPECT_NO_THROW(test::await(storage.write(".index", "[]")));
    EXPECT_NO_THROW(test::await(storage.remove(".index")));

    PersistentCookieJar jar(std::make_shared<SecureCookieStorage>(&broken));
    test::await(jar.saveFromResponse(QUrl("http://api.test/"), {"a=1"}));
    EXPECT_EQ(PersistentCookieJar::cookieHeader(test::await(jar.loadForRequest(QUrl("http://api.test/")))), "a=1")
        << "requests still go out with what the jar holds in memory";
}
