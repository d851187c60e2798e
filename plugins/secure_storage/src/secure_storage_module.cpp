// The module that holds the keyring library, loaded on first use (see LazySecretBackend).
#include "plugins/secure_storage/src/keychain_backend.h"

extern "C" __attribute__((visibility("default"))) vl::plugins::SecretBackend* VlSecureStorageModuleCreate() {
    return new vl::plugins::KeychainBackend(QStringLiteral("velmora"));
}
