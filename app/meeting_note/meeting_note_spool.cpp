/*
 * Keeps a note's audio chunks, and small named files beside them, on disk in one folder per note
 * id. Chunks and named files share one write routine: it asks the optional check, makes the
 * folder, writes through a QSaveFile and turns a failure into a reason read from the disk. No list
 * of kept chunks is held in memory; loading and asking whether a note has audio read the folder
 * each time, so what an earlier run left is found the same way. Segment and sequence live only in
 * the file name, so writing, loading and removing must agree on its form.
 */
#include "app/meeting_note/meeting_note_spool.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStorageInfo>

#include <algorithm>

namespace vl {

namespace {

// The numbers are not padded: segment 1, seq 12 gives "1_12.pcm", which sorts by name before
// "1_2.pcm". Name order is therefore not recording order.
QString chunkName(const MeetingNoteChunk& chunk) {
    return QStringLiteral("%1_%2.pcm").arg(chunk.segment).arg(chunk.seq);
}

// The nearest folder on the way to `path` that exists: where a failed write's reason is read.
QString existingAncestor(const QString& path) {
    QFileInfo info(path);
    // If only /a exists, /a/b/7 climbs to /a. The last condition stops at a path that is its own
    // parent, so the loop ends even when nothing on the way exists.
    while (!info.exists() && !info.isRoot() && info.absolutePath() != info.absoluteFilePath())
        info = QFileInfo(info.absolutePath());
    return info.absoluteFilePath();
}

// Why a write of `bytes` under `dir` failed: the error the file reported says little on every platform, so the
// disk is asked.
MeetingNoteKeep failureReason(const QString& dir, qsizetype bytes, bool couldNotCreate) {
    const QString at = existingAncestor(dir);
    const QStorageInfo storage(at);
    // A volume that cannot be asked falls through to the folder's permissions. For 100000 bytes,
    // less than 165536 available counts as NoSpace; a read-only volume answers NoAccess first,
    // however full it is.
    if (storage.isValid() && storage.isReady()) {
        if (storage.isReadOnly())
            return MeetingNoteKeep::NoAccess;
        // The temporary copy of a replaced file needs the room too.
        if (storage.bytesAvailable() < bytes + 64 * 1024)
            return MeetingNoteKeep::NoSpace;
    }
    const QFileInfo folder(at);
    // A folder or file that could not be created is NoAccess whatever isWritable says. Failed is
    // left for a write or commit that broke off with room on the disk and a writable folder.
    if (couldNotCreate || !folder.isWritable())
        return MeetingNoteKeep::NoAccess;
    return MeetingNoteKeep::Failed;
}

} // namespace

MeetingNoteSpool::MeetingNoteSpool(QString folder) : folder_(std::move(folder)) {
    // Only the path is settled here; the folder itself appears with the first write.
    if (folder_.isEmpty()) {
        folder_ = QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
                      .filePath(QStringLiteral("meeting_note_audio"));
        appFolder_ = true;
    }
}

QString MeetingNoteSpool::noteFolder(std::int64_t noteId) const {
    return QDir(folder_).filePath(QString::number(noteId));
}

MeetingNoteKeep MeetingNoteSpool::save(std::int64_t noteId, const std::vector<MeetingNoteChunk>& chunks) {
    // One chunk refused says nothing of the next (a smaller one may still fit): every chunk is tried.
    MeetingNoteKeep first = MeetingNoteKeep::Kept;
    for (const MeetingNoteChunk& chunk : chunks) {
        const MeetingNoteKeep kept = put(noteId, chunk);
        // The first failure sticks: Kept, NoSpace, Failed returns NoSpace. An empty list returns
        // Kept.
        if (first == MeetingNoteKeep::Kept)
            first = kept;
    }
    return first;
}

MeetingNoteKeep MeetingNoteSpool::write(const QString& dir, const QString& name, const QByteArray& bytes) {
    const QString path = QDir(dir).filePath(name);
    // Asked before anything touches the disk, so a refused write creates no folder and leaves an
    // earlier file under the name as it was.
    if (writeCheck_) {
        const MeetingNoteKeep check = writeCheck_(path, bytes.size());
        if (check != MeetingNoteKeep::Kept) {
            qWarning().noquote() << "[meeting_note] keep audio failure: refused" << path;
            return check;
        }
    }
    // mkpath also succeeds when the folder is already there. It runs on every write because
    // removing the last chunk takes the folder away.
    if (!QDir().mkpath(dir)) {
        qWarning().noquote() << "[meeting_note] keep audio failure: cannot create" << dir;
        return failureReason(dir, bytes.size(), true);
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning().noquote() << "[meeting_note] keep audio failure:" << file.errorString();
        return failureReason(dir, bytes.size(), true);
    }
    // QSaveFile fills a temporary file and puts it in place only on commit. A short write skips
    // the commit, so the earlier bytes under this name survive.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        qWarning().noquote() << "[meeting_note] keep audio failure:" << file.errorString();
        return failureReason(dir, bytes.size(), false);
    }
    return MeetingNoteKeep::Kept;
}

MeetingNoteKeep MeetingNoteSpool::put(std::int64_t noteId, const MeetingNoteChunk& chunk) {
    return write(noteFolder(noteId), chunkName(chunk), chunk.bytes);
}

MeetingNoteKeep MeetingNoteSpool::putFile(std::int64_t noteId, const QString& name, const QByteArray& bytes) {
    return write(noteFolder(noteId), name, bytes);
}

std::optional<QByteArray> MeetingNoteSpool::readFile(std::int64_t noteId, const QString& name) const {
    QFile file(QDir(noteFolder(noteId)).filePath(name));
    // A file that is missing or cannot be opened gives nullopt; an empty one gives an empty array.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

void MeetingNoteSpool::removeFile(std::int64_t noteId, const QString& name) {
    QFile::remove(QDir(noteFolder(noteId)).filePath(name));
}

std::vector<MeetingNoteChunk> MeetingNoteSpool::load(std::int64_t noteId) const {
    std::vector<MeetingNoteChunk> out;
    const QDir dir(noteFolder(noteId));
    for (const QString& name : dir.entryList({QStringLiteral("*.pcm")}, QDir::Files)) {
        // "3_12.pcm" loses its last four characters and splits into 3 and 12. value() returns an
        // empty string for a missing part, so a name without an underscore fails the number check
        // and is skipped.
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
    std::sort(out.begin(), out.end(), recordedBefore);
    return out;
}

void MeetingNoteSpool::remove(std::int64_t noteId, const MeetingNoteChunk& chunk) {
    const QString dir = noteFolder(noteId);
    QFile::remove(QDir(dir).filePath(chunkName(chunk)));
    // The last chunk gone, the note's folder goes too (rmdir leaves a folder that still holds anything).
    QDir().rmdir(dir);
}

void MeetingNoteSpool::clear(std::int64_t noteId) { QDir(noteFolder(noteId)).removeRecursively(); }

bool MeetingNoteSpool::has(std::int64_t noteId) const {
    // Judged by names alone, without opening or parsing a file. A folder holding only the note's
    // other small files, or no folder, gives false.
    return !QDir(noteFolder(noteId)).entryList({QStringLiteral("*.pcm")}, QDir::Files).isEmpty();
}

} // namespace vl
