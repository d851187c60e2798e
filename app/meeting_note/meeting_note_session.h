#pragma once

#include "app/meeting_note/meeting_note_chunks.h"
#include "app/meeting_note/meeting_note_spool.h"
#include "kit/async/life_guard.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

namespace vl::kit {
class Clock;
class Timer;
} // namespace vl::kit

namespace vl::kit::http {
class HttpError;
} // namespace vl::kit::http

namespace vl::services {
class AudioRecorder;
} // namespace vl::services

namespace vl {

class MeetingNoteApi;
class MeetingNoteHeldAudio;
class MeetingNoteMarks;
class MeetingNoteRecorderLock;

// The microphone may not be used.
class MeetingNoteNoPermission : public std::runtime_error {
public:
    MeetingNoteNoPermission() : std::runtime_error("microphone permission denied") {}
};

// Another copy of the app records into the same folder now.
class MeetingNoteRecorderBusy : public std::runtime_error {
public:
    MeetingNoteRecorderBusy() : std::runtime_error("another copy of the app is recording") {}
};

// Asks the platform to keep the app running while it records. The desktop keeps running anyway.
bool startMeetingForeground();
void endMeetingForeground();

// What a failed upload is, for the log: the error's kind and the answer's status, never a body or a token.
QString uploadFailureKind(const kit::http::HttpError& error);

// The service refused the audio itself (a status from 400 to 499 but 408 and 429). A request to sign in again (an
// expired or missing token), to consent to changed terms or to update the app is not that: the audio waits for the
// answer and goes then.
bool isAudioRefusal(const kit::http::HttpError& error);

// One recording: captures 16 kHz mono 16-bit audio, cuts it into chunks, uploads them in order while the
// meeting goes on, and on stop drains the backlog and finishes the note. Always held by a shared_ptr:
// uploads in flight keep it alive.
class MeetingNoteSession : public std::enable_shared_from_this<MeetingNoteSession> {
public:
    static constexpr qint64 kTickMs = 5000;
    static constexpr qint64 kDrainLimitMs = 600000;
    static constexpr qint64 kDrainPauseMs = 2000;
    static constexpr qsizetype kSilenceSpan = 480000; // 15 s of audio
    static constexpr double kSilenceLevel = 0.001;

    struct Deps {
        std::shared_ptr<MeetingNoteApi> api;
        services::AudioRecorder* recorder = nullptr;
        kit::Clock* clock = nullptr;       // the default clock when none
        MeetingNoteSpool* spool = nullptr; // where audio not yet uploaded is kept
        MeetingNoteMarks* marks = nullptr; // what this computer remembers of the note
        // Held while recording, so that one copy of the app records into the spool at a time; none: not shared.
        MeetingNoteRecorderLock* lock = nullptr;
        // Whether the member is still signed in; none counts as signed in.
        std::function<bool()> signedIn;
        // The member recording, so the spool remembers whose note this computer started.
        std::optional<std::int64_t> memberId;
        // Takes the audio neither uploaded nor kept on disk when the recording ends, for that member; none: it stays
        // with the session and is lost with it.
        MeetingNoteHeldAudio* held = nullptr;
    };

    static std::shared_ptr<MeetingNoteSession> create(Deps deps, std::function<void()> onChange);
    ~MeetingNoteSession();

    // Throws MeetingNoteNoPermission, MeetingNoteRecorderBusy, or the service's error when the start request fails.
    QCoro::Task<std::int64_t> start(QList<std::int64_t> attendeePermissionIds, QList<std::int64_t> attendeeUserIds,
                                    QList<std::int64_t> tagPermissionIds);
    // Ends the recording, drains and finishes; a second call returns at once.
    QCoro::Task<void> stop();
    // Releases the capture without finishing. Queued audio is kept on disk for a later finish.
    void dispose();

    // The change callback is replaced when a screen re-attaches.
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

    int queuedCount() const { return queue_.count(); }
    // Audio captured and not yet uploaded: the queue and the chunk still filling.
    qsizetype unsentBytes() const { return queue_.bytesHeld() + chunker_.buffered(); }
    int droppedCount() const { return queue_.droppedCount(); }
    std::optional<std::int64_t> meetingNoteId() const;
    bool isRecording() const { return recording_; }
    bool isStopping() const { return stopping_; }
    bool isFinishing() const { return finishing_; }
    bool isFinished() const { return finished_; }
    bool stoppedByService() const { return stoppedByService_; }
    bool uploadRejected() const { return uploadRejected_; }
    // The member's sign-in ended while recording: capture ended and what was not uploaded was kept on disk.
    bool signedOut() const { return signedOut_; }
    bool queueFull() const { return queueFull_; }
    bool finishFailed() const { return finishFailed_; }
    // The failed finish may have been done: it was sent and not answered.
    // Why the finish failed; null when it did not.
    const std::exception_ptr& finishFailure() const { return finishFailure_; }
    bool silent() const { return silent_; }
    bool streamError() const { return streamError_; }
    // The drain ended with audio not uploaded; it was kept on disk and the note was left open for a later finish.
    bool audioLeftUnsent() const { return audioLeftUnsent_; }
    int segment() const { return segment_; }

    // Kept when the last write to disk succeeded and nothing is held only in memory; else why the audio cannot be
    // kept on this computer. Without a spool nothing is kept and nothing fails.
    MeetingNoteKeep keepFailure() const;
    // Audio not uploaded that exists only in this session's memory: ending the app or the sign-in loses it.
    bool holdsUnkeptAudio() const;
    // Audio was lost before it was uploaded: it could be neither uploaded nor kept on disk.
    bool audioLost() const { return audioLost_; }
    // Audio neither uploaded nor kept on disk went to the member's held audio when the recording ended.
    bool audioHeld() const { return audioHeld_; }

private:
    MeetingNoteSession(Deps deps, std::function<void()> onChange);

    QCoro::Task<void> beginStream();
    void onBytes(const QByteArray& bytes);
    void onStreamEnd(std::uint64_t stream);
    bool enqueue(QByteArray bytes);
    void watchLevel(const QByteArray& bytes);
    QCoro::Task<void> kick();
    QCoro::Task<void> upload(const MeetingNoteChunk& chunk);
    void tick();
    void changed();
    void markRisk();
    void keepUnsent();
    void keepPending();
    // Fixes the key of the chunk now filling before anything is kept or queued under it.
    void openKey();
    // Writes a chunk to the spool and remembers whether it is there; false when it is not.
    bool keep(const MeetingNoteChunk& chunk);
    // Writes again the queued chunks the disk refused; `all` goes on past a refusal.
    void keepRefused(bool all);
    void noteKeep(MeetingNoteKeep result);
    void forgetKept(const MeetingNoteChunk& chunk);
    void endSignedOut();
    void releaseRecorder();

    Deps deps_;
    std::function<void()> onChange_;
    std::unique_ptr<kit::Timer> tickTimer_;
    MeetingNoteChunker chunker_;
    MeetingNoteChunkQueue queue_;
    QString noteId_;
    int segment_ = 0;
    int seq_ = 0;
    bool keyOpen_ = false; // something was kept or queued under (segment_, seq_)
    // The running stream's number; 0 when none runs. Callbacks of an older stream are ignored.
    std::uint64_t stream_ = 0;
    std::uint64_t nextStream_ = 1;
    bool streamStarting_ = false;
    bool recording_ = false;
    bool stoppedByService_ = false;
    bool stopping_ = false;
    bool finishing_ = false;
    bool finishFailed_ = false;
    std::exception_ptr finishFailure_;
    bool uploadRejected_ = false;
    bool queueFull_ = false;
    bool finished_ = false;
    bool silent_ = false;
    bool streamError_ = false;
    bool audioLeftUnsent_ = false;
    bool disposed_ = false;
    bool recorderClaimed_ = false; // this recording holds the spool's recorder lock
    bool uploadFailing_ = false;   // the last upload failed: the next try waits for the tick
    bool signedOut_ = false;
    bool audioLost_ = false;
    bool audioHeld_ = false;
    bool lostMarked_ = false; // the spool holds the note as missing audio
    // Queued chunks (segment, seq) the spool refused: they are only in memory.
    std::set<std::pair<int, int>> unkept_;
    bool pendingUnkept_ = false; // the chunk still filling could not be kept at the last tick
    MeetingNoteKeep lastKeep_ = MeetingNoteKeep::Kept;
    MeetingNoteKeep lastFailure_ = MeetingNoteKeep::Kept;
    // Audio that could be neither uploaded nor kept, held while the session lives.
    std::vector<MeetingNoteChunk> held_;
    qsizetype silentBytes_ = 0;
    kit::LifeGuard guard_; // last: its tokens die first
};

} // namespace vl
