#ifndef VELMORA_PLUGINS_SECURE_STORAGE_LAZY_SECRET_BACKEND_H_
#define VELMORA_PLUGINS_SECURE_STORAGE_LAZY_SECRET_BACKEND_H_

#include "plugins/secure_storage/src/secret_backend.h"
#include "plugins/support/lazy_module.h"

namespace vl::plugins {

// The keyring the plug-in publishes: the keyring library (and with it GIO, libsecret and libgcrypt) lives in
// a module of its own, loaded with the first read or write, so a start that touches no secret (signed out)
// never maps it, and one that does maps it only then.
class LazySecretBackend : public SecretBackend {
public:
    LazySecretBackend();
    ~LazySecretBackend() override;

    QCoro::Task<std::optional<QString>> readEntry(QString key) override;
    QCoro::Task<void> writeEntry(QString key, QString value) override;
    QCoro::Task<void> deleteEntry(QString key) override;

private:
    // The loaded backend; throws SecureStorageError (unavailable) when the module cannot be loaded.
    SecretBackend& backend();

    LazyModule<SecretBackend> module_;
};

} // namespace vl::plugins

#endif // VELMORA_PLUGINS_SECURE_STORAGE_LAZY_SECRET_BACKEND_H_
