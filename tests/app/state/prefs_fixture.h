#pragma once

#include "kit/prefs/prefs_store.h"
#include "kit/state/provider_container.h"

#include <QDir>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>

// The shared preferences store pointed at a file in a fresh folder, and a provider container per test.
struct PrefsFixture {
    PrefsFixture() { vl::kit::prefs::PrefsStore::setSharedPath(path()); }
    ~PrefsFixture() { vl::kit::prefs::PrefsStore::setSharedPath(QString()); }

    QString path() const { return dir.filePath(QStringLiteral("preferences.json")); }
    // A second handle on the file, as another process would see it.
    std::shared_ptr<vl::kit::prefs::PrefsStore> disk() const { return vl::kit::prefs::PrefsStore::open(path()); }
    // Seeds the file before anything opened the shared store.
    std::shared_ptr<vl::kit::prefs::PrefsStore> seed() {
        auto store = disk();
        vl::kit::prefs::PrefsStore::setSharedPath(path());
        return store;
    }
    // The file's place taken by a folder: every later write fails.
    void breakWrites() { QDir().mkdir(path()); }

    QTemporaryDir dir;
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
