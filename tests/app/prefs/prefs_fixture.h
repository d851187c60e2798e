#pragma once

#include "kit/prefs/prefs_store.h"

#include <QDir>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <exception>

#include <functional>
#include <memory>

// A preferences file in a fresh folder, and an opener that the controllers call like the shared store.
struct PrefsFixture {
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("preferences.json")); }
    std::shared_ptr<vl::kit::prefs::PrefsStore> store() { return vl::kit::prefs::PrefsStore::open(path()); }
    std::function<std::shared_ptr<vl::kit::prefs::PrefsStore>()> opener() {
        return [this] { return vl::kit::prefs::PrefsStore::open(path()); };
    }
    // The file's place taken by a folder: opening works, every write fails.
    void breakWrites() { QDir().mkdir(path()); }
};

// Runs a task to its end and rethrows its failure here (waiting on a task that throws must not hang the test).
inline void runTask(QCoro::Task<void> task) {
    std::exception_ptr error;
    QCoro::waitFor([](QCoro::Task<void> t, std::exception_ptr& err) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
            err = std::current_exception();
        }
    }(std::move(task), error));
    if (error)
        std::rethrow_exception(error);
}
