/*
 * Gives each test a signed-out client stack that talks to a local HTTP server. SetUp starts the
 * server before its address goes into the base URLs, and puts the storage and cookie jar in place
 * before the clients are set up. TearDown detaches the globals while the members they point to
 * still exist. In between, a test can plant a refresh cookie, run app code and check which
 * requests the server recorded.
 */
#pragma once
// A loopback fake of the API service with the process-wide clients, cookie jar, secure store and
// preferences pointed at it, and virtual time for the controller's clock.

#include "tests/app/api/memory_cookie_storage.h"
#include <gtest/gtest.h>

#include <QHash>
#include <QTemporaryDir>
#include <QTest>

#include "app/api/api_client.h"
#include "app/api/platform_auth.h"
#include "app/config/app_config.h"
#include "app/config/platform_services.h"
#include "app/storage/token_storage.h"
#include "kit/async/clock.h"
#include "kit/prefs/prefs_store.h"
#include "tests/app/api/fake_secure_storage.h"
#include "tests/support/await.h"
#include "tests/support/http/test_http_server.h"

namespace vl::test {

// The two literals join into one JSON text, in which account sits beside user inside auth.
inline const char* kSigninBody =
    R"({"auth":{"accessToken":"access-1","user":{"id":7,"name":"Mina","email":"mina@example.com","consentRequired":false},)"
    R"("account":{"companyId":"acme","companyName":"Acme"}}})";

class SessionFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        ASSERT_TRUE(prefsDir.isValid());
        kit::prefs::PrefsStore::setSharedPath(prefsDir.filePath(QStringLiteral("prefs.json")));
        // All four addresses are the same server, so requests are told apart by path, as
        // requestsTo does.
        urls.emplace(BaseUrls{server.baseUrl(), server.baseUrl(), server.baseUrl(), server.baseUrl()});
        resetApiClientsForTesting();
        appGlobals().readPackageVersion = []() -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("1.0.0");
        };
        setRefreshTimeoutsForTesting(std::chrono::seconds(5), std::chrono::seconds(5));
        PlatformServices::setSecureStorage(&store);
        cookies = std::make_shared<MemoryCookieStorage>();
        // The jar is handed over, while the storage behind it stays shared with the test through
        // cookies.
        setCookieJarForTesting(std::make_unique<PersistentCookieJar>(cookies));
        initApiClients();
        // The token storage is a singleton, so a token left by an earlier test would carry over
        // into this one.
        TokenStorage::instance().setAccessToken(std::nullopt);
        appGlobals().pendingLogoutReason = std::nullopt;
    }
    void TearDown() override {
        appGlobals().sessionExpiredCallback = nullptr;
        appGlobals().consentRequiredCallback = nullptr;
        resetApiClientsForTesting();
        setCookieJarForTesting(nullptr);
        PlatformServices::setSecureStorage(nullptr);
        TokenStorage::instance().setAccessToken(std::nullopt);
    }

    void storeRefreshCookie() {
        const QUrl url(server.baseUrl() + QStringLiteral("/api/auth/signin"));
        const QStringList headers{QStringLiteral("refreshToken=r1; Path=/; HttpOnly")};
        await(cookieJar()->saveFromResponse(url, headers));
    }
    bool hasRefreshCookie() { return await(hasRefreshTokenLocally()); }

    QList<RecordedRequest> requestsTo(const QByteArray& path) const {
        QList<RecordedRequest> out;
        for (const auto& r : server.requests())
            if (r.path == path)
                out.append(r);
        return out;
    }
    // Lets the network and queued work run until `done` holds.
    template <class F>
    void waitFor(F done) {
        // A failed ASSERT returns from this helper only: after ten seconds the test is marked
        // failed, but its remaining lines still run.
        ASSERT_TRUE(QTest::qWaitFor(done, 10000));
    }

    TestHttpServer server;
    QTemporaryDir prefsDir;
    std::optional<ScopedBaseUrlsForTesting> urls;
    FakeSecureStorage store;
    std::shared_ptr<MemoryCookieStorage> cookies;
    kit::VirtualClock clock;
    // Declared after clock, so it is destroyed first and never refers to a dead clock.
    kit::ScopedDefaultClock clockScope{clock};
};

} // namespace vl::test
