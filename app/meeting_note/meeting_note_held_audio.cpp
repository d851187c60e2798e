/*
 * Holds audio chunks in memory, grouped by note, and works them off by two routes: keepOnDisk
 * writes them to the spool, and send uploads one member's chunks one at a time. A note's entry
 * goes with its last chunk, so an entry in notes_ means that audio is still waiting. The lost mark
 * depends on this: settled lifts it only once the entry is gone. Because send suspends during an
 * upload, the other methods may change notes_ in between.
 */
#include "app/meeting_note/meeting_note_held_audio.h"

#include "app/api/meeting_note_api.h"
#include "app/meeting_note/meeting_note_marks.h"
#include "app/meeting_note/meeting_note_session.h"
#include "app/meeting_note/meeting_note_spool.h"
#include "kit/http/http_error.h"

#include <QDebug>

#include <algorithm>

namespace vl {

void MeetingNoteHeldAudio::hold(std::optional<std::int64_t> member, std::int64_t noteId,
                                std::vector<MeetingNoteChunk> chunks) {
    // Leaves before notes_[noteId] could create an entry without chunks, which would make
    // isEmpty() false with nothing held.
    if (chunks.empty())
        return;
    Note& note = notes_[noteId];
    // The first known member stays the owner; a later call only fills in one that was unknown.
    if (!note.member)
        note.member = member;
    for (MeetingNoteChunk& chunk : chunks) {
        // Segment and seq identify a chunk, so holding the same one again replaces its bytes and
        // adds no second copy.
        auto same = std::find_if(note.chunks.begin(), note.chunks.end(), [&chunk](const MeetingNoteChunk& held) {
            return held.segment == chunk.segment && held.seq == chunk.seq;
        });
        if (same != note.chunks.end())
            *same = std::move(chunk);
        else
            note.chunks.push_back(std::move(chunk));
    }
    // Chunks may be handed over out of order: segment 1 seq 0 held before segment 0 seq 5 ends up
    // behind it. keepOnDisk and send both take from the front and rely on this.
    std::sort(note.chunks.begin(), note.chunks.end(), recordedBefore);
    if (onHeld_)
        onHeld_();
}

bool MeetingNoteHeldAudio::holdsFor(std::int64_t member) const {
    // An empty optional equals no number, so audio of an unknown member is not counted for anyone.
    return std::any_of(notes_.begin(), notes_.end(),
                       [member](const auto& entry) { return entry.second.member == member; });
}

std::vector<MeetingNoteChunk> MeetingNoteHeldAudio::chunksOf(std::int64_t noteId, std::int64_t member) const {
    const auto it = notes_.find(noteId);
    if (it == notes_.end() || it->second.member != member)
        return {};
    return it->second.chunks;
}

void MeetingNoteHeldAudio::forget(std::int64_t noteId, const MeetingNoteChunk& chunk) {
    // Finding nothing is normal: keepOnDisk may have moved the chunk to the folder while send was
    // uploading it.
    const auto it = notes_.find(noteId);
    if (it == notes_.end())
        return;
    auto& chunks = it->second.chunks;
    chunks.erase(std::remove_if(chunks.begin(), chunks.end(),
                                [&chunk](const MeetingNoteChunk& held) {
                                    return held.segment == chunk.segment && held.seq == chunk.seq;
                                }),
                 chunks.end());
    if (chunks.empty())
        notes_.erase(it);
}

void MeetingNoteHeldAudio::forgetNote(std::int64_t noteId) { notes_.erase(noteId); }

// Call this after the chunk or note has been taken out of notes_; while any chunk of the note is
// held, the mark stays.
void MeetingNoteHeldAudio::settled(std::int64_t noteId, std::optional<std::int64_t> member, MeetingNoteMarks* marks) {
    if (notes_.count(noteId) == 0 && marks)
        marks->unmarkLost(noteId, member);
}

void MeetingNoteHeldAudio::keepOnDisk(MeetingNoteSpool& spool, MeetingNoteMarks* marks) {
    for (auto it = notes_.begin(); it != notes_.end();) {
        // Both values are copied because settled needs them after the entry is erased.
        const std::int64_t noteId = it->first;
        const std::optional<std::int64_t> member = it->second.member;
        auto& chunks = it->second.chunks;
        // A chunk leaves memory only once the spool reports it Kept. The first refusal ends the
        // note's turn, with that chunk still at the front.
        while (!chunks.empty() && spool.put(noteId, chunks.front()) == MeetingNoteKeep::Kept)
            chunks.erase(chunks.begin());
        if (!chunks.empty()) {
            // The folder still refuses: the rest stays here for the next try.
            ++it;
            continue;
        }
        it = notes_.erase(it);
        settled(noteId, member, marks);
    }
}

QCoro::Task<void> MeetingNoteHeldAudio::send(std::int64_t member, std::shared_ptr<MeetingNoteApi> api,
                                             std::function<bool()> ownersTurn, MeetingNoteSpool* spool,
                                             MeetingNoteMarks* marks) {
    if (sending_ || !api)
        co_return;
    // This object may be destroyed during an upload, so the token is checked after the await, on
    // success and on failure, before any member is touched.
    const kit::LifeToken alive = guard_.token();
    sending_ = true;
    for (bool more = true; more;) {
        more = false;
        std::optional<std::pair<std::int64_t, MeetingNoteChunk>> next;
        // Searched afresh each round, as notes_ may have changed during the upload. The map is
        // ordered by note id, so the lowest id with audio of this member goes first.
        for (const auto& [noteId, note] : notes_) {
            if (note.member == member && !note.chunks.empty()) {
                next.emplace(noteId, note.chunks.front());
                break;
            }
        }
        // Asked before each upload, so a change of sign-in stops the sending between two chunks. A
        // missing callback counts as no.
        if (!next || !ownersTurn || !ownersTurn())
            break;
        const std::int64_t noteId = next->first;
        const MeetingNoteChunk chunk = next->second;
        const QByteArray bytes = chunk.bytes;
        const std::int64_t segment = chunk.segment;
        const std::int64_t seq = chunk.seq;
        try {
            auto task = api->uploadChunk(bytes, noteId, segment, seq);
            const MeetingNoteChunkAnswer answer = co_await std::move(task);
            if (!alive)
                co_return;
            // settled is not called in this case, so a lost mark on the note remains: its rest
            // never arrived.
            if (answer.stopped) {
                // The service takes no more audio for the note: the note is made from what it has, without the rest.
                forgetNote(noteId);
            } else if (!answer.received) {
                qWarning().noquote() << "[meeting_note] held audio upload failure: not received" << segment << seq;
                break;
            } else {
                forget(noteId, chunk);
                // The spool may hold a copy of this chunk, which would otherwise stay behind as
                // audio still to be sent.
                if (spool)
                    spool->remove(noteId, chunk);
                settled(noteId, member, marks);
            }
        } catch (const kit::http::HttpError& error) {
            if (!alive)
                co_return;
            qWarning().noquote() << "[meeting_note] held audio upload failure:" << uploadFailureKind(error);
            // Only an answer to the owner's own sign-in can refuse the owner's audio.
            if (!ownersTurn() || !isAudioRefusal(error))
                break;
            // A refusal drops the whole note, not just this chunk, and the loop goes on to the
            // member's next note.
            forgetNote(noteId);
        } catch (const std::exception&) {
            if (!alive)
                co_return;
            qWarning().noquote() << "[meeting_note] held audio upload failure: unknown";
            break;
        }
        // Reached only after a chunk or a whole note was let go. The breaks above skip it and
        // leave the rest held for the next call.
        more = true;
    }
    sending_ = false;
}

} // namespace vl
