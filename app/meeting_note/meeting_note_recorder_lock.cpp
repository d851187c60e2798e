#include "app/meeting_note/meeting_note_recorder_lock.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

namespace vl {

namespace {

// The spool's path with every link and "..", so that one folder has one name: the folder may not exist yet, so the
// nearest existing folder on the way is made canonical and the rest is added to it.
QString canonicalFolder(const QString& folder) {
    QString rest;
    QFileInfo info(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    while (!info.exists() && !info.isRoot() && info.absolutePath() != info.absoluteFilePath()) {
        rest = rest.isEmpty() ? info.fileName() : info.fileName() + QLatin1Char('/') + rest;
        info = QFileInfo(info.absolutePath());
    }
    const QString base = info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
    return QDir::cleanPath(rest.isEmpty() ? base : base + QLatin1Char('/') + rest);
}

QString lockFolder() {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return runtime;
    // No runtime folder: the member's own configuration folder, never a shared one.
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
}

QString lockPathFor(const QString& spoolFolder) {
    QString folder = spoolFolder;
    if (folder.isEmpty())
        folder = QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
                     .filePath(QStringLiteral("meeting_note_audio"));
    const QByteArray key = canonicalFolder(folder).toUtf8();
    const QString hash =
        QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32));
    return QDir(lockFolder()).filePath(QStringLiteral("velmora-meeting-note-%1.lock").arg(hash));
}

} // namespace

MeetingNoteRecorderLock::MeetingNoteRecorderLock(const QString& spoolFolder) : path_(lockPathFor(spoolFolder)) {}
MeetingNoteRecorderLock::MeetingNoteRecorderLock(MeetingNoteRecorderLock&&) noexcept = default;
MeetingNoteRecorderLock& MeetingNoteRecorderLock::operator=(MeetingNoteRecorderLock&&) noexcept = default;
MeetingNoteRecorderLock::~MeetingNoteRecorderLock() = default;

bool MeetingNoteRecorderLock::claim() {
    if (lock_ && lock_->isLocked()) {
        ++claims_;
        return true;
    }
    QDir().mkpath(QFileInfo(path_).absolutePath());
    lock_ = std::make_unique<QLockFile>(path_);
    // Only a copy that is no longer running lets go of the lock, however long it has recorded.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0)) {
        claims_ = 1;
        return true;
    }
    if (lock_->error() == QLockFile::LockFailedError) {
        lock_.reset();
        if (!heldByAnotherCopy())
            return true;
        qWarning().noquote() << "[meeting_note] another copy of the app records into this spool";
        return false;
    }
    // The lock cannot be made at all: nothing to share it with, so recording goes on.
    qWarning().noquote() << "[meeting_note] recorder lock failure:" << lock_->error();
    lock_.reset();
    return true;
}

void MeetingNoteRecorderLock::release() {
    if (!lock_ || --claims_ > 0)
        return;
    lock_->unlock();
    lock_.reset();
    claims_ = 0;
}

bool MeetingNoteRecorderLock::busyElsewhere() const {
    if (lock_ && lock_->isLocked())
        return false;
    if (!QFileInfo::exists(path_))
        return false;
    QLockFile probe(path_);
    probe.setStaleLockTime(0);
    if (probe.tryLock(0)) {
        probe.unlock();
        return false;
    }
    return probe.error() == QLockFile::LockFailedError && heldByAnotherCopy();
}

bool MeetingNoteRecorderLock::heldByAnotherCopy() const {
    // This process holds one recorder; a lock it holds through another lock object is no other copy's.
    qint64 pid = 0;
    QString host;
    QString app;
    QLockFile probe(path_);
    if (!probe.getLockInfo(&pid, &host, &app))
        return true;
    return pid != QCoreApplication::applicationPid();
}

} // namespace vl
