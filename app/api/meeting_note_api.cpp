/*
 * Turns each meeting-note operation into one HTTP request and decodes what comes back into a plain
 * value. The id that start returns names the note in the chunk, finish, status and delete paths,
 * so start has to complete first; the order of the later calls is left to the caller. Answers that
 * are read go through enveloped, which accepts a body with or without a "data" wrapper. Errors
 * from the client and the decoder pass straight through, and meetingNoteServerError lets a caller
 * take the service's code out of such an exception afterwards.
 */
#include "app/api/meeting_note_api.h"

#include "app/api/api_request.h"
#include "kit/http/http_client.h"
#include "kit/http/http_error.h"
#include "kit/json/json_decode_error.h"
#include "kit/json/json_reader.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace vl {

using kit::http::RequestBody;
using kit::http::RequestOptions;
using kit::http::Response;

namespace {

const QString kNotes = QStringLiteral("/api/meeting-notes");

QString notePath(std::int64_t id) { return kNotes + QLatin1Char('/') + QString::number(id); }

// The ids go out as JSON numbers: 3 and 5 become [3,5]. An empty list becomes [], so the member is
// still present in the request.
boost::json::array integers(const QList<std::int64_t>& ids) {
    boost::json::array out;
    for (const std::int64_t id : ids)
        out.emplace_back(id);
    return out;
}

// "data" when it is an object, else the body; no body reads as an empty object.
kit::JsonReader enveloped(const Response& answer) {
    // Static, so that the object a returned reader was built on still exists after this function
    // has returned.
    static const boost::json::object empty;
    const boost::json::value& body = answer.data;
    if (body.is_null())
        return kit::JsonReader(empty);
    const kit::JsonReader root = kit::JsonReader::of(body);
    // Both {"data":{"id":7}} and {"id":7} end in a reader that finds id 7. The body is used only
    // when find yields no "data"; one that is found but is not an object goes to fail.
    if (const auto* data = root.find("data")) {
        if (!data->is_object())
            root.fail("data", QStringLiteral("object"), *data);
        return kit::JsonReader(data->get_object(), QStringLiteral("data"));
    }
    return root;
}

} // namespace

QCoro::Task<std::int64_t> MeetingNoteApi::start(QList<std::int64_t> attendeeUserIds,
                                                QList<std::int64_t> attendeePermissionIds,
                                                QList<std::int64_t> tagPermissionIds) {
    boost::json::object body;
    // The chunks are sent as bare samples with no header, so this text is what describes them. At
    // 16000 samples of 2 bytes on one channel, a second of audio is 32000 bytes. A change in the
    // recorder's format has to be made here too.
    body["format"] = "pcm16le/16000/1";
    body["attendeeUserIds"] = integers(attendeeUserIds);
    body["attendeePermissionIds"] = integers(attendeePermissionIds);
    body["tagPermissionIds"] = integers(tagPermissionIds);
    // A constant, not a parameter: calling start states that the notice was confirmed, so the
    // caller must have settled that before.
    body["recordingNoticeConfirmed"] = true;
    auto call = client_->request(api::requestOptions("POST", kNotes, RequestBody::json(std::move(body))));
    const Response answer = co_await std::move(call);
    const kit::JsonReader data = enveloped(answer);
    // A missing id ends in a decode error and not in a default such as 0, because the later
    // request paths are built from it.
    const auto id = data.optInteger("id");
    if (!id)
        throw kit::JsonDecodeError(data.memberPath("id"), QStringLiteral("number"), QStringLiteral("null"));
    co_return *id;
}

QCoro::Task<MeetingNoteChunkAnswer> MeetingNoteApi::uploadChunk(QByteArray chunk, std::int64_t noteId,
                                                                std::int64_t segment, std::int64_t sequence) {
    // The sequence is part of the path and the segment a query item: note 7, segment 1, sequence 3
    // gives /api/meeting-notes/7/chunks/3?segment=1. Both numbers are sent as given; the caller
    // does the counting.
    RequestOptions options =
        api::requestOptions("PUT", notePath(noteId) + QStringLiteral("/chunks/") + QString::number(sequence),
                            RequestBody::bytes(std::move(chunk), "application/octet-stream"));
    options.query.append({QStringLiteral("segment"), QString::number(segment)});
    auto call = client_->request(std::move(options));
    const Response answer = co_await std::move(call);
    const kit::JsonReader data = enveloped(answer);
    MeetingNoteChunkAnswer out;
    out.received = data.flag("received");
    out.stopped = data.flag("stopped");
    co_return out;
}

QCoro::Task<QString> MeetingNoteApi::finish(std::int64_t noteId) {
    auto call = client_->request(api::requestOptions("POST", notePath(noteId) + QStringLiteral("/finish")));
    const Response answer = co_await std::move(call);
    co_return enveloped(answer).text("status");
}

QCoro::Task<MeetingNoteStatus> MeetingNoteApi::status(std::int64_t noteId) {
    auto call = client_->request(api::requestOptions("GET", notePath(noteId) + QStringLiteral("/status")));
    const Response answer = co_await std::move(call);
    const kit::JsonReader data = enveloped(answer);
    MeetingNoteStatus out;
    out.status = data.text("status");
    out.statusReason = data.optText("statusReason");
    // Progress is optional: when it is absent or not an object, the field stays empty and the
    // status is still returned. Once it is an object, its own decode errors do reach the caller.
    if (const auto* progress = data.find("sttProgress"); progress && progress->is_object())
        out.sttProgress =
            MeetingSttProgress::fromJson(kit::JsonReader(progress->get_object(), data.memberPath("sttProgress")));
    co_return out;
}

QCoro::Task<QList<MeetingNoteListItem>> MeetingNoteApi::list() {
    auto call = client_->request(api::requestOptions("GET", kNotes));
    const Response answer = co_await std::move(call);
    co_return enveloped(answer).objectList("items",
                                           [](kit::JsonReader& item) { return MeetingNoteListItem::fromJson(item); });
}

QCoro::Task<void> MeetingNoteApi::deleteNote(std::int64_t noteId) {
    auto call = client_->request(api::requestOptions("DELETE", notePath(noteId)));
    co_await std::move(call);
}

std::optional<QString> meetingNoteServerError(const std::exception& error) {
    const auto* http = dynamic_cast<const kit::http::HttpError*>(&error);
    // An HttpError without a response has no body to read a code from, so it gives none.
    if (!http || !http->response())
        return std::nullopt;
    // The code is looked up at the top level of the body, not under "data": {"error":"busy"} gives
    // "busy", while {"error":5} and a body that is not an object give none.
    const auto* body = http->response()->data.if_object();
    const auto* code = body ? body->if_contains("error") : nullptr;
    if (!code || !code->is_string() || code->get_string().empty())
        return std::nullopt;
    return kit::toQString(code->get_string());
}

std::optional<QString> meetingNoteServerError(std::exception_ptr error) {
    // Rethrowing a null exception_ptr is undefined behaviour, so it has to be caught here first.
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return meetingNoteServerError(e);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace vl
