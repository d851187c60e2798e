#pragma once
// The app's own API clients (interceptors, token refresh and all) pointed at a test server, with a secure store and
// a cookie jar of the test's own; everything is put back when it goes.

#include "app/api/api_client.h"
#include "app/api/app_globals.h"
#include "app/api/platform_auth.h"
#include "app/config/app_config.h"
#include "app/config/platform_services.h"
#include "app/storage/token_storage.h"
#include "tests/app/api/fake_secure_storage.h"
#include "tests/app/api/memory_cookie_storage.h"
#include "tests/support/http/test_http_server.h"

#include <memory>
#include <optional>

namespace vl::test {

class RealApiClients {
public:
    explicit RealApiClients(const TestHttpServer& server)
        : seam_(BaseUrls{server.baseUrl(), server.baseUrl(), server.baseUrl(), server.baseUrl()}) {
        resetApiClientsForTesting();
        appGlobals().readPackageVersion = []() -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("3.4.5+9");
        };
        PlatformServices::setSecureStorage(&store);
        setCookieJarForTesting(std::make_unique<PersistentCookieJar>(cookies));
        initApiClients();
    }
    ~RealApiClients() {
        appGlobals().sessionExpiredCallback = nullptr;
        resetApiClientsForTesting();
        setCookieJarForTesting(nullptr);
        PlatformServices::setSecureStorage(nullptr);
        TokenStorage::instance().setAccessToken(std::nullopt);
    }
    RealApiClients(const RealApiClients&) = delete;
    RealApiClients& operator=(const RealApiClients&) = delete;

    FakeSecureStorage store;
    std::shared_ptr<MemoryCookieStorage> cookies = std::make_shared<MemoryCookieStorage>();

private:
    ScopedBaseUrlsForTesting seam_;
};

} // namespace vl::test
