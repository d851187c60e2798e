#ifndef VELMORA_PLUGINS_SECURE_STORAGE_CHUNKED_SECURE_STORAGE_H_
#define VELMORA_PLUGINS_SECURE_STORAGE_CHUNKED_SECURE_STORAGE_H_

#include <QByteArray>
#include <memory>

#include "plugins/secure_storage/src/async_mutex.h"
#include "plugins/secure_storage/src/secret_backend.h"
#include "velmora/services/secure_storage.h"

namespace vl::plugins {

// The secure store over a keyring whose entries are limited in size (Windows credentials hold at most
// 2560 bytes). A value that fits is stored as it is under its key. A larger value, or one that starts
// with the manifest marker, is stored in parts under "<key>\x1F<n>", and its key holds a manifest:
// marker, part count, byte length and SHA-256 of the whole value. The same layout is used on every
// platform, so stored data does not depend on where it was written.
class ChunkedSecureStorage : public services::SecureStorage {
public:
    static constexpr qsizetype kMaxEntryBytes = 2560; // UTF-8 bytes per keyring entry
    static const QString kManifestMarker;
    static constexpr QChar kPartSeparator = QChar(0x1F);

    explicit ChunkedSecureStorage(std::unique_ptr<SecretBackend> backend);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;
    QCoro::Task<bool> containsKey(QString key) override;

    // The entry key of part `index` of `key`.
    static QString partKey(const QString& key, int index);

private:
    struct Manifest {
        int parts = 0;
        qsizetype bytes = 0;
        QByteArray sha256Hex;
    };
    static std::optional<Manifest> parseManifest(const QString& entry);
    static QString manifestText(const Manifest& manifest);
    static void checkKey(const QString& key);
    // Deletes parts from `from` on: those the old manifest named, then any left behind by an
    // interrupted write.
    QCoro::Task<void> deleteParts(QString key, int from, int known);

    std::unique_ptr<SecretBackend> backend_;
    AsyncMutex mutex_;
};

} // namespace vl::plugins

#endif // VELMORA_PLUGINS_SECURE_STORAGE_CHUNKED_SECURE_STORAGE_H_
