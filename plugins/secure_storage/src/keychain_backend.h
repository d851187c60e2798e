#ifndef VELMORA_PLUGINS_SECURE_STORAGE_KEYCHAIN_BACKEND_H_
#define VELMORA_PLUGINS_SECURE_STORAGE_KEYCHAIN_BACKEND_H_

#include "plugins/secure_storage/src/secret_backend.h"

namespace vl::plugins {

// Entries of the system keyring (Secret Service on Linux, Credential Manager on Windows) under one
// service name. Never falls back to a plain file.
class KeychainBackend : public SecretBackend {
public:
    explicit KeychainBackend(QString service);

    QCoro::Task<std::optional<QString>> readEntry(QString key) override;
    QCoro::Task<void> writeEntry(QString key, QString value) override;
    QCoro::Task<void> deleteEntry(QString key) override;

private:
    QString service_;
};

} // namespace vl::plugins

#endif // VELMORA_PLUGINS_SECURE_STORAGE_KEYCHAIN_BACKEND_H_
