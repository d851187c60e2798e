/*
 * Reads, writes and deletes single entries of the system keyring, running one QtKeychain job per
 * call. The methods build a job with makeJob, await it through run, and then look at its error,
 * which errorOf turns into the exception that callers see. An absent entry is an ordinary outcome
 * for reading and deleting, not a failure.
 */
#include "plugins/secure_storage/src/keychain_backend.h"

#include <memory>

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include "velmora/services/secure_storage.h"

namespace vl::plugins {
namespace {

using services::SecureStorageError;

// Deletion waits for the event loop because the coroutine may be resumed from the job's own
// finished signal, where deleting the job at once would destroy an object still in use.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

template <typename JobT>
std::unique_ptr<JobT, DeleteLater> makeJob(const QString& service, const QString& key) {
    std::unique_ptr<JobT, DeleteLater> job(new JobT(service));
    // A job deletes itself after finishing by default. The unique_ptr owns it here, and the
    // callers still read its error and data after the signal.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// Returns normally even when the job failed, so the caller must check job->error() afterwards. The
// caller also keeps ownership and must hold the job until this completes.
QCoro::Task<void> run(QKeychain::Job* job) {
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
}

// The error for a finished job; the key is named, the value never is.
SecureStorageError errorOf(const QKeychain::Job& job, const char* action) {
    SecureStorageError::Kind kind = SecureStorageError::Kind::Failed;
    switch (job.error()) {
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::OtherError: // the Secret Service backend reports an unreachable bus or service this way
        kind = SecureStorageError::Kind::Unavailable;
        break;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        kind = SecureStorageError::Kind::AccessDenied;
        break;
    // Any other error keeps the general kind Failed set above.
    default:
        break;
    }
    const QString message = QStringLiteral("[secure_storage] %1 failure: %2 (key \"%3\")")
                                .arg(QLatin1String(action), job.errorString(), job.key());
    return SecureStorageError(kind, message.toStdString());
}

} // namespace

KeychainBackend::KeychainBackend(QString service) : service_(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainBackend::readEntry(QString key) {
    auto job = makeJob<QKeychain::ReadPasswordJob>(service_, key);
    co_await run(job.get());
    // Must come before the general check, which would throw for a key that was simply never
    // stored.
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw errorOf(*job, "read");
    // Decodes the UTF-8 bytes that writeEntry stored.
    co_return QString::fromUtf8(job->binaryData());
}

QCoro::Task<void> KeychainBackend::writeEntry(QString key, QString value) {
    auto job = makeJob<QKeychain::WritePasswordJob>(service_, key);
    // As bytes: a text entry would end at the first NUL character on some keyrings.
    job->setBinaryData(value.toUtf8());
    co_await run(job.get());
    if (job->error() != QKeychain::NoError)
        throw errorOf(*job, "write");
}

QCoro::Task<void> KeychainBackend::deleteEntry(QString key) {
    auto job = makeJob<QKeychain::DeletePasswordJob>(service_, key);
    co_await run(job.get());
    // Accepting EntryNotFound keeps the promise of SecretBackend that deleting an absent entry
    // succeeds.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw errorOf(*job, "delete");
}

} // namespace vl::plugins
