// The service's events as typed values, refused connects, and the acknowledgement of a sent message.
#include "app/chat/messenger_realtime.h"
#include "tests/support/await.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace vl {
namespace {

namespace json = boost::json;

// One message serves both the event cases and the acknowledgement cases, which embed it as a
// nested object.
const char* kMessage = R"({"id":"120","channelId":"c1","senderId":"2","type":"text","text":"hi",
                           "createdAt":"2026-03-01T09:00:00Z","reactions":[]})";

// Built with the message's own JSON reader, so the comparisons check that the payload gets through
// whole without listing its fields again.
MessageDto message120() { return MessageDto::fromJson(kit::JsonReader(json::parse(kMessage).as_object())); }

TEST(RealtimeEvents, EachEventReadsItsPayloadOrGivesNone) {
    struct Case {
        const char* name;
        const char* payload;
        std::optional<RealtimeEvent> expected;
    };
    // How strict the reading is depends on the field. A messageId may be a number (42 becomes
    // "42"), while a numeric channelId, or a numeric userId in channel:read, gives no event.
    // Typing lists accept whole numbers, even 40000000000, which does not fit 32 bits, but one
    // true or 2.5 drops the event. Reactions that are not a list become an empty list and the
    // event survives. A missing or null removal reason turns into "deleted", yet a numeric one
    // gives none.
    const Case cases[] = {
        {"message:new", kMessage, MessageNewEvent{message120()}},
        {"message:new", R"({"id":"x1","channelId":"c1"})", std::nullopt},
        {"message:reaction", R"({"channelId":"c1","messageId":7,"reactions":[{"emoji":"👍","userIds":["1"]}]})",
         MessageReactionEvent{"c1", "7", {ReactionDto{"👍", {"1"}}}}},
        {"message:reaction", R"({"channelId":"c1","messageId":"7","reactions":"nope"})",
         MessageReactionEvent{"c1", "7", {}}},
        {"channel:updated", R"({"channelId":"c1"})", ChannelUpdatedEvent{"c1"}},
        {"channel:added", R"({"channelId":"c2"})", ChannelAddedEvent{"c2"}},
        {"channel:added", R"({"channelId":5})", std::nullopt},
        {"channel:removed", R"({"channelId":"c1"})", ChannelRemovedEvent{"c1", "deleted"}},
        {"channel:removed", R"({"channelId":"c1","reason":null})", ChannelRemovedEvent{"c1", "deleted"}},
        {"channel:removed", R"({"channelId":"c1","reason":"kicked"})", ChannelRemovedEvent{"c1", "kicked"}},
        {"channel:removed", R"({"channelId":"c1","reason":3})", std::nullopt},
        {"channel:read", R"({"channelId":"c1","userId":"2","messageId":42})", ChannelReadEvent{"c1", "2", "42"}},
        {"channel:read", R"({"channelId":"c1","userId":2,"messageId":"42"})", std::nullopt},
        {"typing", R"({"channelId":"c1","userIds":["2","4"]})", TypingEvent{"c1", {"2", "4"}}},
        {"typing", R"({"channelId":"c1","userIds":"2"})", std::nullopt},
        {"typing", R"({"channelId":"c1","userIds":[2]})", TypingEvent{"c1", {"2"}}},
        {"typing", R"({"channelId":"c1","userIds":["2",40000000000]})", TypingEvent{"c1", {"2", "40000000000"}}},
        {"typing", R"({"channelId":"c1","userIds":[true]})", std::nullopt},
        {"typing", R"({"channelId":"c1","userIds":[2.5]})", std::nullopt},
        {"channel:read", R"("c1")", std::nullopt},
        {"typing", "null", std::nullopt},
    };
    for (const auto& c : cases) {
        // Several cases share an event name, so the payload is needed to tell which one failed.
        SCOPED_TRACE(std::string(c.name) + " " + c.payload);
        EXPECT_EQ(parseRealtimeEvent(QString::fromLatin1(c.name), json::parse(c.payload)), c.expected);
    }
}

TEST(RealtimeEvents, RefusedConnectsAreClassifiedByTheirMessage) {
    struct Case {
        const char* payload;
        std::optional<RealtimeEvent> expected;
    };
    // The expiry code is found anywhere in the message, so "jwt: ACCESS_TOKEN_EXPIRED (401)"
    // counts too. Any other text is carried along as a plain connect failure, and a payload
    // without a string message gives nothing. The second payload needs the x delimiter because its
    // )" would end an ordinary raw string early.
    const Case cases[] = {
        {R"({"message":"ACCESS_TOKEN_EXPIRED"})", RealtimeAuthExpired{}},
        {R"x({"message":"jwt: ACCESS_TOKEN_EXPIRED (401)"})x", RealtimeAuthExpired{}},
        {R"({"message":"INTERNAL"})", RealtimeConnectFailed{"INTERNAL"}},
        {R"({"message":"INVALID_TOKEN"})", RealtimeConnectFailed{"INVALID_TOKEN"}},
        {R"("transport error")", std::nullopt},
        {R"({"message":42})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        EXPECT_EQ(classifyConnectError(json::parse(c.payload)), c.expected);
    }
}

TEST(RealtimeEvents, AcknowledgementsGiveTheMessageOrTheirCode) {
    // The message is pasted in as raw JSON, so it arrives as an object and not as a quoted string.
    const std::string ok = std::string(R"({"ok":true,"message":)") + kMessage + "}";
    EXPECT_EQ(readSendAck(json::parse(ok)), message120());
    struct Case {
        std::string ack;
        const char* code;
    };
    // Success takes a boolean true and a message: the string "true" or a missing message ends as
    // UNKNOWN. A message that is present but unreadable gives BAD_ACK instead. On refusal the
    // error becomes the code, with the number 413 turned into "413" and null into UNKNOWN.
    const Case cases[] = {
        {std::string(R"({"ok":"true","message":)") + kMessage + "}", "UNKNOWN"},
        {R"({"ok":false,"error":413})", "413"},
        {R"({"ok":false,"error":"CHANNEL_FROZEN"})", "CHANNEL_FROZEN"},
        {R"({"ok":false,"error":null})", "UNKNOWN"},
        {R"({"ok":true,"message":{"id":"not-a-number","channelId":"c1"}})", "BAD_ACK"},
        {R"({"ok":true})", "UNKNOWN"},
        {R"("fine")", "UNKNOWN"},
        {R"(null)", "UNKNOWN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ack);
        try {
            readSendAck(json::parse(c.ack));
            // Reached only when nothing was thrown. It records the failure without leaving the
            // loop, so the remaining cases still run.
            ADD_FAILURE() << "no failure";
        } catch (const SendAckException& error) {
            EXPECT_EQ(error.code(), QString::fromLatin1(c.code));
            EXPECT_EQ(std::string(error.what()), "SendAckException(" + std::string(c.code) + ")");
        }
    }
}

TEST(RealtimeEvents, ASendWithoutAConnectionEmitsNothing) {
    // The address is never contacted, because the test does not call connect().
    SocketIoMessengerRealtime realtime(QStringLiteral("http://127.0.0.1:1"));
    EXPECT_FALSE(realtime.isConnected());
    try {
        // Both the call and the wait sit inside the try, so the failure is caught whichever of
        // them raises it.
        test::await(realtime.sendText("c1", "cm-1", std::nullopt, "hi"));
        ADD_FAILURE() << "no failure";
    } catch (const SendAckException& error) {
        EXPECT_EQ(error.code(), QStringLiteral("NOT_CONNECTED"));
    }
    // No socket: the fire-and-forget emits do nothing.
    realtime.markRead("c1", "1");
    realtime.typingStart("c1");
    // Still no socket, so neither the failed send nor the two emits opened one on their own.
    EXPECT_FALSE(realtime.hasSocket());
}

} // namespace
} // namespace vl
