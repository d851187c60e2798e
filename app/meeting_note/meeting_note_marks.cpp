/*
 * Records two marks per note, started and lost, in up to three places: sets in memory, lists in
 * the preferences store and mark files in the note's folder. Setting a mark tries every place
 * available, and a query accepts a mark found in any of them, so one failed write does not lose
 * it. For the same reason, removing a mark has to clear all the places, or a leftover would bring
 * it back.
 */
#include "app/meeting_note/meeting_note_marks.h"

#include "app/meeting_note/meeting_note_spool.h"
#include "kit/prefs/pref.h"
#include "kit/prefs/prefs_store.h"

#include <QDebug>
#include <QStringList>

namespace vl {

namespace {

const QString kStartedName = QStringLiteral("started");
const QString kLostName = QStringLiteral("lost");

// The notes this computer started, and those of them that lost audio, per member: ids as text.
const char* const kStartedPref = "meeting_notes_started_here";
const char* const kLostPref = "meeting_notes_lost";

// Notes whose member is unknown share one list, which is why queries and removals try nullopt
// besides the member.
kit::prefs::Pref<QStringList> notesPref(const char* base, std::optional<std::int64_t> member) {
    const kit::prefs::MemberPref<QStringList> pref(base, {});
    return member ? pref.of(static_cast<qint64>(*member)) : pref.of(QString());
}

} // namespace

MeetingNoteMarks::MeetingNoteMarks(MeetingNoteSpool* files, std::shared_ptr<kit::prefs::PrefsStore> prefs)
    : files_(files), prefs_(std::move(prefs)) {}

// Returns null when no store was passed in and the spool is absent or not the app's own. The three
// helpers below then do nothing, and the marks live in memory and in files only.
std::shared_ptr<kit::prefs::PrefsStore> MeetingNoteMarks::prefs() const {
    // The app's own store is opened at first use only.
    if (!prefs_ && files_ && files_->isAppFolder())
        return kit::prefs::PrefsStore::shared();
    return prefs_;
}

void MeetingNoteMarks::prefsAdd(const char* base, std::optional<std::int64_t> member, std::int64_t noteId) {
    const auto store = prefs();
    if (!store)
        return;
    const auto pref = notesPref(base, member);
    QStringList ids = pref.read(*store);
    const QString id = QString::number(noteId);
    // Marking the same note twice leaves one entry and causes no second write.
    if (ids.contains(id))
        return;
    ids.append(id);
    // A failed write is logged and goes no further, so the caller still gets to write its mark
    // file.
    try {
        pref.write(*store, ids);
    } catch (const kit::prefs::PrefsError& error) {
        qWarning().noquote() << "[meeting_note] keep mark failure:" << error.what();
    }
}

void MeetingNoteMarks::prefsRemove(const char* base, std::optional<std::int64_t> member, std::int64_t noteId) {
    const auto store = prefs();
    if (!store)
        return;
    const auto pref = notesPref(base, member);
    QStringList ids = pref.read(*store);
    // Nothing is written when the id was not listed, the usual case for one of the two lists that
    // a removal tries.
    if (ids.removeAll(QString::number(noteId)) == 0)
        return;
    try {
        // The last id takes the whole entry with it, so no empty list stays in the store.
        if (ids.isEmpty())
            pref.reset(*store);
        else
            pref.write(*store, ids);
    } catch (const kit::prefs::PrefsError& error) {
        qWarning().noquote() << "[meeting_note] forget mark failure:" << error.what();
    }
}

bool MeetingNoteMarks::prefsHas(const char* base, std::optional<std::int64_t> member, std::int64_t noteId) const {
    const auto store = prefs();
    return store && notesPref(base, member).read(*store).contains(QString::number(noteId));
}

void MeetingNoteMarks::rememberStarted(std::int64_t noteId, std::optional<std::int64_t> member) {
    // In memory as well: a disk that refuses the mark still leaves this run knowing the note is its own.
    startedInMemory_.insert({noteId, member.value_or(0)});
    prefsAdd(kStartedPref, member, noteId);
    // The file's content is the member's number, or nothing when the member is unknown;
    // startedHere reads it back in that form.
    if (files_)
        files_->putFile(noteId, kStartedName, member ? QByteArray::number(*member) : QByteArray());
}

bool MeetingNoteMarks::startedHere(std::int64_t noteId, std::int64_t member) const {
    // Member 0 here, and nullopt in the next check, stand for an unknown member. A note remembered
    // that way counts as started here for whichever member asks.
    if (startedInMemory_.count({noteId, member}) || startedInMemory_.count({noteId, 0}))
        return true;
    if (prefsHas(kStartedPref, member, noteId) || prefsHas(kStartedPref, std::nullopt, noteId))
        return true;
    if (!files_)
        return false;
    // A file holding "42" says yes to member 42 and no to member 7, while an empty one says yes to
    // both. When the file exists its answer is final, and the check for kept audio is not reached.
    if (const auto mark = files_->readFile(noteId, kStartedName)) {
        const QByteArray owner = mark->trimmed();
        return owner.isEmpty() || owner == QByteArray::number(member);
    }
    // Audio kept from before notes were marked can only have been recorded here.
    return files_->has(noteId);
}

void MeetingNoteMarks::markLost(std::int64_t noteId, std::optional<std::int64_t> member) {
    // Memory and the mark file go by note alone; only the preferences entry depends on the member.
    lostInMemory_.insert(noteId);
    prefsAdd(kLostPref, member, noteId);
    if (files_)
        files_->putFile(noteId, kLostName, {});
}

bool MeetingNoteMarks::lost(std::int64_t noteId, std::optional<std::int64_t> member) const {
    // The mark file counts by being there, whatever it contains. Without a member, only the shared
    // list of the preferences is looked at.
    return lostInMemory_.count(noteId) > 0 || (files_ && files_->readFile(noteId, kLostName)) ||
           prefsHas(kLostPref, std::nullopt, noteId) || (member && prefsHas(kLostPref, member, noteId));
}

void MeetingNoteMarks::unmarkLost(std::int64_t noteId, std::optional<std::int64_t> member) {
    lostInMemory_.erase(noteId);
    // The shared list is cleared even when the member is known, since the loss may have been
    // marked before that.
    prefsRemove(kLostPref, std::nullopt, noteId);
    if (member)
        prefsRemove(kLostPref, member, noteId);
    if (files_)
        files_->removeFile(noteId, kLostName);
}

void MeetingNoteMarks::forget(std::int64_t noteId, std::optional<std::int64_t> member) {
    // Both marks are cleared from the shared list and, if the member is given, from that member's
    // own list.
    for (const char* base : {kStartedPref, kLostPref}) {
        prefsRemove(base, std::nullopt, noteId);
        if (member)
            prefsRemove(base, member, noteId);
    }
    if (files_) {
        files_->removeFile(noteId, kStartedName);
        files_->removeFile(noteId, kLostName);
    }
    lostInMemory_.erase(noteId);
    // One note can have several entries, such as (5, 0) and (5, 42), so the whole set is walked.
    // erase returns the next valid iterator, which keeps the loop going after a removal.
    for (auto it = startedInMemory_.begin(); it != startedInMemory_.end();)
        it = it->first == noteId ? startedInMemory_.erase(it) : std::next(it);
}

} // namespace vl
