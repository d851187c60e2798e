#pragma once
// An in-memory secure store that can be told to fail, for tests that need a broken keyring.

#include <QHash>
#include <QTimer>

#include <QCoroTimer>

#include "velmora/services/secure_storage.h"

namespace vl::test {

class FakeSecureStorage : public services::SecureStorage {
public:
    QHash<QString, QString> entries;
    bool failing = false;
    // A real keyring answers deletions later, over D-Bus: let other work run in between.
    bool deferRemovals = false;
    QStringList removed;

    QCoro::Task<std::optional<QString>> read(QString key) override {
        check();
        if (!entries.contains(key))
            co_return std::nullopt;
        co_return entries.value(key);
    }
    QCoro::Task<void> write(QString key, QString value) override {
        check();
        entries.insert(key, value);
        co_return;
    }
    QCoro::Task<void> remove(QString key) override {
        check();
        if (deferRemovals) {
            QTimer later;
            later.setSingleShot(true);
            later.start(0);
            co_await later;
        }
        removed.append(key);
        entries.remove(key);
        co_return;
    }
    QCoro::Task<bool> containsKey(QString key) override {
        check();
        co_return entries.contains(key);
    }

private:
    void check() const {
        if (failing)
            throw services::SecureStorageError(services::SecureStorageError::Kind::Unavailable, "keyring gone");
    }
};

} // namespace vl::test
