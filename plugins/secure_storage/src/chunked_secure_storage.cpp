/*
 * Stores text values in a backend whose entries are limited in size, cutting a long value into
 * numbered part entries described by a manifest under the key itself. The four public operations
 * hold one mutex from start to end, check the key, then read the key's entry, whose prefix tells a
 * plain value from a manifest. Reading joins the parts and compares them with the recorded length
 * and hash before returning anything. Writing and removing use the old manifest to learn which
 * parts to clear away.
 */
#include "plugins/secure_storage/src/chunked_secure_storage.h"

#include <QCryptographicHash>
#include <QStringList>
#include <algorithm>

namespace vl::plugins {
namespace {

using services::SecureStorageError;

// Written as the first manifest field. parseManifest accepts no other number, so raising it makes
// values already stored in parts read as Corrupt.
constexpr int kLayoutVersion = 1;

QByteArray sha256Hex(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Cuts UTF-8 text into pieces of at most `limit` bytes, never inside a character.
QStringList splitUtf8(const QByteArray& utf8, qsizetype limit) {
    // With a limit of 4, the 5 bytes of "abcé" give end = 4, which is the second byte of "é", so
    // end steps back to 3 and the parts are "abc" and "é". The limit must be at least 4, the
    // longest UTF-8 character, or end could fall back to pos and the loop would never advance.
    QStringList parts;
    qsizetype pos = 0;
    while (pos < utf8.size()) {
        qsizetype end = std::min(pos + limit, utf8.size());
        while (end < utf8.size() && end > pos && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
            --end;
        parts << QString::fromUtf8(utf8.constData() + pos, end - pos);
        pos = end;
    }
    return parts;
}

SecureStorageError corrupt(const QString& key, const char* why) {
    return SecureStorageError(
        SecureStorageError::Kind::Corrupt,
        QStringLiteral("[secure_storage] read failure: %1 (key \"%2\")").arg(QLatin1String(why), key).toStdString());
}

} // namespace

const QString ChunkedSecureStorage::kManifestMarker = QStringLiteral("\x01velmora-parts\x01");

ChunkedSecureStorage::ChunkedSecureStorage(std::unique_ptr<SecretBackend> backend) : backend_(std::move(backend)) {}

// Cannot collide with a caller's own key, because checkKey refuses keys that hold the separator.
QString ChunkedSecureStorage::partKey(const QString& key, int index) {
    return key + kPartSeparator + QString::number(index);
}

void ChunkedSecureStorage::checkKey(const QString& key) {
    if (key.isEmpty() || key.contains(kPartSeparator)) {
        throw SecureStorageError(SecureStorageError::Kind::InvalidKey,
                                 "[secure_storage] key failure: empty or holds the reserved U+001F");
    }
}

// A value of 6000 ASCII bytes gives the marker followed by "1;3;6000;" and 64 hex digits, its
// parts being 2560, 2560 and 880 bytes long.
QString ChunkedSecureStorage::manifestText(const Manifest& manifest) {
    return kManifestMarker + QStringLiteral("%1;%2;%3;%4")
                                 .arg(kLayoutVersion)
                                 .arg(manifest.parts)
                                 .arg(manifest.bytes)
                                 .arg(QString::fromLatin1(manifest.sha256Hex));
}

// The caller must have seen the marker at the start of the entry: it is cut off here by length,
// without a check.
std::optional<ChunkedSecureStorage::Manifest> ChunkedSecureStorage::parseManifest(const QString& entry) {
    const QStringList fields = entry.mid(kManifestMarker.size()).split(QLatin1Char(';'));
    if (fields.size() != 4 || fields[0] != QString::number(kLayoutVersion))
        return std::nullopt;
    bool partsOk = false;
    bool bytesOk = false;
    Manifest manifest;
    manifest.parts = fields[1].toInt(&partsOk);
    manifest.bytes = fields[2].toLongLong(&bytesOk);
    manifest.sha256Hex = fields[3].toLatin1();
    // A manifest is written only for a value that is not empty, so fewer than one part means
    // damage. 64 is the length of a SHA-256 in hex.
    if (!partsOk || !bytesOk || manifest.parts < 1 || manifest.bytes < 0 || manifest.sha256Hex.size() != 64) {
        return std::nullopt;
    }
    return manifest;
}

QCoro::Task<std::optional<QString>> ChunkedSecureStorage::read(QString key) {
    // Held across every co_await below, so a write to the same key cannot swap parts between
    // reading the manifest and reading the last part.
    auto guard = co_await mutex_.lock();
    checkKey(key);
    std::optional<QString> entry = co_await backend_->readEntry(key);
    // An absent key and a plain value both return as they are.
    if (!entry || !entry->startsWith(kManifestMarker))
        co_return entry;

    const std::optional<Manifest> manifest = parseManifest(*entry);
    if (!manifest)
        throw corrupt(key, "unreadable part manifest");
    QByteArray utf8;
    for (int i = 0; i < manifest->parts; ++i) {
        const QString entryKey = partKey(key, i);
        const std::optional<QString> part = co_await backend_->readEntry(entryKey);
        if (!part)
            throw corrupt(key, "missing part");
        // Joining the bytes restores the original exactly, since no part begins or ends inside a
        // character.
        utf8 += part->toUtf8();
        // Checked inside the loop so that a wrong part count cannot make the buffer grow far past
        // the recorded length.
        if (utf8.size() > manifest->bytes)
            throw corrupt(key, "parts longer than recorded");
    }
    // The length catches parts that are too short; the hash catches parts of the right total
    // length from a different write.
    if (utf8.size() != manifest->bytes || sha256Hex(utf8) != manifest->sha256Hex) {
        throw corrupt(key, "parts do not match their manifest");
    }
    co_return QString::fromUtf8(utf8);
}

QCoro::Task<void> ChunkedSecureStorage::write(QString key, QString value) {
    auto guard = co_await mutex_.lock();
    checkKey(key);
    const std::optional<QString> old = co_await backend_->readEntry(key);
    const bool hadParts = old && old->startsWith(kManifestMarker);
    // Stays 0 when the old manifest cannot be parsed; deleteParts then finds the parts by probing.
    int oldParts = 0;
    if (hadParts) {
        if (const auto manifest = parseManifest(*old))
            oldParts = manifest->parts;
    }

    const QByteArray utf8 = value.toUtf8();
    // A short value that starts with the marker must go in parts too, or read would take it for a
    // manifest.
    if (utf8.size() <= kMaxEntryBytes && !value.startsWith(kManifestMarker)) {
        // Replacing the manifest before deleting its parts means an interruption leaves only parts
        // that nothing refers to.
        co_await backend_->writeEntry(key, value);
        if (hadParts)
            co_await deleteParts(key, 0, oldParts);
        co_return;
    }

    // Parts first and the manifest last, so a reader never sees a manifest whose parts are not
    // there yet; an interrupted write leaves a mismatch that reads as Corrupt, not as a wrong value.
    const QStringList parts = splitUtf8(utf8, kMaxEntryBytes);
    for (int i = 0; i < parts.size(); ++i) {
        const QString part = partKey(key, i);
        co_await backend_->writeEntry(part, parts[i]);
    }
    // Arguments are built before co_await: GCC 12 mishandles some temporaries inside co_await.
    Manifest manifest;
    manifest.parts = static_cast<int>(parts.size());
    manifest.bytes = utf8.size();
    manifest.sha256Hex = sha256Hex(utf8);
    const QString manifestEntry = manifestText(manifest);
    co_await backend_->writeEntry(key, manifestEntry);
    const int written = static_cast<int>(parts.size());
    // Going from 5 parts to 3 deletes parts 3 and 4, then probes from 5. Going from 2 to 4 has
    // none to delete and probes from 4.
    co_await deleteParts(key, written, oldParts);
}

QCoro::Task<void> ChunkedSecureStorage::remove(QString key) {
    auto guard = co_await mutex_.lock();
    checkKey(key);
    const std::optional<QString> old = co_await backend_->readEntry(key);
    if (!old)
        co_return;
    // The key goes first: should the parts outlive an interruption, nothing points at them.
    co_await backend_->deleteEntry(key);
    if (old->startsWith(kManifestMarker)) {
        const auto manifest = parseManifest(*old);
        const int known = manifest ? manifest->parts : 0;
        co_await deleteParts(key, 0, known);
    }
}

// Looks only at the key's own entry, so a value whose parts are damaged still counts as present
// although read throws.
QCoro::Task<bool> ChunkedSecureStorage::containsKey(QString key) {
    auto guard = co_await mutex_.lock();
    checkKey(key);
    const std::optional<QString> entry = co_await backend_->readEntry(key);
    co_return entry.has_value();
}

QCoro::Task<void> ChunkedSecureStorage::deleteParts(QString key, int from, int known) {
    // These are deleted without a look first, so a gap among the known parts does not end the
    // cleanup.
    for (int i = from; i < known; ++i) {
        const QString part = partKey(key, i);
        co_await backend_->deleteEntry(part);
    }
    // Beyond the known count the first absent index ends the search.
    for (int i = std::max(from, known);; ++i) {
        const QString part = partKey(key, i);
        const std::optional<QString> leftover = co_await backend_->readEntry(part);
        if (!leftover)
            break;
        co_await backend_->deleteEntry(part);
    }
}

} // namespace vl::plugins
