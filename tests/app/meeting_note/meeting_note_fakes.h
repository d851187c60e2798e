#pragma once
// Fakes for meeting-note recording: a capture device fed by the test and an API service that records
// every call and can fail, reject, stop or take time.

#include "app/api/meeting_note_api.h"
#include "kit/async/clock.h"
#include "kit/http/http_client.h"
#include "kit/http/http_error.h"
#include "velmora/services/audio_recorder.h"

#include <QByteArray>
#include <QList>

#include <boost/json/object.hpp>

#include <deque>
#include <optional>
#include <stdexcept>

namespace vl::test {

// `code`: the error code the answer's body names, as the service names a token error ("TOKEN_NOT_FOUND").
inline kit::http::HttpError httpFailure(int status, const char* code = nullptr) {
    kit::http::Response response;
    response.statusCode = status;
    if (code) {
        // As the service names a refusal: the same code under each of the three members.
        boost::json::object body;
        body["code"] = code;
        body["error"] = code;
        body["message"] = code;
        response.data = std::move(body);
    }
    kit::http::RequestOptions request;
    request.path = QStringLiteral("/api/meeting-notes");
    return kit::http::HttpError(status == 0 ? kit::http::ErrorKind::connectionError : kit::http::ErrorKind::badResponse,
                                request, status == 0 ? std::nullopt : std::optional<kit::http::Response>(response),
                                QStringLiteral("fake failure"));
}

class FakeRecorder : public services::AudioRecorder {
public:
    explicit FakeRecorder(kit::Clock& clock) : clock_(&clock) {}

    QCoro::Task<bool> hasPermission() override { co_return permission; }
    QCoro::Task<void> startStream(services::AudioStreamConfig config, services::AudioStreamHandlers handlers) override {
        ++starts;
        lastConfig = config;
        if (failStarts > 0) {
            --failStarts;
            throw services::AudioRecorderError(services::AudioRecorderError::Kind::NoDevice, "no device");
        }
        handlers_ = std::move(handlers);
        running_ = true;
        co_return;
    }
    QCoro::Task<void> stop() override {
        ++stops;
        if (stopDelayMs > 0)
            co_await clock_->delay(stopDelayMs);
        if (!running_)
            co_return;
        // What the device still holds arrives before the stream ends.
        if (!heldAtStop.isEmpty() && handlers_.onData)
            handlers_.onData(heldAtStop);
        end();
    }
    bool isRecording() const override { return running_; }
    services::AudioAmplitude amplitude() const override { return {}; }

    void feed(const QByteArray& bytes) {
        if (running_ && handlers_.onData)
            handlers_.onData(bytes);
    }
    void end() {
        running_ = false;
        auto handlers = std::move(handlers_);
        handlers_ = {};
        if (handlers.onDone)
            handlers.onDone();
    }
    void fail(const QString& message) {
        if (handlers_.onError)
            handlers_.onError(message);
    }

    bool permission = true;
    int failStarts = 0;
    int starts = 0;
    int stops = 0;
    qint64 stopDelayMs = 0;
    QByteArray heldAtStop;
    services::AudioStreamConfig lastConfig;

private:
    kit::Clock* clock_;
    services::AudioStreamHandlers handlers_;
    bool running_ = false;
};

struct UploadCall {
    std::int64_t noteId = 0;
    std::int64_t segment = 0;
    std::int64_t seq = 0;
    QByteArray bytes;
};

class FakeMeetingNoteApi : public MeetingNoteApi {
public:
    explicit FakeMeetingNoteApi(kit::Clock& clock) : MeetingNoteApi(client_), clock_(&clock) {}

    QCoro::Task<std::int64_t> start(QList<std::int64_t> attendeeUserIds, QList<std::int64_t> attendeePermissionIds,
                                    QList<std::int64_t> tagPermissionIds) override {
        ++startCalls;
        startArgs = {attendeeUserIds, attendeePermissionIds, tagPermissionIds};
        if (startFailure)
            throw httpFailure(*startFailure);
        co_return noteId;
    }
    QCoro::Task<MeetingNoteChunkAnswer> uploadChunk(QByteArray chunk, std::int64_t id, std::int64_t segment,
                                                    std::int64_t sequence) override {
        ++uploadAttempts;
        ++inFlight;
        maxInFlight = std::max(maxInFlight, inFlight);
        if (uploadDelayMs > 0)
            co_await clock_->delay(uploadDelayMs);
        --inFlight;
        std::optional<int> failure;
        if (!scriptedFailures.empty()) {
            failure = scriptedFailures.front();
            scriptedFailures.pop_front();
        } else {
            failure = uploadFailure;
        }
        if (failure)
            throw httpFailure(*failure, failureCode);
        MeetingNoteChunkAnswer answer;
        if (notReceived > 0) {
            --notReceived;
            co_return answer;
        }
        uploads.append({id, segment, sequence, chunk});
        answer.received = !stopAnswer;
        answer.stopped = stopAnswer;
        co_return answer;
    }
    QCoro::Task<QString> finish(std::int64_t id) override {
        finishCalls.append(id);
        if (finishFailure)
            throw httpFailure(*finishFailure);
        co_return QStringLiteral("processing");
    }
    QCoro::Task<MeetingNoteStatus> status(std::int64_t id) override {
        statusCalls.append(id);
        if (statusAnswers.empty())
            throw httpFailure(503);
        MeetingNoteStatus out = statusAnswers.front();
        if (statusAnswers.size() > 1)
            statusAnswers.pop_front();
        co_return out;
    }
    QCoro::Task<QList<MeetingNoteListItem>> list() override {
        if (listFailure)
            throw httpFailure(*listFailure);
        // A copy: the task's result is moved out of what is returned, and the list serves every later call too.
        QList<MeetingNoteListItem> out = notes;
        co_return out;
    }
    QCoro::Task<void> deleteNote(std::int64_t id) override {
        deleted.append(id);
        co_return;
    }

    QByteArray uploadedBytes() const {
        QByteArray out;
        for (const UploadCall& call : uploads)
            out += call.bytes;
        return out;
    }

    std::int64_t noteId = 42;
    std::optional<int> startFailure;
    std::optional<int> uploadFailure;  // every upload fails with this status (0: no connection)
    std::deque<int> scriptedFailures;  // the next uploads fail with these, in order
    const char* failureCode = nullptr; // the code a failing upload's answer names
    std::optional<int> finishFailure;
    std::optional<int> listFailure;
    bool stopAnswer = false;
    int notReceived = 0; // the next uploads are answered {"received": false} and not kept
    qint64 uploadDelayMs = 0;
    int startCalls = 0;
    int uploadAttempts = 0;
    int inFlight = 0;
    int maxInFlight = 0;
    struct StartArgs {
        QList<std::int64_t> users, groups, tags;
    } startArgs;
    QList<UploadCall> uploads;
    QList<std::int64_t> finishCalls;
    QList<std::int64_t> statusCalls;
    std::deque<MeetingNoteStatus> statusAnswers;
    QList<MeetingNoteListItem> notes;
    QList<std::int64_t> deleted;

private:
    kit::http::HttpClient client_;
    kit::Clock* clock_;
};

// `bytes` of a steady tone loud enough not to count as silence; `seed` varies the content.
inline QByteArray tone(qsizetype bytes, int seed = 0) {
    QByteArray out(bytes, Qt::Uninitialized);
    for (qsizetype i = 0; i + 1 < bytes; i += 2) {
        const auto sample = static_cast<qint16>(((i / 2 + seed * 7) % 64 - 32) * 300);
        out[i] = static_cast<char>(sample & 0xff);
        out[i + 1] = static_cast<char>((sample >> 8) & 0xff);
    }
    if (bytes % 2)
        out[bytes - 1] = 1;
    return out;
}

} // namespace vl::test
