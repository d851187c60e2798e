/*
 * Forwards keyring operations to a backend that lives in a separately loaded module. All three go
 * through backend(), so whichever runs first triggers the load and later ones reuse the same
 * object.
 */
#include "plugins/secure_storage/src/lazy_secret_backend.h"

#include "velmora/services/secure_storage.h"

namespace vl::plugins {
namespace {

// Never called: its address lies inside this library, which tells LazyModule the directory to
// search.
void secretAnchor() {}

} // namespace

LazySecretBackend::LazySecretBackend()
    : module_("libvl_secure_storage_module.so", "VlSecureStorageModuleCreate",
              reinterpret_cast<const void*>(&secretAnchor)) {}

LazySecretBackend::~LazySecretBackend() = default;

SecretBackend& LazySecretBackend::backend() {
    // A failed load is remembered by module_, so later calls throw again without another attempt.
    SecretBackend* real = module_.get();
    if (real == nullptr)
        throw services::SecureStorageError(services::SecureStorageError::Kind::Unavailable,
                                           "the keyring module could not be loaded");
    return *real;
}

QCoro::Task<std::optional<QString>> LazySecretBackend::readEntry(QString key) {
    // Throws inside the coroutine, so a missing module reaches the caller when it awaits the task.
    SecretBackend& real = backend();
    auto task = real.readEntry(std::move(key));
    co_return co_await std::move(task);
}

QCoro::Task<void> LazySecretBackend::writeEntry(QString key, QString value) {
    SecretBackend& real = backend();
    auto task = real.writeEntry(std::move(key), std::move(value));
    co_await std::move(task);
}

QCoro::Task<void> LazySecretBackend::deleteEntry(QString key) {
    SecretBackend& real = backend();
    auto task = real.deleteEntry(std::move(key));
    co_await std::move(task);
}

} // namespace vl::plugins
