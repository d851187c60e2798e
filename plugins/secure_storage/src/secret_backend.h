#ifndef VELMORA_PLUGINS_SECURE_STORAGE_SECRET_BACKEND_H_
#define VELMORA_PLUGINS_SECURE_STORAGE_SECRET_BACKEND_H_

#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

namespace vl::plugins {

// Raw single entries of a keyring, each small enough for every platform's limit.
// Every operation throws vl::services::SecureStorageError on a backend failure.
class SecretBackend {
public:
    virtual ~SecretBackend() = default;
    virtual QCoro::Task<std::optional<QString>> readEntry(QString key) = 0;
    virtual QCoro::Task<void> writeEntry(QString key, QString value) = 0;
    // Deleting an absent entry is not an error.
    virtual QCoro::Task<void> deleteEntry(QString key) = 0;
};

} // namespace vl::plugins

#endif // VELMORA_PLUGINS_SECURE_STORAGE_SECRET_BACKEND_H_
