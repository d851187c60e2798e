#pragma once
// A member signed in at the dev services: every API client pointed at them with a fresh cookie jar, then the
// sign-in through the auth controller, as the sign-in screen does it. The test target links the app.

#include "app/api/api_client.h"
#include "app/api/platform_auth.h"
#include "app/config/app_config.h"
#include "app/auth/auth_controller.h"
#include "kit/state/provider_container.h"
#include "tests/app/api/memory_cookie_storage.h"
#include "tests/support/await.h"
#include "tests/support/dev_services.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace vl::test {

// Where the clients find the services: each at its own origin, or all at the API's.
enum class DevOrigins { EachOwn, AllAtApi };

// Points every API client at `services` (through `urls`, which the test keeps) with a fresh cookie jar over
// `cookies`.
inline void connectToDevServices(const DevServices& services, std::optional<ScopedBaseUrlsForTesting>& urls,
                                 std::shared_ptr<CookieStorage> cookies, DevOrigins origins = DevOrigins::EachOwn) {
    urls.reset();
    if (origins == DevOrigins::EachOwn)
        urls.emplace(BaseUrls{services.origin("api"), services.origin("web"), services.origin("messenger"),
                              services.origin("tool")});
    else
        urls.emplace(BaseUrls{services.api(), services.api(), services.api(), services.api()});
    resetApiClientsForTesting();
    setCookieJarForTesting(std::make_unique<PersistentCookieJar>(std::move(cookies)));
    initApiClients();
}

// Waits for the session to settle, signs `email` in (another device is evicted if the services ask) and
// tells whether the session is now authenticated.
inline ::testing::AssertionResult signInToDevServices(kit::ProviderContainer& container, const QString& email,
                                                      const QString& password = kDevDemoPassword) {
    if (!QTest::qWaitFor([&] { return !container.read(authControllerProvider).isLoading(); }, 15000))
        return ::testing::AssertionFailure() << "the session did not settle";
    const EvictConfirmCallback confirm = [](QList<EvictCandidate>) -> QCoro::Task<bool> { co_return true; };
    auto signingIn = container.notifier(authControllerProvider).signin(email, password, confirm, true);
    await(std::move(signingIn));
    const auto value = container.read(authControllerProvider);
    if (value.valueOrNull() && value.valueOrNull()->isAuthenticated)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "sign-in at the dev services failed";
}

} // namespace vl::test
