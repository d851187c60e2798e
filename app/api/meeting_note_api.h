#pragma once

#include "app/api/dto/meeting_note_list_item.h"
#include "app/api/dto/meeting_stt_progress.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <cstdint>
#include <exception>
#include <optional>

namespace vl::kit::http {
class HttpClient;
} // namespace vl::kit::http

namespace vl {

struct MeetingNoteChunkAnswer {
    bool received = false;
    bool stopped = false; // the service ended the recording
};

struct MeetingNoteStatus {
    QString status;
    std::optional<QString> statusReason;
    std::optional<MeetingSttProgress> sttProgress;
};

// The wire of meeting-note recording on the API service: start, audio chunks (16-bit little-endian PCM,
// 16 kHz, mono), finish, transcription status, list and delete. Answers are read from "data" when it is
// an object, else from the body. Failures reach the caller unchanged.
class MeetingNoteApi {
public:
    explicit MeetingNoteApi(kit::http::HttpClient& client) : client_(&client) {}
    virtual ~MeetingNoteApi() = default;

    // The new note's id.
    virtual QCoro::Task<std::int64_t> start(QList<std::int64_t> attendeeUserIds,
                                            QList<std::int64_t> attendeePermissionIds,
                                            QList<std::int64_t> tagPermissionIds);
    virtual QCoro::Task<MeetingNoteChunkAnswer> uploadChunk(QByteArray chunk, std::int64_t noteId, std::int64_t segment,
                                                            std::int64_t sequence);
    virtual QCoro::Task<QString> finish(std::int64_t noteId);
    virtual QCoro::Task<MeetingNoteStatus> status(std::int64_t noteId);
    virtual QCoro::Task<QList<MeetingNoteListItem>> list();
    virtual QCoro::Task<void> deleteNote(std::int64_t noteId);

private:
    kit::http::HttpClient* client_;
};

// The service's error code: the answer's "error" when it is a non-empty text; none for any other failure.
std::optional<QString> meetingNoteServerError(const std::exception& error);
std::optional<QString> meetingNoteServerError(std::exception_ptr error);

} // namespace vl
