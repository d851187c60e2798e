#include "app/meeting_note/meeting_note_spool.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace vl {

MeetingNoteSpool::MeetingNoteSpool(QString folder) : folder_(std::move(folder)) {
    if (folder_.isEmpty())
        folder_ = QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
                      .filePath(QStringLiteral("meeting_note_audio"));
}

QString MeetingNoteSpool::noteFolder(std::int64_t noteId) const {
    return QDir(folder_).filePath(QString::number(noteId));
}

static QString chunkName(const MeetingNoteChunk& chunk) {
    return QStringLiteral("%1_%2.pcm").arg(chunk.segment).arg(chunk.seq);
}

bool MeetingNoteSpool::save(std::int64_t noteId, const std::vector<MeetingNoteChunk>& chunks) {
    for (const MeetingNoteChunk& chunk : chunks) {
        if (!put(noteId, chunk))
            return false;
    }
    return true;
}

bool MeetingNoteSpool::put(std::int64_t noteId, const MeetingNoteChunk& chunk) {
    const QString dir = noteFolder(noteId);
    if (!QDir().mkpath(dir)) {
        qWarning().noquote() << "[meeting_note] keep audio failure: cannot create" << dir;
        return false;
    }
    QSaveFile file(QDir(dir).filePath(chunkName(chunk)));
    if (!file.open(QIODevice::WriteOnly) || file.write(chunk.bytes) != chunk.bytes.size() || !file.commit()) {
        qWarning().noquote() << "[meeting_note] keep audio failure:" << file.errorString();
        return false;
    }
    return true;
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

void MeetingNoteSpool::clear(std::int64_t noteId) { QDir(noteFolder(noteId)).removeRecursively(); }

bool MeetingNoteSpool::has(std::int64_t noteId) const {
    return !QDir(noteFolder(noteId)).entryList({QStringLiteral("*.pcm")}, QDir::Files).isEmpty();
}

} // namespace vl
