/*
 * Builds the secure store, chunking on top of the lazily loaded keyring, and publishes it as a
 * service.
 */
#include "velmora/plugins/secure_storage.h"

#include <memory>

#include "plugins/secure_storage/src/chunked_secure_storage.h"
#include "plugins/secure_storage/src/lazy_secret_backend.h"

extern "C" void VlSecureStoragePluginRegister(VlPluginRegistrarRef registrar) {
    using vl::services::SecureStorage;
    SecureStorage* service = new vl::plugins::ChunkedSecureStorage(std::make_unique<vl::plugins::LazySecretBackend>());
    // The deleter must cast back to SecureStorage, the type the pointer had when it became void*.
    VlPluginRegistrarPublishService(registrar, SecureStorage::kServiceName, service,
                                    [](void* object) { delete static_cast<SecureStorage*>(object); });
}
