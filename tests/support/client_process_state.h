#pragma once
// What the client keeps for the whole process, forgotten so that each test of a program starts as a fresh launch
// does (and as it does under ctest, one process per test). Built on start in this order: the cookie jar, the
// service clients at the service origins of the moment, the app version; then the session's access token and the
// app update flags. A test that starts the app again after another must forget them all, or the new start reuses
// clients bound to the last test's (gone) services and restores the last test's session.

#include "app/api/api_client.h"
#include "app/api/app_update_signals.h"
#include "app/api/platform_auth.h"
#include "app/storage/token_storage.h"

#include <optional>

namespace vl::test {

inline void forgetClientProcessState() {
    setCookieJarForTesting(nullptr);
    resetApiClientsForTesting(); // both clients, the running refresh, the cached version and the callbacks
    TokenStorage::instance().setAccessToken(std::nullopt);
    appUpdateRequired().set(false);
    appUpdateOffline().set(false);
    appUpdateDownloadUrl().set(std::nullopt);
}

} // namespace vl::test
