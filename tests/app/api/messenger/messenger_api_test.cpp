/*
 * Checks MessengerApi against a scripted loopback HTTP server in both directions. Tables pair a
 * call with the exact request it must send, and further tests feed it answers of right and wrong
 * shape and look at the result or exception. One shared answer holds a readable result for the
 * operations in those tables, so a case there fails over its request and not over its answer. The
 * table loops clear the server's records before each case, because only() expects a single
 * request. The upload is read back by a separate python parser, and that test is skipped where
 * python3 is absent.
 */
#include "tests/app/api/messenger/api_test_support.h"

#include "app/api/messenger_api.h"
#include "kit/json/json_decode_error.h"

#include <QCryptographicHash>

#include <functional>
#include <stdexcept>

using namespace vl;
using test::Answer;
using test::discard;
using test::RecordedRequest;

namespace {

// One answer that every operation can read its result from.
const QByteArray kEverything = R"({"data": {
  "channels": [{"id": "c1", "createdAt": "2026-03-01T09:00:00Z"}],
  "channel": {"id": "c1", "type": "group", "createdAt": "2026-03-01T09:00:00Z"},
  "message": {"id": "9", "channelId": "c1", "createdAt": "2026-03-01T09:00:00Z"},
  "messages": [], "hasMore": false, "lastReadMessageId": 17,
  "reactions": [{"emoji": "x", "userIds": [1]}],
  "suggestions": [], "suggestion": {"id": "501", "channelId": "c1", "status": "added", "title": "t"},
  "url": "http://files.test/f1", "expiresAt": "2026-03-01T09:10:00Z"}})";

class MessengerApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        client = test::clientFor(server);
        api = std::make_unique<MessengerApi>(*client);
    }

    // Fails if a call sent a second request as well as the expected one. The reference points into
    // the server's records, so it is to be used before the next clear().
    const RecordedRequest& only() {
        EXPECT_EQ(server.requests().size(), 1);
        return server.requests().back();
    }

    test::TestHttpServer server;
    std::unique_ptr<kit::http::HttpClient> client;
    std::unique_ptr<MessengerApi> api;
};

struct WireCase {
    const char* name;
    // Wraps the operation in a task without a result, through discard() where it returns one, so
    // that operations of different result types fit into one table.
    std::function<QCoro::Task<void>(MessengerApi&)> call;
    QByteArray method;
    // Compared byte for byte, including the order of query fields and the percent-encoding.
    QByteArray target;
    QByteArray body; // exact JSON text; empty: no body
};

} // namespace

TEST_F(MessengerApiTest, SendsEachOperationsMethodTargetAndBody) {
    // The emoji is the four UTF-8 bytes F0 9F 91 8D, each percent-encoded to travel in a path.
    const auto pct = QByteArray("%F0%9F%91%8D");
    // Optional arguments leave no trace when not given: the first page has neither `before` nor
    // `after`, and a file asked for with both flags false has no query at all. Switches such as
    // freeze or a reaction use one path, with PUT to set and DELETE to clear.
    const WireCase cases[] = {
        {"first page", [](MessengerApi& a) { return discard(a.listMessages("c1", 40)); }, "GET",
         "/v1/channels/c1/messages?limit=40", ""},
        {"older page", [](MessengerApi& a) { return discard(a.listMessages("c1", 40, QStringLiteral("120"))); }, "GET",
         "/v1/channels/c1/messages?before=120&limit=40", ""},
        {"catch-up page",
         [](MessengerApi& a) { return discard(a.listMessages("c1", 100, std::nullopt, QStringLiteral("130"))); }, "GET",
         "/v1/channels/c1/messages?after=130&limit=100", ""},
        {"drawer first page", [](MessengerApi& a) { return discard(a.listDrawer("c1", "link")); }, "GET",
         "/v1/channels/c1/drawer?kind=link&limit=60", ""},
        {"drawer next page", [](MessengerApi& a) { return discard(a.listDrawer("c1", "media", QStringLiteral("55"))); },
         "GET", "/v1/channels/c1/drawer?kind=media&before=55&limit=60", ""},
        {"file thumbnail download", [](MessengerApi& a) { return discard(a.fileUrl("f1", true, true)); }, "GET",
         "/v1/files/f1?variant=thumbnail&download=1", ""},
        {"file plain", [](MessengerApi& a) { return discard(a.fileUrl("f1", false, false)); }, "GET", "/v1/files/f1",
         ""},
        {"create",
         [](MessengerApi& a) {
             // User ids are numbers in the code but text on the wire: 7 and 12 must arrive as "7"
             // and "12".
             return discard(a.createChannel({7, 12}));
         },
         "POST", "/v1/channels", R"({"memberIds":["7","12"]})"},
        {"invite", [](MessengerApi& a) { return discard(a.inviteMembers("c1", {3})); }, "POST",
         "/v1/channels/c1/members", R"({"memberIds":["3"]})"},
        {"transfer", [](MessengerApi& a) { return a.transferOperator("c1", 7); }, "POST",
         "/v1/channels/c1/operators/transfer", R"({"userId":"7"})"},
        {"kick", [](MessengerApi& a) { return a.kickMember("c1", 7); }, "DELETE", "/v1/channels/c1/members/7", ""},
        {"leave", [](MessengerApi& a) { return a.leaveChannel("c1"); }, "DELETE", "/v1/channels/c1/members/me", ""},
        {"rename", [](MessengerApi& a) { return a.renameChannel("c1", "Team"); }, "PATCH", "/v1/channels/c1",
         R"({"name":"Team"})"},
        {"delete", [](MessengerApi& a) { return a.deleteChannel("c1"); }, "DELETE", "/v1/channels/c1", ""},
        {"freeze", [](MessengerApi& a) { return a.setFrozen("c1", true); }, "PUT", "/v1/channels/c1/freeze", ""},
        {"unfreeze", [](MessengerApi& a) { return a.setFrozen("c1", false); }, "DELETE", "/v1/channels/c1/freeze", ""},
        {"text", [](MessengerApi& a) { return discard(a.sendText("c1", "hi", "m1")); }, "POST",
         "/v1/channels/c1/messages", R"({"text":"hi","clientMsgId":"m1"})"},
        {"text reply", [](MessengerApi& a) { return discard(a.sendText("c1", "hi", "m1", QStringLiteral("5"))); },
         "POST", "/v1/channels/c1/messages", R"({"text":"hi","clientMsgId":"m1","replyToId":"5"})"},
        {"sticker", [](MessengerApi& a) { return discard(a.sendSticker("c1", "ok", "m2", QStringLiteral("5"))); },
         "POST", "/v1/channels/c1/stickers", R"({"sticker":"ok","clientMsgId":"m2","replyToId":"5"})"},
        {"notice", [](MessengerApi& a) { return discard(a.postNotice("c1", "Lunch at 1")); }, "POST",
         "/v1/channels/c1/notice", R"({"message":"Lunch at 1"})"},
        {"read", [](MessengerApi& a) { return discard(a.markRead("c1", "9")); }, "POST", "/v1/channels/c1/read",
         R"({"messageId":"9"})"},
        {"react", [](MessengerApi& a) { return discard(a.setReaction("c1", "9", QString::fromUtf8("👍"), true)); },
         "PUT", "/v1/channels/c1/messages/9/reactions/" + pct, ""},
        {"unreact", [](MessengerApi& a) { return discard(a.setReaction("c1", "9", QString::fromUtf8("👍"), false)); },
         "DELETE", "/v1/channels/c1/messages/9/reactions/" + pct, ""},
        {"todos", [](MessengerApi& a) { return discard(a.listTodos("c1")); }, "GET", "/v1/channels/c1/todo-suggestions",
         ""},
        {"analyse", [](MessengerApi& a) { return discard(a.analyzeTodos("c1")); }, "POST",
         "/v1/channels/c1/todo-suggestions", ""},
        {"todo status", [](MessengerApi& a) { return discard(a.setTodoStatus("501", "added")); }, "PATCH",
         "/v1/todo-suggestions/501", R"({"status":"added"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clear();
        // The route is set for the path alone, so the query is cut off here; the full target is
        // compared further down.
        const QByteArray path = c.target.split('?').front();
        server.route(c.method, path, Answer::json(200, kEverything));
        ASSERT_NO_THROW(test::await(c.call(*api)));
        const RecordedRequest& r = only();
        EXPECT_EQ(r.method, c.method);
        EXPECT_EQ(r.target, c.target);
        // With an empty expected body this also proves that none was sent, which is why the
        // content type is checked only for the other cases.
        EXPECT_EQ(r.body, c.body);
        if (!c.body.isEmpty()) {
            EXPECT_EQ(r.header("Content-Type").value_or(""), "application/json");
        }
    }
}

// Ids come from the service and from links: each one stays one path segment, whatever it holds.
TEST_F(MessengerApiTest, IdsTravelAsOneEncodedSegment) {
    // Unencoded, the slash in "a/b?c" would start a new segment and the question mark a query, and
    // "../5" would lead to another path. Encoded as %2F and %3F they stay part of the id.
    const WireCase cases[] = {
        {"channel", [](MessengerApi& a) { return discard(a.listTodos("a/b?c")); }, "GET",
         "/v1/channels/a%2Fb%3Fc/todo-suggestions", ""},
        {"channel and message",
         [](MessengerApi& a) { return discard(a.setReaction("c 1", "9#x", QStringLiteral("y"), true)); }, "PUT",
         "/v1/channels/c%201/messages/9%23x/reactions/y", ""},
        {"suggestion", [](MessengerApi& a) { return discard(a.setTodoStatus("../5", "added")); }, "PATCH",
         "/v1/todo-suggestions/..%2F5", R"({"status":"added"})"},
        {"file", [](MessengerApi& a) { return discard(a.fileUrl("f/../x", false, false)); }, "GET",
         "/v1/files/f%2F..%2Fx", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clear();
        // A correctly encoded id leaves no question mark in these targets, so the whole target can
        // serve as the route.
        server.route(c.method, c.target, Answer::json(200, kEverything));
        ASSERT_NO_THROW(test::await(c.call(*api)));
        EXPECT_EQ(only().target, c.target);
    }

    server.clear();
    // Dots are legal in a path and encoding doesn't change their meaning, so this id can't be
    // turned into an ordinary segment. The call has to throw before sending, or the DELETE would
    // be aimed at the parent path.
    EXPECT_THROW(test::await(api->deleteChannel("..")), std::invalid_argument) << "no segment means the parent";
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(MessengerApiTest, ReadsResultsFromTheDataObject) {
    server.route("GET", "/v1/channels", Answer::json(200, kEverything));
    server.route("POST", "/v1/channels/c1/read", Answer::json(200, kEverything));
    server.route("PUT", "/v1/channels/c1/messages/9/reactions/x",
                 Answer::json(200, R"({"data": {"reactions": {"x": 1}}})"));
    const auto channels = test::await(api->listChannels());
    ASSERT_EQ(channels.size(), 1);
    EXPECT_EQ(channels[0].id, "c1");
    // The answer holds the number 17, and the caller gets it as text.
    EXPECT_EQ(test::await(api->markRead("c1", "9")), "17");
    // `reactions` is an object here instead of a list and reads as no reactions. Channels are
    // treated more strictly: the next test expects the same mismatch to throw.
    EXPECT_TRUE(test::await(api->setReaction("c1", "9", "x", true)).isEmpty());
}

TEST_F(MessengerApiTest, AnswersOfTheWrongShapeFailWithATypeError) {
    const QByteArray bodies[] = {
        R"({"ok": true})",
        R"({"data": [1]})",
        R"({"data": {"channels": {"c1": 1}}})",
        R"({"data": {"channels": ["c1"]}})",
        "",
    };
    for (const auto& body : bodies) {
        SCOPED_TRACE(body.toStdString());
        // The status is 200 for each body, so the HTTP exchange succeeds and only the decoding can
        // object.
        server.route("GET", "/v1/channels", Answer::json(200, body));
        EXPECT_THROW(test::await(api->listChannels()), kit::JsonDecodeError);
    }
    server.route("GET", "/v1/channels/c1", Answer::json(200, R"({"ok": true})"));
    EXPECT_THROW(test::await(api->getChannel("c1")), kit::JsonDecodeError);
    // Here the list is missing, which must fail and not pass for a channel without suggestions.
    server.route("GET", "/v1/channels/c1/todo-suggestions", Answer::json(200, R"({"data": {}})"));
    EXPECT_THROW(test::await(api->listTodos("c1")), kit::JsonDecodeError);
}

TEST_F(MessengerApiTest, HttpFailuresReachTheCallerUnchanged) {
    server.route("GET", "/v1/channels/c9", Answer::json(404, R"({"error": "CHANNEL_NOT_FOUND"})"));
    try {
        test::await(api->getChannel("c9"));
        FAIL() << "no failure";
    } catch (const kit::http::HttpError& e) {
        // The api adds no error type of its own for a failing status: the caller gets the HTTP
        // client's exception, with the status still readable.
        EXPECT_EQ(e.kind(), kit::http::ErrorKind::badResponse);
        EXPECT_EQ(e.statusCode(), 404);
    }
}

TEST_F(MessengerApiTest, AnalysisFlagsNoNewMessagesAndSkipsUnreadableSuggestions) {
    struct Case {
        QByteArray body;
        int suggestions;
        bool noNewMessages;
    };
    // An empty list alone doesn't tell why it is empty; only the one reason sets the flag, and a
    // rate limit must not. In the last case two suggestions arrive and one has no id, so one
    // remains and the readable one isn't lost.
    const Case cases[] = {
        {R"({"data": {"suggestions": [], "reason": "NO_NEW_MESSAGES"}})", 0, true},
        {R"({"data": {"suggestions": [], "reason": "RATE_LIMITED"}})", 0, false},
        {R"({"data": {"suggestions": [{"id": "7", "channelId": "c1", "status": "pending", "title": "a"},
                                      {"channelId": "c1", "status": "pending", "title": "no id"}]}})",
         1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        server.route("POST", "/v1/channels/c1/todo-suggestions", Answer::json(200, c.body));
        const auto analysis = test::await(api->analyzeTodos("c1"));
        EXPECT_EQ(analysis.suggestions.size(), c.suggestions);
        EXPECT_EQ(analysis.noNewMessages, c.noNewMessages);
    }
}

TEST_F(MessengerApiTest, UploadSendsThreeFieldsInOrderAsAMultipartForm) {
    if (!test::havePython())
        GTEST_SKIP() << "python3 is not available";
    QByteArray bytes;
    // Gives binary data over the full byte range. The term i / 13 breaks the 256-byte cycle that i
    // * 7 would have alone, so misplaced blocks change the hash. For i = 40 the sum is 280 + 3 =
    // 283, and the mask leaves 27.
    for (int i = 0; i < 70000; ++i)
        bytes.append(char((i * 7 + i / 13) & 0xFF));
    // Looks like a multipart delimiter line inside the file. It must arrive as data and not end
    // the part, and it brings the size to 70,019 bytes.
    bytes.append("\r\n--boundary-like\r\n");
    server.route("POST", "/v1/channels/c1/files", Answer::json(200, kEverything));
    // The file name has Korean letters and a space and travels twice, as a text field and as the
    // name of the file part. Both have to come back unchanged.
    const auto message = test::await(
        api->uploadFile("c1", bytes, "m-9", QString::fromUtf8("보고서 final.pdf"), "application/pdf; name=\"x\""));
    EXPECT_EQ(message.id, "9");
    const auto parts = test::parseMultipart(only());
    ASSERT_TRUE(parts);
    const auto& list = parts->as_array();
    // Fatal on purpose, because the lines below index up to the third part.
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].at("name"), "clientMsgId");
    EXPECT_EQ(list[0].at("value"), "m-9");
    EXPECT_EQ(list[1].at("name"), "fileName");
    EXPECT_EQ(list[1].at("value"), "보고서 final.pdf");
    EXPECT_EQ(list[2].at("name"), "file");
    EXPECT_EQ(list[2].at("filename"), "보고서 final.pdf");
    EXPECT_EQ(list[2].at("content_type"), "application/pdf");
    // Size and hash together stand in for comparing the bytes themselves, which the parser doesn't
    // hand back.
    EXPECT_EQ(list[2].at("size").to_number<qint64>(), bytes.size());
    EXPECT_EQ(list[2].at("sha256").as_string().c_str(),
              QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString());
}

TEST_F(MessengerApiTest, UploadRefusesAMalformedMediaTypeBeforeSending) {
    // Each entry breaks one rule: a missing slash, type or subtype, a parameter without a value, a
    // space within the type. The one with a line break would otherwise add a header line of its
    // own to the part.
    for (const char* bad : {"pdf", "", "text/", "/plain", "text/plain; charset", "text/plain\r\nX-Evil: 1", "a b/c"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(test::await(api->uploadFile("c1", "x", "m", "a.txt", QString::fromLatin1(bad))),
                     MediaTypeFormatError);
    }
    EXPECT_TRUE(server.requests().isEmpty());
    // The strictness above must not reach these: spaces around the type and the semicolon are
    // allowed, and so is a quoted value with escaped quotes inside. parseMediaType() is called
    // directly, so nothing is uploaded.
    for (const char* good :
         {"image/png", " text/plain ; charset=utf-8", R"(text/plain; name="a \"b\"")", "application/vnd.ms-excel"})
        EXPECT_TRUE(parseMediaType(QString::fromLatin1(good))) << good;
}
