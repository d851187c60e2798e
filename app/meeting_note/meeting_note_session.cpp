#include "app/meeting_note/meeting_note_session.h"
#include "app/api/write_outcome.h"

#include "app/api/api_client.h"
#include "app/api/meeting_note_api.h"
#include "app/meeting_note/meeting_note_held_audio.h"
#include "app/meeting_note/meeting_note_marks.h"
#include "app/meeting_note/meeting_note_recorder_lock.h"
#include "app/meeting_note/meeting_note_spool.h"
#include "kit/async/clock.h"
#include "kit/async/detached.h"
#include "kit/http/http_error.h"
#include "velmora/services/audio_recorder.h"

#include <QDebug>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace vl {

bool startMeetingForeground() { return false; }
void endMeetingForeground() {}

QString uploadFailureKind(const kit::http::HttpError& error) {
    const int status = error.statusCode();
    return status == 0 ? kit::http::kindName(error.kind())
                       : kit::http::kindName(error.kind()) + QLatin1Char(' ') + QString::number(status);
}

bool isAudioRefusal(const kit::http::HttpError& error) {
    if (isAuthnFailure(error))
        return false;
    const int status = error.statusCode();
    if (status < 400 || status > 499 || status == 408 || status == 429)
        return false;
    return !isConsentRefusal(error) && !isAppUpdateRequired(error);
}

std::shared_ptr<MeetingNoteSession> MeetingNoteSession::create(Deps deps, std::function<void()> onChange) {
    return std::shared_ptr<MeetingNoteSession>(new MeetingNoteSession(std::move(deps), std::move(onChange)));
}

MeetingNoteSession::MeetingNoteSession(Deps deps, std::function<void()> onChange)
    : deps_(std::move(deps)), onChange_(std::move(onChange)) {
    if (!deps_.clock)
        deps_.clock = &kit::defaultClock();
    tickTimer_ = std::make_unique<kit::Timer>(*deps_.clock);
}

MeetingNoteSession::~MeetingNoteSession() = default;

std::optional<std::int64_t> MeetingNoteSession::meetingNoteId() const {
    bool ok = false;
    const qlonglong id = noteId_.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return id;
}

void MeetingNoteSession::changed() {
    markRisk();
    if (onChange_)
        onChange_();
}

void MeetingNoteSession::markRisk() {
    // Audio held only in memory is lost by a crash, which leaves no chance to say so: the note is marked as missing
    // audio while it is held, and the mark goes when it is uploaded or kept after all.
    const auto id = meetingNoteId();
    if (!id || !deps_.marks)
        return;
    // Handed over, it stays at risk until the held audio is kept on disk or sent, which clears the mark.
    const bool atRisk = holdsUnkeptAudio() || audioLost_ || audioHeld_;
    if (atRisk == lostMarked_ || (finished_ && !atRisk))
        return;
    lostMarked_ = atRisk;
    if (atRisk)
        deps_.marks->markLost(*id, deps_.memberId);
    else
        deps_.marks->unmarkLost(*id, deps_.memberId);
}

QCoro::Task<std::int64_t> MeetingNoteSession::start(QList<std::int64_t> attendeePermissionIds,
                                                    QList<std::int64_t> attendeeUserIds,
                                                    QList<std::int64_t> tagPermissionIds) {
    auto self = shared_from_this();
    auto permission = deps_.recorder->hasPermission();
    const bool allowed = co_await std::move(permission);
    if (!allowed)
        throw MeetingNoteNoPermission();
    // One recorder per folder: before the service opens a note that another copy's recording would share it with.
    if (deps_.lock && !recorderClaimed_) {
        if (!deps_.lock->claim())
            throw MeetingNoteRecorderBusy();
        recorderClaimed_ = true;
    }
    std::int64_t id = 0;
    try {
        auto request = deps_.api->start(attendeeUserIds, attendeePermissionIds, tagPermissionIds);
        id = co_await std::move(request);
    } catch (...) {
        releaseRecorder();
        throw;
    }
    noteId_ = QString::number(id);
    segment_ = 0;
    seq_ = 0;
    keyOpen_ = false;
    recording_ = true;
    // Before any audio: a crash in the first seconds still leaves the note known as this computer's.
    if (deps_.marks)
        deps_.marks->rememberStarted(id, deps_.memberId);
    startMeetingForeground();
    try {
        auto begin = beginStream();
        co_await std::move(begin);
    } catch (const std::exception& error) {
        // The tick tries again.
        qWarning().noquote() << "[meeting_note] stream start failure:" << error.what();
    }
    tickTimer_->startRepeating(kTickMs, [alive = guard_.token(), this] {
        if (!alive)
            return;
        // A change may drop the last outside reference while the tick still runs.
        auto self = shared_from_this();
        tick();
    });
    changed();
    co_return id;
}

QCoro::Task<void> MeetingNoteSession::beginStream() {
    if (stream_ != 0 || streamStarting_ || disposed_)
        co_return;
    auto self = shared_from_this();
    const std::uint64_t id = nextStream_++;
    // The recorder may call after the session is gone; a live call holds the session until it returns.
    services::AudioStreamHandlers handlers;
    handlers.onData = [alive = guard_.token(), this, id](const QByteArray& pcm) {
        if (!alive || stream_ != id)
            return;
        auto self = shared_from_this();
        onBytes(pcm);
    };
    handlers.onError = [alive = guard_.token(), this, id](const QString& message) {
        if (!alive || stream_ != id)
            return;
        auto self = shared_from_this();
        qWarning().noquote() << "[meeting_note] stream failure:" << message;
        streamError_ = true;
        changed();
    };
    handlers.onDone = [alive = guard_.token(), this, id] {
        if (!alive || stream_ != id)
            return;
        auto self = shared_from_this();
        onStreamEnd(id);
    };
    services::AudioStreamConfig config;
    config.sampleRate = 16000;
    config.channels = 1;
    config.autoGain = false;
    config.echoCancel = false;
    config.noiseSuppress = false;
    // Bytes may arrive before the start call returns.
    stream_ = id;
    streamStarting_ = true;
    try {
        auto task = deps_.recorder->startStream(config, std::move(handlers));
        co_await std::move(task);
    } catch (...) {
        streamStarting_ = false;
        if (stream_ == id)
            stream_ = 0;
        throw;
    }
    streamStarting_ = false;
}

void MeetingNoteSession::onBytes(const QByteArray& bytes) {
    watchLevel(bytes);
    for (QByteArray& chunk : chunker_.add(bytes)) {
        if (!enqueue(std::move(chunk)))
            break;
    }
    changed();
    if (queueFull_ && !stopping_)
        kit::startDetached("meeting_note", stop());
    else if (!uploadFailing_) // audio arrives many times a second: after a failure the tick tries again
        kit::startDetached("meeting_note", kick());
}

bool MeetingNoteSession::enqueue(QByteArray bytes) {
    if (queue_.bytesHeld() + bytes.size() > queue_.cap()) {
        queueFull_ = true;
        recording_ = false;
        // The refused audio is gone, with what was kept of it while it filled: whatever comes after it is a new
        // stretch, never joined to the old one.
        if (const auto id = meetingNoteId(); id && deps_.spool)
            deps_.spool->remove(*id, MeetingNoteChunk{segment_, seq_, {}});
        pendingUnkept_ = false;
        ++segment_;
        seq_ = 0;
        keyOpen_ = false;
        return false;
    }
    openKey();
    MeetingNoteChunk chunk{segment_, seq_, std::move(bytes)};
    // On disk as soon as it is queued, so a crash does not take it; it replaces what was kept while it filled.
    keep(chunk);
    pendingUnkept_ = false;
    queue_.add(std::move(chunk));
    ++seq_;
    keyOpen_ = false;
    return true;
}

void MeetingNoteSession::openKey() {
    if (keyOpen_)
        return;
    keyOpen_ = true;
    if (seq_ == 0)
        return;
    // An earlier chunk of this segment exists only in memory: a crash now would leave a hole in what the disk
    // keeps (at best a tick's copy of its first seconds), so the audio from here on starts a new segment and is
    // never joined across it.
    for (const auto& [segment, seq] : unkept_) {
        if (segment == segment_) {
            ++segment_;
            seq_ = 0;
            return;
        }
    }
}

void MeetingNoteSession::watchLevel(const QByteArray& bytes) {
    const qsizetype samples = bytes.size() / 2;
    if (samples == 0)
        return;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    double sum = 0;
    for (qsizetype i = 0; i < samples; ++i) {
        const auto sample = static_cast<std::int16_t>(static_cast<std::uint16_t>(data[2 * i] | (data[2 * i + 1] << 8)));
        const double v = sample / 32768.0;
        sum += v * v;
    }
    const double rms = std::sqrt(sum / static_cast<double>(samples));
    if (rms < kSilenceLevel)
        silentBytes_ += 2 * samples;
    else
        silentBytes_ = 0;
    silent_ = silentBytes_ >= kSilenceSpan;
}

QCoro::Task<void> MeetingNoteSession::kick() {
    auto self = shared_from_this();
    const auto id = meetingNoteId();
    if (!id || finishing_ || disposed_)
        co_return;
    auto flush = queue_.flush([this](const MeetingNoteChunk& chunk) { return upload(chunk); });
    co_await std::move(flush);
    if (signedOut_ && !finished_ && !disposed_) {
        endSignedOut();
        co_return;
    }
    changed();
    if ((stoppedByService_ || uploadRejected_) && !stopping_)
        kit::startDetached("meeting_note", stop());
}

QCoro::Task<void> MeetingNoteSession::upload(const MeetingNoteChunk& chunk) {
    auto self = shared_from_this();
    const std::int64_t id = meetingNoteId().value_or(0);
    const QByteArray bytes = chunk.bytes;
    const std::int64_t segment = chunk.segment;
    const std::int64_t seq = chunk.seq;
    MeetingNoteChunkAnswer answer;
    try {
        auto request = deps_.api->uploadChunk(bytes, id, segment, seq);
        answer = co_await std::move(request);
    } catch (const kit::http::HttpError& error) {
        // Every failure, so a run of retries shows what kept failing.
        qWarning().noquote() << "[meeting_note] upload failure:" << uploadFailureKind(error);
        if (isAuthnFailure(error)) {
            // A request without a valid sign-in (an expired token, or none after sign-out) says nothing about the
            // audio: the chunk stays queued and goes again with a valid token. Only a member whose sign-in has
            // ended by now ends the recording, and the audio stays on disk.
            if (!disposed_ && deps_.signedIn && !deps_.signedIn())
                signedOut_ = true;
        } else if (isAudioRefusal(error)) {
            uploadRejected_ = true;
            recording_ = false;
        }
        uploadFailing_ = true;
        throw;
    } catch (const std::exception&) {
        qWarning().noquote() << "[meeting_note] upload failure: unknown";
        uploadFailing_ = true;
        throw;
    }
    if (answer.stopped) {
        uploadFailing_ = false;
        forgetKept(chunk);
        stoppedByService_ = true;
        recording_ = false;
        co_return;
    }
    if (!answer.received) {
        // The service did not keep it: the chunk stays first in the queue and goes again like any failure.
        qWarning().noquote() << "[meeting_note] upload failure: not received" << segment << seq;
        uploadFailing_ = true;
        throw std::runtime_error("chunk not received");
    }
    uploadFailing_ = false;
    forgetKept(chunk);
}

void MeetingNoteSession::forgetKept(const MeetingNoteChunk& chunk) {
    unkept_.erase({chunk.segment, chunk.seq});
    if (const auto id = meetingNoteId(); id && deps_.spool)
        deps_.spool->remove(*id, chunk);
}

bool MeetingNoteSession::keep(const MeetingNoteChunk& chunk) {
    const auto id = meetingNoteId();
    if (!id || !deps_.spool)
        return true;
    const MeetingNoteKeep result = deps_.spool->put(*id, chunk);
    noteKeep(result);
    if (result == MeetingNoteKeep::Kept) {
        unkept_.erase({chunk.segment, chunk.seq});
        return true;
    }
    unkept_.insert({chunk.segment, chunk.seq});
    return false;
}

void MeetingNoteSession::keepRefused(bool all) {
    if (unkept_.empty())
        return;
    std::vector<MeetingNoteChunk> refused;
    for (const MeetingNoteChunk& chunk : queue_.chunks()) {
        if (unkept_.count({chunk.segment, chunk.seq}))
            refused.push_back(chunk);
    }
    // Chunks sent meanwhile need no place on disk any more.
    std::set<std::pair<int, int>> queued;
    for (const MeetingNoteChunk& chunk : refused)
        queued.insert({chunk.segment, chunk.seq});
    unkept_ = std::move(queued);
    for (const MeetingNoteChunk& chunk : refused) {
        // While recording, one refusal a tick is enough to learn the disk is still full.
        if (!keep(chunk) && !all)
            break;
    }
}

void MeetingNoteSession::noteKeep(MeetingNoteKeep result) {
    lastKeep_ = result;
    if (result != MeetingNoteKeep::Kept)
        lastFailure_ = result;
}

MeetingNoteKeep MeetingNoteSession::keepFailure() const {
    if (lastKeep_ != MeetingNoteKeep::Kept)
        return lastKeep_;
    return holdsUnkeptAudio() ? lastFailure_ : MeetingNoteKeep::Kept;
}

bool MeetingNoteSession::holdsUnkeptAudio() const {
    if (finished_ || disposed_)
        return false;
    return !unkept_.empty() || (pendingUnkept_ && chunker_.buffered() > 0);
}

void MeetingNoteSession::tick() {
    if (recording_ && stream_ == 0 && !streamStarting_) {
        auto self = shared_from_this();
        kit::startDetached("meeting_note", [](std::shared_ptr<MeetingNoteSession> session) -> QCoro::Task<void> {
            try {
                auto begin = session->beginStream();
                co_await std::move(begin);
                session->changed();
            } catch (const std::exception&) {
                // Tried again at the next tick.
            }
        }(self));
    }
    const MeetingNoteKeep before = keepFailure();
    keepRefused(false);
    keepPending();
    if (keepFailure() != before)
        changed();
    kit::startDetached("meeting_note", kick());
}

void MeetingNoteSession::keepPending() {
    // The chunk still filling is kept under the key it will be queued with, so a crash loses at most one tick.
    const auto id = meetingNoteId();
    if (!id || !deps_.spool || chunker_.buffered() == 0)
        return;
    openKey();
    const MeetingNoteKeep result = deps_.spool->put(*id, MeetingNoteChunk{segment_, seq_, chunker_.pending()});
    noteKeep(result);
    pendingUnkept_ = result != MeetingNoteKeep::Kept;
}

void MeetingNoteSession::onStreamEnd(std::uint64_t stream) {
    if (stream_ == stream)
        stream_ = 0;
    if (!recording_)
        return;
    if (auto rest = chunker_.takeRemainder())
        enqueue(std::move(*rest));
    // A refused remainder has already opened the next segment.
    if (seq_ != 0) {
        ++segment_;
        seq_ = 0;
        keyOpen_ = false;
    }
    if (recording_ && stream_ == 0) {
        kit::startDetached("meeting_note", [](std::shared_ptr<MeetingNoteSession> session) -> QCoro::Task<void> {
            try {
                auto begin = session->beginStream();
                co_await std::move(begin);
            } catch (const std::exception&) {
                // The tick tries again.
            }
            session->changed();
        }(shared_from_this()));
    } else {
        changed();
    }
}

QCoro::Task<void> MeetingNoteSession::stop() {
    if (stopping_ || disposed_)
        co_return;
    auto self = shared_from_this();
    stopping_ = true;
    recording_ = false;
    tickTimer_->stop();
    // The device may take a while to stop: the screen shows the recording ending from now on.
    changed();
    // Stopped while still listening: audio the device holds arrives through the stream before it ends.
    try {
        auto halt = deps_.recorder->stop();
        co_await std::move(halt);
    } catch (const std::exception& error) {
        qWarning().noquote() << "[meeting_note] recorder stop failure:" << error.what();
    }
    stream_ = 0;
    if (auto rest = chunker_.takeRemainder())
        enqueue(std::move(*rest));
    changed();

    kit::Clock& clock = *deps_.clock;
    const qint64 deadline = clock.monotonicMs() + kDrainLimitMs;
    while (!queue_.isEmpty() && !uploadRejected_ && !disposed_) {
        if (clock.monotonicMs() >= deadline)
            break;
        auto attempt = kick();
        co_await std::move(attempt);
        if (!queue_.isEmpty() && !disposed_)
            co_await clock.delay(kDrainPauseMs);
    }
    if (disposed_)
        co_return;
    endMeetingForeground();
    finishing_ = true;
    const auto id = meetingNoteId();
    bool finish = id.has_value();
    if (!queue_.isEmpty() && !uploadRejected_) {
        // Audio the member asked to save is not given up: it stays on disk (or held for the member in this process)
        // and the note stays open, so the unfinished-recording flow uploads it before finishing.
        audioLeftUnsent_ = true;
        keepUnsent();
        if (id && ((deps_.spool && deps_.spool->has(*id)) || audioHeld_))
            finish = false;
    }
    if (finish) {
        try {
            auto request = deps_.api->finish(*id);
            co_await std::move(request);
            // The note is made from what the service has: nothing kept here goes up any more.
            if (deps_.spool)
                deps_.spool->clear(*id);
            if (deps_.marks)
                deps_.marks->forget(*id, deps_.memberId);
        } catch (const std::exception& error) {
            // Kept audio stays for the unfinished-recording flow, which sends it before finishing.
            qWarning().noquote() << "[meeting_note] finish failure:" << error.what();
            finishFailed_ = true;
            finishFailure_ = std::current_exception();
        }
    }
    finished_ = true;
    releaseRecorder();
    changed();
}

void MeetingNoteSession::releaseRecorder() {
    if (recorderClaimed_ && deps_.lock)
        deps_.lock->release();
    recorderClaimed_ = false;
}

void MeetingNoteSession::dispose() {
    if (disposed_)
        return;
    disposed_ = true;
    releaseRecorder();
    recording_ = false;
    tickTimer_->stop();
    if (deps_.recorder && stream_ != 0) {
        // The recorder hands over what it still holds while the stream is listened to.
        kit::startDetached("meeting_note", deps_.recorder->stop());
    }
    stream_ = 0;
    if (finished_)
        return;
    if (auto rest = chunker_.takeRemainder()) {
        openKey();
        MeetingNoteChunk chunk{segment_, seq_++, std::move(*rest)};
        keep(chunk);
        queue_.add(std::move(chunk));
    }
    keepUnsent();
    markRisk();
}

void MeetingNoteSession::endSignedOut() {
    // The member's sign-in ended: the recording ends as a window close ends it, and the note stays open on the
    // service for the unfinished-recording flow.
    const bool unsent = !queue_.isEmpty() || chunker_.buffered() > 0;
    dispose();
    endMeetingForeground();
    audioLeftUnsent_ = unsent;
    finishFailed_ = !unsent;
    finished_ = true;
    changed();
}

void MeetingNoteSession::keepUnsent() {
    const auto id = meetingNoteId();
    if (!id || !deps_.spool || queue_.isEmpty())
        return;
    // Every refused chunk is tried once more; what the disk still refuses stays in memory while the session lives
    // (never in the queue: an upload still running must not go on with it) and the note is marked as missing it.
    keepRefused(true);
    std::vector<MeetingNoteChunk> refused;
    for (MeetingNoteChunk& chunk : queue_.takeAll()) {
        if (unkept_.count({chunk.segment, chunk.seq}))
            refused.push_back(std::move(chunk));
    }
    if (!refused.empty() && deps_.held) {
        // The audio is the member's, not this recording's: it outlives the session and the sign-in.
        qWarning().noquote() << "[meeting_note] keep audio failure:" << refused.size() << "chunks held in memory";
        deps_.held->hold(deps_.memberId, *id, std::move(refused));
        unkept_.clear();
        audioHeld_ = true;
    } else if (!refused.empty()) {
        held_.insert(held_.end(), std::make_move_iterator(refused.begin()), std::make_move_iterator(refused.end()));
        audioLost_ = true;
        qWarning().noquote() << "[meeting_note] keep audio failure:" << held_.size() << "chunks lost";
    }
    markRisk();
}

} // namespace vl
