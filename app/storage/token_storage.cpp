/*
 * Keeps the access token in one process-wide object and, on clearing, removes the stored refresh
 * token as well.
 */
#include "app/storage/token_storage.h"

#include "app/config/platform_services.h"
#include "velmora/services/secure_storage.h"

namespace vl {

TokenStorage& TokenStorage::instance() {
    static TokenStorage storage;
    return storage;
}

QCoro::Task<void> TokenStorage::clearTokens() {
    // Done before any suspension, so code that runs during the removal already finds no access
    // token.
    accessToken_.reset();
    services::SecureStorage* store = PlatformServices::secureStorage();
    if (store == nullptr)
        co_return; // no store, nothing stored
    // Being a local of the coroutine, the key stays alive until the removal has finished.
    const QString key = QStringLiteral("refresh_token");
    co_await store->remove(key);
}

} // namespace vl
