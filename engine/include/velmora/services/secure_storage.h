// The operating system's secure key-value store, as the application sees it.
#ifndef VELMORA_SERVICES_SECURE_STORAGE_H_
#define VELMORA_SERVICES_SECURE_STORAGE_H_

#include <QString>
#include <optional>
#include <stdexcept>
#include <string>

#include <qcoro/qcorotask.h>

namespace vl::services {

// A failure of the store itself. A missing key is not an error: it reads as none.
class SecureStorageError : public std::runtime_error {
public:
    enum class Kind {
        Unavailable,  // no keyring service, or it could not be reached
        AccessDenied, // the keyring refused (locked, or the user said no)
        Corrupt,      // an entry exists but cannot be read back whole (missing or mismatched parts)
        InvalidKey,   // the key cannot be stored
        Failed,       // anything else the backend reported
    };
    SecureStorageError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

// Values of any size round-trip. Operations run one after another in the order they were started.
class SecureStorage {
public:
    static constexpr const char* kServiceName = "velmora.secure_storage";

    virtual ~SecureStorage() = default;
    // The stored value, or none when the key is absent. Throws SecureStorageError.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // Stores (or replaces) the value. Throws SecureStorageError.
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    // Removes the key; removing an absent key is not an error. Throws SecureStorageError.
    virtual QCoro::Task<void> remove(QString key) = 0;
    virtual QCoro::Task<bool> containsKey(QString key) = 0;
};

} // namespace vl::services

#endif // VELMORA_SERVICES_SECURE_STORAGE_H_
