#pragma once

#include <QString>

namespace vl {

// One copy of the app records into a spool at a time, and a copy holding audio of the spool in memory keeps it: an
// advisory lock on the spool folder itself, inside the data folder that every copy on it shares whatever runtime
// folder each was given. Locking the folder writes nothing (a spool that refuses writes still locks), meets one folder
// under any of its names, and goes with the process however it ends.
class MeetingNoteRecorderLock {
public:
    explicit MeetingNoteRecorderLock(const QString& spoolFolder = {});
    MeetingNoteRecorderLock(MeetingNoteRecorderLock&& other) noexcept;
    MeetingNoteRecorderLock& operator=(MeetingNoteRecorderLock&& other) noexcept;
    MeetingNoteRecorderLock(const MeetingNoteRecorderLock&) = delete;
    MeetingNoteRecorderLock& operator=(const MeetingNoteRecorderLock&) = delete;
    ~MeetingNoteRecorderLock();

    // Takes the lock for this copy of the app; false while another copy holds it. Each claim is released once.
    bool claim();
    void release();
    // Another running copy of the app holds the spool: it records into it or holds audio of its notes.
    bool busyElsewhere() const;
    // The folder the lock is taken on.
    QString path() const { return path_; }

private:
    void close();

    QString path_;
    int fd_ = -1;    // open while claimed
    int claims_ = 0; // claims not yet released, also of a folder that could not be locked
};

} // namespace vl
