/*
 * Checks MeetingNoteApi against a scripted loopback HTTP server: what it sends, and how it reads
 * answers of varying shape. A test sets an answer for a method and path, awaits the call, and
 * compares the result, the exception or the last recorded request. Setting the same method and
 * path again changes the answer for the next call. Two free functions, which find a user's open
 * recording and read the error code from a failure, are tested on what these calls return or
 * throw.
 */
#include "tests/app/api/messenger/api_test_support.h"

#include "app/api/meeting_note_api.h"
#include "kit/http/http_error.h"
#include "kit/json/json_decode_error.h"

using namespace vl;
using test::Answer;

namespace {

// Members are destroyed in reverse order, so `api` goes before the client it was built on, and the
// client before the server.
class MeetingNoteApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        client = test::clientFor(server);
        api = std::make_unique<MeetingNoteApi>(*client);
    }

    test::TestHttpServer server;
    std::unique_ptr<kit::http::HttpClient> client;
    std::unique_ptr<MeetingNoteApi> api;
};

} // namespace

TEST_F(MeetingNoteApiTest, StartSendsTheFormatAndReadsTheIdEnvelopedOrNot) {
    // A null `data` falls back to the outer object, and 17.0 is accepted as a whole number.
    for (const QByteArray body :
         {R"({"data": {"id": 17}})", R"({"id": 17})", R"({"id": 17.0})", R"({"data": null, "id": 17})"}) {
        SCOPED_TRACE(body.toStdString());
        server.route("POST", "/api/meeting-notes", Answer::json(200, body));
        EXPECT_EQ(test::await(api->start({4, 5}, {3}, {})), 17);
    }
    // Compared as text, so the order of keys counts, and an empty list has to be sent as such
    // instead of being left out.
    EXPECT_EQ(
        server.requests().back().body,
        R"({"format":"pcm16le/16000/1","attendeeUserIds":[4,5],"attendeePermissionIds":[3],"tagPermissionIds":[],)"
        R"("recordingNoticeConfirmed":true})");
    for (const QByteArray body : {R"({"data": {}})", R"({"id": "17"})", R"({"data": [1]})", ""}) {
        SCOPED_TRACE(body.toStdString());
        server.route("POST", "/api/meeting-notes", Answer::json(200, body));
        EXPECT_THROW(test::await(api->start({}, {}, {})), kit::JsonDecodeError);
    }
}

TEST_F(MeetingNoteApiTest, ChunksGoAsRawBytesToTheirNumber) {
    // The explicit length is needed because the samples contain zero bytes; read as a C string,
    // the data would end after one byte.
    const QByteArray pcm("\x01\x00\xff\x7f\x00\x80", 6);
    server.route("PUT", "/api/meeting-notes/17/chunks/5", Answer::json(200, R"({"data": {"received": true}})"));
    const auto answer = test::await(api->uploadChunk(pcm, 17, 2, 5));
    EXPECT_TRUE(answer.received);
    EXPECT_FALSE(answer.stopped);
    const auto& r = server.requests().back();
    // The arguments 2 and 5 change places: the chunk number goes into the path and the segment
    // into the query.
    EXPECT_EQ(r.target, "/api/meeting-notes/17/chunks/5?segment=2");
    EXPECT_EQ(r.body, pcm);
    EXPECT_EQ(r.header("Content-Type"), QByteArray("application/octet-stream"));

    // An empty answer leaves both flags false, whereas a flag of the wrong type, as for chunk 7,
    // is an error.
    server.route("PUT", "/api/meeting-notes/17/chunks/6", Answer::json(200, ""));
    const auto empty = test::await(api->uploadChunk(pcm, 17, 2, 6));
    EXPECT_FALSE(empty.received);
    EXPECT_FALSE(empty.stopped);
    server.route("PUT", "/api/meeting-notes/17/chunks/7", Answer::json(200, R"({"stopped": "yes"})"));
    EXPECT_THROW(test::await(api->uploadChunk(pcm, 17, 2, 7)), kit::JsonDecodeError);
}

TEST_F(MeetingNoteApiTest, StatusReadsProgressOnlyFromAnObject) {
    // The two answers are used in turn, one for each status() call.
    server.route(
        "GET", "/api/meeting-notes/17/status",
        QList<Answer>{
            Answer::json(200, R"({"data": {"status": "processing", "sttProgress": {"done": 3, "etaSec": 4.9}}})"),
            Answer::json(200, R"({"status": "failed", "statusReason": "NO_AUDIO", "sttProgress": "x"})")});
    const auto first = test::await(api->status(17));
    EXPECT_EQ(first.status, "processing");
    ASSERT_TRUE(first.sttProgress);
    EXPECT_EQ(first.sttProgress->done, 3);
    // A count that was not sent stays empty instead of turning into 0, and the 4.9 seconds are cut
    // to 4, not rounded.
    EXPECT_FALSE(first.sttProgress->total);
    EXPECT_EQ(first.sttProgress->etaSec, 4);
    const auto second = test::await(api->status(17));
    EXPECT_EQ(second.statusReason, "NO_AUDIO");
    EXPECT_FALSE(second.sttProgress);

    server.route("POST", "/api/meeting-notes/17/finish", Answer::json(200, "{}"));
    EXPECT_EQ(test::await(api->finish(17)), "");
    // The body of this answer isn't JSON, and deleteNote() must not fail over it.
    server.route("DELETE", "/api/meeting-notes/17", Answer::json(200, "not json"));
    test::await(api->deleteNote(17));
    EXPECT_EQ(server.requests().back().method, "DELETE");
}

TEST_F(MeetingNoteApiTest, ListAndTheOpenRecordingOfAUser) {
    server.route("GET", "/api/meeting-notes", Answer::json(200, R"({"data": {"items": [
        {"id": 1, "status": "recording", "createdByUserId": 9},
        {"id": 2, "status": "done", "createdByUserId": 4},
        {"id": 3, "status": "recording", "createdByUserId": 4},
        {"id": 4, "status": "recording"}]}})"));
    const auto items = test::await(api->list());
    ASSERT_EQ(items.size(), 4);
    // User 4 owns note 2, which is done, and note 3, which is recording, so 3 is found. Note 4
    // names no creator and must not be taken for user 5's.
    EXPECT_EQ(findUnfinishedRecording(items, 4)->id, 3);
    EXPECT_FALSE(findUnfinishedRecording(items, 5));
    EXPECT_FALSE(findUnfinishedRecording({items[1]}, 4));

    // One item without an id fails the whole list, while an answer without `items` reads as an
    // empty one.
    server.route("GET", "/api/meeting-notes", Answer::json(200, R"({"items": [{"status": "done"}]})"));
    EXPECT_THROW(test::await(api->list()), kit::JsonDecodeError);
    server.route("GET", "/api/meeting-notes", Answer::json(200, R"({"data": {}})"));
    EXPECT_TRUE(test::await(api->list()).isEmpty());
}

TEST_F(MeetingNoteApiTest, ServerErrorCodeOnlyFromANonEmptyText) {
    struct Case {
        QByteArray body;
        std::optional<QString> code;
    };
    const Case cases[] = {
        {R"({"error": "RECORDING_IN_PROGRESS"})", QStringLiteral("RECORDING_IN_PROGRESS")},
        {R"({"error": ""})", std::nullopt},
        {R"({"error": 409})", std::nullopt},
        {R"({"message": "x"})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        server.route("POST", "/api/meeting-notes", Answer::json(409, c.body));
        try {
            test::await(api->start({}, {}, {}));
            ADD_FAILURE() << "no failure";
        } catch (const kit::http::HttpError& e) {
            // The code can be read from the caught error or from an exception pointer, and both
            // ways have to agree.
            EXPECT_EQ(meetingNoteServerError(e), c.code);
            EXPECT_EQ(meetingNoteServerError(std::current_exception()), c.code);
        }
    }
    // Another exception type gives no code even if its text looks like one, and neither does a
    // null pointer.
    EXPECT_FALSE(meetingNoteServerError(std::runtime_error("RECORDING_IN_PROGRESS")));
    EXPECT_FALSE(meetingNoteServerError(std::exception_ptr()));
}
