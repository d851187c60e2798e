#include "app/meeting_note/meeting_note_recorder_lock.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vl {

namespace {

QString spoolFolderOf(const QString& folder) {
    if (!folder.isEmpty())
        return QDir::cleanPath(QDir(folder).absolutePath());
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .filePath(QStringLiteral("meeting_note_audio"));
}

// Read-only is enough to lock. Close-on-exec: a program the app starts must not inherit the lock and hold it on
// after the app has ended.
int openFolder(const QString& folder) {
    QDir().mkpath(folder);
    int fd = -1;
    do
        fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Tries the lock on `fd` without waiting: 1 taken, 0 held through another open of the folder, -1 failed.
int tryLock(int fd) {
    int result = -1;
    do
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0)
        return 1;
    return errno == EWOULDBLOCK ? 0 : -1;
}

} // namespace

MeetingNoteRecorderLock::MeetingNoteRecorderLock(const QString& spoolFolder) : path_(spoolFolderOf(spoolFolder)) {}

MeetingNoteRecorderLock::MeetingNoteRecorderLock(MeetingNoteRecorderLock&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), claims_(std::exchange(other.claims_, 0)) {}

MeetingNoteRecorderLock& MeetingNoteRecorderLock::operator=(MeetingNoteRecorderLock&& other) noexcept {
    if (this != &other) {
        close();
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, -1);
        claims_ = std::exchange(other.claims_, 0);
    }
    return *this;
}

MeetingNoteRecorderLock::~MeetingNoteRecorderLock() { close(); }

void MeetingNoteRecorderLock::close() {
    if (fd_ >= 0)
        ::close(fd_); // the lock goes with the last descriptor of this open
    fd_ = -1;
    claims_ = 0;
}

bool MeetingNoteRecorderLock::claim() {
    if (fd_ < 0) {
        const int fd = openFolder(path_);
        const int taken = fd < 0 ? -1 : tryLock(fd);
        if (taken == 1) {
            fd_ = fd;
        } else {
            const int error = errno;
            if (fd >= 0)
                ::close(fd);
            if (taken == 0) {
                qWarning().noquote() << "[meeting_note] another copy of the app holds this spool";
                return false;
            }
            // Nothing to lock, for any copy: recording goes on.
            qWarning().noquote() << "[meeting_note] recorder lock failure:" << std::strerror(error);
        }
    }
    ++claims_;
    return true;
}

void MeetingNoteRecorderLock::release() {
    if (claims_ > 0 && --claims_ == 0)
        close();
}

bool MeetingNoteRecorderLock::busyElsewhere() const {
    if (fd_ >= 0)
        return false;
    int fd = -1;
    do
        fd = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    const int taken = tryLock(fd);
    ::close(fd); // and with it the probe's lock
    return taken == 0;
}

} // namespace vl
