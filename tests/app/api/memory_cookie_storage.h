#pragma once
// Cookie jar storage kept in memory, for tests that look at what the jar writes.

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <optional>

#include "app/api/persistent_cookie_jar.h"

namespace vl::test {

class MemoryCookieStorage : public CookieStorage {
public:
    QHash<QString, QString> entries;
    QCoro::Task<std::optional<QString>> read(QString key) override {
        if (!entries.contains(key))
            co_return std::nullopt;
        co_return entries.value(key);
    }
    QCoro::Task<void> write(QString key, QString value) override {
        entries.insert(key, value);
        co_return;
    }
    QCoro::Task<void> remove(QString key) override {
        entries.remove(key);
        co_return;
    }
};

} // namespace vl::test
