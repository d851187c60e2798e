#pragma once

#include <QString>

#include <memory>

class QLockFile;

namespace vl {

// One copy of the app records into a spool at a time: a lock held while a recording lives. It sits in the member's
// runtime folder, not beside the spool (a spool that refuses writes still has its lock) nor in the shared temporary
// folder (where anyone could take its name first); its name is made from the spool's canonical path, so two ways of
// writing one folder meet at one lock.
class MeetingNoteRecorderLock {
public:
    explicit MeetingNoteRecorderLock(const QString& spoolFolder = {});
    MeetingNoteRecorderLock(MeetingNoteRecorderLock&&) noexcept;
    MeetingNoteRecorderLock& operator=(MeetingNoteRecorderLock&&) noexcept;
    ~MeetingNoteRecorderLock();

    // Takes the lock for a recording of this copy of the app; false while another copy holds it. A lock left by a
    // copy that ended without releasing it is taken over.
    bool claim();
    void release();
    // Another running copy of the app records into the spool now.
    bool busyElsewhere() const;
    QString path() const { return path_; }

private:
    bool heldByAnotherCopy() const;

    QString path_;
    std::unique_ptr<QLockFile> lock_;
    int claims_ = 0; // recordings holding the lock
};

} // namespace vl
