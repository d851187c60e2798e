#include "app/meeting_note/meeting_note_spool.h"

#include "kit/prefs/pref.h"
#include "kit/prefs/prefs_store.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStorageInfo>

#include <algorithm>

namespace vl {

namespace {

const QString kStartedName = QStringLiteral("started");
const QString kLostName = QStringLiteral("lost");

// The notes this computer started, and those of them that lost audio, per member: ids as text.
const char* const kStartedPref = "meeting_notes_started_here";
const char* const kLostPref = "meeting_notes_lost";

kit::prefs::Pref<QStringList> notesPref(const char* base, std::optional<std::int64_t> member) {
    const kit::prefs::MemberPref<QStringList> pref(base, {});
    return member ? pref.of(static_cast<qint64>(*member)) : pref.of(QString());
}

QString chunkName(const MeetingNoteChunk& chunk) {
    return QStringLiteral("%1_%2.pcm").arg(chunk.segment).arg(chunk.seq);
}

// The nearest folder on the way to `path` that exists: where a failed write's reason is read.
QString existingAncestor(const QString& path) {
    QFileInfo info(path);
    while (!info.exists() && !info.isRoot() && info.absolutePath() != info.absoluteFilePath())
        info = QFileInfo(info.absolutePath());
    return info.absoluteFilePath();
}

// Why a write of `bytes` under `dir` failed: the error the file reported says little on every platform, so the
// disk is asked.
MeetingNoteKeep failureReason(const QString& dir, qsizetype bytes, bool couldNotCreate) {
    const QString at = existingAncestor(dir);
    const QStorageInfo storage(at);
    if (storage.isValid() && storage.isReady()) {
        if (storage.isReadOnly())
            return MeetingNoteKeep::NoAccess;
        // The temporary copy of a replaced file needs the room too.
        if (storage.bytesAvailable() < bytes + 64 * 1024)
            return MeetingNoteKeep::NoSpace;
    }
    const QFileInfo folder(at);
    if (couldNotCreate || !folder.isWritable())
        return MeetingNoteKeep::NoAccess;
    return MeetingNoteKeep::Failed;
}

} // namespace

MeetingNoteSpool::MeetingNoteSpool(QString folder, std::shared_ptr<kit::prefs::PrefsStore> prefs)
    : folder_(std::move(folder)), prefs_(std::move(prefs)) {
    if (folder_.isEmpty()) {
        folder_ = QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
                      .filePath(QStringLiteral("meeting_note_audio"));
        sharedPrefs_ = !prefs_;
    }
}

MeetingNoteSpool::MeetingNoteSpool(MeetingNoteSpool&&) noexcept = default;
MeetingNoteSpool& MeetingNoteSpool::operator=(MeetingNoteSpool&&) noexcept = default;
MeetingNoteSpool::~MeetingNoteSpool() = default;

std::shared_ptr<kit::prefs::PrefsStore> MeetingNoteSpool::prefs() const {
    if (!prefs_ && sharedPrefs_)
        return kit::prefs::PrefsStore::shared();
    return prefs_;
}

void MeetingNoteSpool::prefsAdd(const char* base, std::optional<std::int64_t> member, std::int64_t noteId) {
    const auto store = prefs();
    if (!store)
        return;
    const auto pref = notesPref(base, member);
    QStringList ids = pref.read(*store);
    const QString id = QString::number(noteId);
    if (ids.contains(id))
        return;
    ids.append(id);
    try {
        pref.write(*store, ids);
    } catch (const kit::prefs::PrefsError& error) {
        qWarning().noquote() << "[meeting_note] keep mark failure:" << error.what();
    }
}

void MeetingNoteSpool::prefsRemove(const char* base, std::optional<std::int64_t> member, std::int64_t noteId) {
    const auto store = prefs();
    if (!store)
        return;
    const auto pref = notesPref(base, member);
    QStringList ids = pref.read(*store);
    if (ids.removeAll(QString::number(noteId)) == 0)
        return;
    try {
        if (ids.isEmpty())
            pref.reset(*store);
        else
            pref.write(*store, ids);
    } catch (const kit::prefs::PrefsError& error) {
        qWarning().noquote() << "[meeting_note] forget mark failure:" << error.what();
    }
}

bool MeetingNoteSpool::prefsHas(const char* base, std::optional<std::int64_t> member, std::int64_t noteId) const {
    const auto store = prefs();
    return store && notesPref(base, member).read(*store).contains(QString::number(noteId));
}

QString MeetingNoteSpool::noteFolder(std::int64_t noteId) const {
    return QDir(folder_).filePath(QString::number(noteId));
}

MeetingNoteKeep MeetingNoteSpool::save(std::int64_t noteId, const std::vector<MeetingNoteChunk>& chunks) {
    // One chunk refused says nothing of the next (a smaller one may still fit): every chunk is tried.
    MeetingNoteKeep first = MeetingNoteKeep::Kept;
    for (const MeetingNoteChunk& chunk : chunks) {
        const MeetingNoteKeep kept = put(noteId, chunk);
        if (first == MeetingNoteKeep::Kept)
            first = kept;
    }
    return first;
}

MeetingNoteKeep MeetingNoteSpool::write(const QString& dir, const QString& name, const QByteArray& bytes) {
    const QString path = QDir(dir).filePath(name);
    if (writeCheck_) {
        const MeetingNoteKeep check = writeCheck_(path, bytes.size());
        if (check != MeetingNoteKeep::Kept) {
            qWarning().noquote() << "[meeting_note] keep audio failure: refused" << path;
            return check;
        }
    }
    if (!QDir().mkpath(dir)) {
        qWarning().noquote() << "[meeting_note] keep audio failure: cannot create" << dir;
        return failureReason(dir, bytes.size(), true);
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning().noquote() << "[meeting_note] keep audio failure:" << file.errorString();
        return failureReason(dir, bytes.size(), true);
    }
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        qWarning().noquote() << "[meeting_note] keep audio failure:" << file.errorString();
        return failureReason(dir, bytes.size(), false);
    }
    return MeetingNoteKeep::Kept;
}

MeetingNoteKeep MeetingNoteSpool::put(std::int64_t noteId, const MeetingNoteChunk& chunk) {
    return write(noteFolder(noteId), chunkName(chunk), chunk.bytes);
}

std::vector<MeetingNoteChunk> MeetingNoteSpool::load(std::int64_t noteId) const {
    std::vector<MeetingNoteChunk> out;
    const QDir dir(noteFolder(noteId));
    for (const QString& name : dir.entryList({QStringLiteral("*.pcm")}, QDir::Files)) {
        const QStringList parts = name.chopped(4).split(QLatin1Char('_'));
        bool okSegment = false;
        bool okSeq = false;
        const int segment = parts.value(0).toInt(&okSegment);
        const int seq = parts.value(1).toInt(&okSeq);
        if (parts.size() != 2 || !okSegment || !okSeq)
            continue;
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        out.push_back(MeetingNoteChunk{segment, seq, file.readAll()});
    }
    std::sort(out.begin(), out.end(), [](const MeetingNoteChunk& a, const MeetingNoteChunk& b) {
        return a.segment != b.segment ? a.segment < b.segment : a.seq < b.seq;
    });
    return out;
}

void MeetingNoteSpool::remove(std::int64_t noteId, const MeetingNoteChunk& chunk) {
    const QString dir = noteFolder(noteId);
    QFile::remove(QDir(dir).filePath(chunkName(chunk)));
    // The last chunk gone, the note's folder goes too (rmdir leaves a folder that still holds anything).
    QDir().rmdir(dir);
}

void MeetingNoteSpool::clear(std::int64_t noteId, std::optional<std::int64_t> member) {
    QDir(noteFolder(noteId)).removeRecursively();
    for (const char* base : {kStartedPref, kLostPref}) {
        prefsRemove(base, std::nullopt, noteId);
        if (member)
            prefsRemove(base, member, noteId);
    }
    lostInMemory_.erase(noteId);
    for (auto it = startedInMemory_.begin(); it != startedInMemory_.end();)
        it = it->first == noteId ? startedInMemory_.erase(it) : std::next(it);
}

bool MeetingNoteSpool::has(std::int64_t noteId) const {
    return !QDir(noteFolder(noteId)).entryList({QStringLiteral("*.pcm")}, QDir::Files).isEmpty();
}

void MeetingNoteSpool::rememberStarted(std::int64_t noteId, std::optional<std::int64_t> member) {
    // In memory as well: a disk that refuses the mark still leaves this run knowing the note is its own.
    startedInMemory_.insert({noteId, member.value_or(0)});
    prefsAdd(kStartedPref, member, noteId);
    const QByteArray owner = member ? QByteArray::number(*member) : QByteArray();
    write(noteFolder(noteId), kStartedName, owner);
}

bool MeetingNoteSpool::startedHere(std::int64_t noteId, std::int64_t member) const {
    if (startedInMemory_.count({noteId, member}) || startedInMemory_.count({noteId, 0}))
        return true;
    if (prefsHas(kStartedPref, member, noteId) || prefsHas(kStartedPref, std::nullopt, noteId))
        return true;
    QFile mark(QDir(noteFolder(noteId)).filePath(kStartedName));
    if (mark.open(QIODevice::ReadOnly)) {
        const QByteArray owner = mark.readAll().trimmed();
        return owner.isEmpty() || owner == QByteArray::number(member);
    }
    // Audio kept from before notes were marked can only have been recorded here.
    return has(noteId);
}

void MeetingNoteSpool::markLost(std::int64_t noteId, std::optional<std::int64_t> member) {
    lostInMemory_.insert(noteId);
    prefsAdd(kLostPref, member, noteId);
    write(noteFolder(noteId), kLostName, {});
}

bool MeetingNoteSpool::lost(std::int64_t noteId, std::optional<std::int64_t> member) const {
    return lostInMemory_.count(noteId) > 0 || QFile::exists(QDir(noteFolder(noteId)).filePath(kLostName)) ||
           prefsHas(kLostPref, std::nullopt, noteId) || (member && prefsHas(kLostPref, member, noteId));
}

void MeetingNoteSpool::unmarkLost(std::int64_t noteId, std::optional<std::int64_t> member) {
    lostInMemory_.erase(noteId);
    prefsRemove(kLostPref, std::nullopt, noteId);
    if (member)
        prefsRemove(kLostPref, member, noteId);
    QFile::remove(QDir(noteFolder(noteId)).filePath(kLostName));
}

QString MeetingNoteSpool::lockPath() const {
    // Named after the folder, in the system's temporary folder: a spool that refuses writes still has its lock.
    const QByteArray key = QDir::cleanPath(QFileInfo(folder_).absoluteFilePath()).toUtf8();
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(20));
    return QDir(QDir::tempPath()).filePath(QStringLiteral("velmora-meeting-note-%1.lock").arg(hash));
}

bool MeetingNoteSpool::claimRecorder() {
    if (lock_ && lock_->isLocked()) {
        ++claims_;
        return true;
    }
    lock_ = std::make_unique<QLockFile>(lockPath());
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
        qWarning().noquote() << "[meeting_note] another copy of the app records into" << folder_;
        return false;
    }
    // The lock cannot be made at all (no temporary folder): nothing to share it with, so recording goes on.
    qWarning().noquote() << "[meeting_note] recorder lock failure:" << lock_->error();
    lock_.reset();
    return true;
}

void MeetingNoteSpool::releaseRecorder() {
    if (!lock_ || --claims_ > 0)
        return;
    lock_->unlock();
    lock_.reset();
    claims_ = 0;
}

bool MeetingNoteSpool::recorderBusyElsewhere() const {
    if (lock_ && lock_->isLocked())
        return false;
    QLockFile probe(lockPath());
    probe.setStaleLockTime(0);
    if (probe.tryLock(0)) {
        probe.unlock();
        return false;
    }
    return probe.error() == QLockFile::LockFailedError && heldByAnotherCopy();
}

bool MeetingNoteSpool::heldByAnotherCopy() const {
    // This process holds one recorder; a lock it holds through another spool object is no other copy's.
    qint64 pid = 0;
    QString host;
    QString app;
    QLockFile probe(lockPath());
    if (!probe.getLockInfo(&pid, &host, &app))
        return true;
    return pid != QCoreApplication::applicationPid();
}

} // namespace vl
