/*
 * Keeps cookie jar entries in a secure store under prefixed keys and absorbs the standard
 * exceptions the store throws. Each call first picks its store, the one given at construction or
 * else the platform's; with neither, a read yields nothing and writes and removals do nothing.
 */
#include "app/api/secure_cookie_storage.h"

#include "app/config/platform_services.h"
#include "velmora/services/secure_storage.h"

namespace vl {

services::SecureStorage* SecureCookieStorage::store() const {
    return store_ != nullptr ? store_ : PlatformServices::secureStorage();
}

// Store failures are swallowed: the jar then behaves as empty and requests still go out.
QCoro::Task<std::optional<QString>> SecureCookieStorage::read(QString key) {
    services::SecureStorage* target = store();
    if (target == nullptr)
        co_return std::nullopt;
    // A local, so the string stays alive in the coroutine frame while the store works.
    const QString stored = storeKey(key);
    try {
        co_return co_await target->read(stored);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> SecureCookieStorage::write(QString key, QString value) {
    services::SecureStorage* target = store();
    if (target == nullptr)
        co_return;
    const QString stored = storeKey(key);
    try {
        // To the caller a failed write looks the same as a finished one.
        co_await target->write(stored, value);
    } catch (const std::exception&) {}
}

QCoro::Task<void> SecureCookieStorage::remove(QString key) {
    services::SecureStorage* target = store();
    if (target == nullptr)
        co_return;
    const QString stored = storeKey(key);
    try {
        co_await target->remove(stored);
    } catch (const std::exception&) {}
}

} // namespace vl
