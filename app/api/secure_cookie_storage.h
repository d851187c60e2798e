#pragma once

#include "app/api/persistent_cookie_jar.h"

namespace vl::services {
class SecureStorage;
} // namespace vl::services

namespace vl {

// The jar's entries in the secure store under "cookie_" + key. Store failures read as none and drop writes.
class SecureCookieStorage : public CookieStorage {
public:
    // nullptr: the platform's secure store, looked up at each call.
    explicit SecureCookieStorage(services::SecureStorage* store = nullptr) : store_(store) {}

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    static QString storeKey(const QString& key) { return QStringLiteral("cookie_") + key; }

private:
    services::SecureStorage* store() const;
    services::SecureStorage* store_;
};

} // namespace vl
