// The client against a bare WebSocket server that sends exactly what each test wants, in virtual time.
#include "kit/socketio/client.h"
#include "kit/socketio/errors.h"
#include "tests/kit/socketio/sio_test_util.h"
#include "tests/support/socketio/manual_timers.h"
#include "tests/support/socketio/raw_server.h"

#include <QPointer>
#include <QSignalSpy>

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace json = boost::json;
using namespace std::chrono_literals;
using namespace vl::kit::sio;
using vl::test::capture;
using vl::test::kWaitMs;
using vl::test::ManualTimers;
using vl::test::RawServer;

namespace {

// Runs one client against a scripted server that sends frames byte for byte and records what it
// receives. The fixture builds clients wired to the server's URL and to manual timers, and copies
// their disconnect reasons, connect errors and events into its own fields for the tests to check.
// Two clocks are in play: network traffic needs the real event loop, so tests wait for it with
// qWaitFor, while time-outs move only when a test calls advance(). The usual path is to set the
// server's replies, open the client, wait for its CONNECT, send frames and compare the records.
// Server and records live for a whole test, so tests that loop over cases clear the records or
// count from a starting size.
class SioRawClient : public ::testing::Test {
protected:
    // Overwrites url and timers in whatever options the caller passes, so a test cannot set those
    // two itself. The slots capture the fixture, which outlives the client because tests hold it
    // in a local variable.
    std::unique_ptr<Client> makeClient(ClientOptions extra = {}) {
        extra.url = server.url();
        extra.timers = timers;
        auto client = std::make_unique<Client>(std::move(extra));
        QObject::connect(client.get(), &Client::disconnected, [this](const QString& r) { reasons << r; });
        QObject::connect(client.get(), &Client::connectError, [this](const json::value& d) { errors.push_back(d); });
        QObject::connect(client.get(), &Client::eventReceived, [this](const Event& e) { events.push_back(e); });
        return client;
    }

    // Returns only after the CONNECT exchange, so the client's own CONNECT is already in
    // received() and a test's first emit is the second text. The check is an EXPECT because ASSERT
    // macros need a function returning void; after a time-out the test carries on with an
    // unconnected client.
    std::unique_ptr<Client> connectedClient(ClientOptions extra = {}) {
        auto client = makeClient(std::move(extra));
        client->open();
        EXPECT_TRUE(QTest::qWaitFor([&] { return client->isConnected(); }, kWaitMs));
        return client;
    }

    // The count covers everything the server has received in this test, the CONNECT packets
    // included, not just texts that arrive after the call.
    bool waitForText(int count) {
        return QTest::qWaitFor([&] { return server.received().size() >= count; }, kWaitMs);
    }

    RawServer server;
    std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
    QStringList reasons;
    std::vector<json::value> errors;
    std::vector<Event> events;
};

TEST_F(SioRawClient, HandshakeCarriesHeadersAndAuth) {
    ClientOptions options;
    options.extraHeaders = {{"x-app-version", "1.2.3"}};
    options.auth = json::object{{"token", "secret-token"}};
    auto client = makeClient(options);
    QSignalSpy connected(client.get(), &Client::connected);
    client->open();
    // open() changes the state at once; the connection itself needs the event loop, which has not
    // run yet.
    EXPECT_EQ(client->state(), Client::State::Connecting);
    ASSERT_TRUE(QTest::qWaitFor([&] { return connected.count() == 1; }, kWaitMs));

    EXPECT_EQ(server.requestHeader("x-app-version"), "1.2.3");
    EXPECT_EQ(server.peer()->requestUrl().path(), "/socket.io/");
    EXPECT_EQ(server.peer()->requestUrl().query(), "EIO=4&transport=websocket");
    ASSERT_EQ(server.received().size(), 1);
    // The auth object travels inside the CONNECT packet, straight after the 40 prefix, while
    // extraHeaders go with the HTTP upgrade request.
    EXPECT_EQ(server.received().front(), R"(40{"token":"secret-token"})");
    EXPECT_EQ(client->sid(), "s1");
    EXPECT_EQ(client->maxPayload(), 1000000);
}

TEST_F(SioRawClient, AnswersPingsAndClosesWhenTheyStop) {
    server.openPacket = R"(0{"sid":"e","upgrades":[],"pingInterval":1000,"pingTimeout":500,"maxPayload":100000})";
    auto client = connectedClient();

    // The silence allowed is pingInterval plus pingTimeout, 1000 + 500 = 1500 ms here, so at 1499
    // ms the client must still be connected.
    timers->advance(1499ms);
    EXPECT_TRUE(client->isConnected());
    server.sendText("2");
    // Text one is the CONNECT, so the pong is text two. Waiting for it also proves the ping was
    // handled before the clock moves again.
    ASSERT_TRUE(waitForText(2));
    EXPECT_EQ(server.received().back(), "3");

    // The ping restarted the watch: a full window from now, not from the open.
    timers->advance(1499ms);
    EXPECT_TRUE(client->isConnected());
    // This completes 1500 ms since the ping. The timer fires inside advance(), so state and reason
    // can be checked without running the event loop; only the socket's closing has to be waited
    // for.
    timers->advance(1ms);
    EXPECT_FALSE(client->isConnected());
    EXPECT_EQ(reasons, QStringList{"ping timeout"});
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return server.peer() == nullptr || server.peer()->state() != QAbstractSocket::ConnectedState; },
        kWaitMs));
}

// Each case breaks the protocol once on a fresh, connected client. Whatever the fault, the client
// must report a single reason, deliver no event and fail the ack it was waiting for.
TEST_F(SioRawClient, HostileFramesCloseTheConnection) {
    struct Case {
        const char* name;
        std::function<void(RawServer&)> send;
        QString reason;
    };
    // Text frames start with an engine digit, 4 for a message, followed by a packet digit. So 453-
    // is a binary event announcing three attachments though its JSON refers to one, and 451-
    // announces one that must arrive before any other text. The oversized frame is well formed and
    // breaks only the size limit, which is why its reason is a transport error instead of a parse
    // error.
    const Case cases[] = {
        {"unparsable JSON", [](RawServer& s) { s.sendText(R"(42["x",)"); }, "parse error"},
        {"unknown engine type", [](RawServer& s) { s.sendText("9"); }, "parse error"},
        {"unknown packet type", [](RawServer& s) { s.sendText(R"(49["x"])"); }, "parse error"},
        {"non-numeric ack id", [](RawServer& s) { s.sendText(R"(43abc[1])"); }, "parse error"},
        {"event without a name", [](RawServer& s) { s.sendText("42[]"); }, "parse error"},
        {"empty frame", [](RawServer& s) { s.sendText(""); }, "parse error"},
        {"second open", [](RawServer& s) { s.sendText(R"(0{"sid":"x","pingInterval":1,"pingTimeout":1})"); },
         "parse error"},
        {"attachment count lies", [](RawServer& s) { s.sendText(R"(453-["x",{"_placeholder":true,"num":0}])"); },
         "parse error"},
        {"binary frame nobody announced", [](RawServer& s) { s.sendBinary("\x01\x02"); }, "parse error"},
        {"text while attachments are due",
         [](RawServer& s) {
             s.sendText(R"(451-["x",{"_placeholder":true,"num":0}])");
             s.sendText(R"(42["y"])");
         },
         "parse error"},
        {"oversized frame", [](RawServer& s) { s.sendText("42[\"x\",\"" + QString(5000, 'a') + "\"]"); },
         "transport error"},
        {"second connect", [](RawServer& s) { s.sendText(R"(40{"sid":"again"})"); }, "parse error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reasons.clear();
        events.clear();
        ClientOptions options;
        // Low enough for the frame with 5000 letters to exceed it, while the frames of the other
        // cases stay far below.
        options.maxIncomingMessageSize = 4096;
        auto client = connectedClient(options);
        // Left unanswered on purpose, to show that a forced close also ends outstanding acks.
        auto pending = capture(client->emitWithAck("q", std::vector<json::value>{}));

        c.send(server);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !reasons.isEmpty(); }, kWaitMs));
        EXPECT_EQ(reasons, QStringList{c.reason});
        EXPECT_TRUE(events.empty());
        EXPECT_FALSE(client->isConnected());
        // The waiting task is resumed through the event loop, so it may finish later than the
        // disconnected signal.
        ASSERT_TRUE(QTest::qWaitFor([&] { return pending->done; }, kWaitMs));
        EXPECT_TRUE(pending->failedWith<DisconnectedError>());

        // Nothing more is reported for that connection.
        server.sendText(R"(42["late"])");
        QTest::qWait(20);
        EXPECT_EQ(reasons.size(), 1);
        EXPECT_TRUE(events.empty());
    }
}

// Until the server accepts the CONNECT, a failure is reported through connectError and never
// through disconnected. The value tells the causes apart: a string for a failure the client found
// itself, the server's own object for a refusal.
TEST_F(SioRawClient, FailuresBeforeConnectAreConnectErrors) {
    struct Case {
        const char* name;
        QString openPacket;
        bool acceptConnect;
        QString reply;
        json::value expected;
    };
    // In the second case an event frame takes the place of the open packet, so the first thing the
    // client reads is out of order. In the third the handshake is valid, but the server holds back
    // its acceptance and the test sends a 44 packet by hand.
    const Case cases[] = {
        {"garbage open packet", "0{nope", true, {}, json::string("parse error")},
        {"frame before open", R"(42["x"])", true, {}, json::string("parse error")},
        {"server refusal", R"(0{"sid":"e","pingInterval":25000,"pingTimeout":20000})", false,
         R"(44{"message":"INVALID_TOKEN"})", json::object{{"message", "INVALID_TOKEN"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        errors.clear();
        server.openPacket = c.openPacket;
        server.acceptConnect = c.acceptConnect;
        auto client = makeClient();
        client->open();
        if (!c.reply.isEmpty()) {
            // The refusal has to answer a CONNECT, so it is held until one arrives. The size is
            // read before the event loop runs, which makes the next text this client's CONNECT.
            ASSERT_TRUE(waitForText(static_cast<int>(server.received().size()) + 1));
            server.sendText(c.reply);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !errors.empty(); }, kWaitMs));
        EXPECT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors.front(), c.expected);
        EXPECT_TRUE(reasons.isEmpty());
        EXPECT_EQ(client->state(), Client::State::Disconnected);
    }
}

// Events and acks a server's connection middleware sends come before its CONNECT: they wait for it.
TEST_F(SioRawClient, PacketsBeforeTheConnectWaitForIt) {
    // frames are sent in order once the client's CONNECT has arrived. closeOnEvent names the event
    // whose slot closes the client, and expected is the full log of signals in the order they
    // fired.
    struct Case {
        const char* name;
        QStringList frames;
        const char* closeOnEvent;
        std::vector<std::string> expected;
    };
    const QString binary = R"(451-["b",{"_placeholder":true,"num":0}])";
    // In the first case 437[1] is an ack for id 7, which nobody asked for, so it leaves no trace
    // and does no harm. 4213["c"] is an event with ack id 13, logged as "c 13". The held events
    // come out before the connected signal. In the second case closing during "a" suppresses both
    // "b" and connected, and in the third a refusal discards the held event.
    const Case cases[] = {
        {"delivered in order once connected",
         {R"(42["a"])", binary, "\x01", R"(437[1])", R"(4213["c"])", R"(40{"sid":"s"})"},
         "",
         {"a", "b 01", "c 13", "connected"}},
        {"a slot that closes stops the rest",
         {R"(42["a"])", R"(42["b"])", R"(40{"sid":"s"})"},
         "a",
         {"a", "closed io client disconnect"}},
        {"dropped when the server refuses", {R"(42["a"])", R"(44{"message":"no"})"}, "", {R"(error {"message":"no"})"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.acceptConnect = false;
        auto client = makeClient();
        std::vector<std::string> log;
        QObject::connect(client.get(), &Client::connected, [&] { log.push_back("connected"); });
        QObject::connect(client.get(), &Client::disconnected,
                         [&](const QString& r) { log.push_back("closed " + r.toStdString()); });
        QObject::connect(client.get(), &Client::connectError,
                         [&](const json::value& d) { log.push_back("error " + json::serialize(d)); });
        QObject::connect(client.get(), &Client::eventReceived, [&](const Event& e) {
            std::string entry = e.name.toStdString();
            for (const auto& bytes : e.payload.binaries)
                entry += " " + bytes.toHex().toStdString();
            if (e.ackId)
                entry += " " + std::to_string(*e.ackId);
            // Held events are delivered before the connected signal, yet the state has already
            // changed, so a slot may emit or acknowledge from here.
            EXPECT_TRUE(client->isConnected());
            log.push_back(entry);
            if (e.name == QLatin1String(c.closeOnEvent))
                client->close();
        });
        // The server keeps texts from earlier cases, so this case's CONNECT is recognised by
        // growth beyond this size.
        const int sent = static_cast<int>(server.received().size());
        client->open();
        // The previous case's client may still be saying goodbye: wait for this one's CONNECT.
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.received().size() > sent && server.received().back() == "40"; },
                                    kWaitMs));
        for (const QString& frame : c.frames) {
            // The frame list holds strings, so this one-character entry marks where a binary frame
            // with the single byte 01 goes. It is the attachment announced by 451-, hence "b 01"
            // in the log.
            if (frame == QLatin1String("\x01"))
                server.sendBinary(QByteArray(1, '\x01'));
            else
                server.sendText(frame);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return log.size() >= c.expected.size(); }, kWaitMs));
        EXPECT_EQ(log, c.expected);
    }
}

TEST_F(SioRawClient, GivesUpWhenTheServerNeverOpens) {
    server.openPacket.clear();
    auto client = makeClient();
    client->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.peer() != nullptr; }, kWaitMs));
    // No connectTimeout is set, so the default of 20 s applies: nothing is reported at 19999 ms
    // and the error comes 1 ms later. Waiting for the peer beforehand uses no virtual time.
    timers->advance(19999ms);
    EXPECT_TRUE(errors.empty());
    timers->advance(1ms);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors.front(), json::string("timeout"));
}

TEST_F(SioRawClient, ServerSideClosesCarryTheirReasons) {
    // 41 leaves the namespace and 1 closes the engine connection beneath it. The reasons must
    // differ because reconnection depends on which one happened.
    const std::pair<QString, QString> cases[] = {
        {"41", "io server disconnect"},
        {"1", "transport close"},
    };
    for (const auto& [frame, reason] : cases) {
        reasons.clear();
        auto client = connectedClient();
        server.sendText(frame);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !reasons.isEmpty(); }, kWaitMs));
        EXPECT_EQ(reasons, QStringList{reason});
    }
}

TEST_F(SioRawClient, ReassemblesBinaryEventsAndAcks) {
    auto client = connectedClient();
    auto ack = capture(client->emitWithAck("get", Payload{}));
    ASSERT_TRUE(waitForText(2));
    // 420 is an event with ack id 0, the first id a client hands out. The binary ack below has to
    // repeat that id.
    EXPECT_EQ(server.received().back(), R"(420["get"])");

    // Attachments are numbered by arrival, so "first" is 0 and the two-byte frame is 1. The
    // arguments refer to them in reverse and one reference is nested, which catches code that
    // pairs them by position or looks only at the top level.
    server.sendText(R"(452-["files",{"_placeholder":true,"num":1},{"inner":{"_placeholder":true,"num":0}}])");
    server.sendBinary(QByteArray("first"));
    // The explicit length is needed because the data begins with a zero byte, which would end a C
    // string.
    server.sendBinary(QByteArray("\x00\xff", 2));
    // 461-0 reads as a binary ack with one attachment for id 0.
    server.sendText(R"(461-0[{"_placeholder":true,"num":0}])");
    server.sendBinary(QByteArray("ack-bytes"));

    // Frames are handled in order, so once this ack is complete the event sent before it has been
    // delivered too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ack->done; }, kWaitMs));
    ASSERT_FALSE(ack->error);
    EXPECT_EQ(ack->value->binaries, std::vector<QByteArray>{"ack-bytes"});
    // Placeholders stay in the arguments; the receiver uses their number as an index into
    // binaries.
    EXPECT_EQ(placeholderNum(ack->value->args.at(0)), 0u);

    ASSERT_EQ(events.size(), 1u);
    const Event& event = events.front();
    EXPECT_EQ(event.name, "files");
    ASSERT_EQ(event.payload.binaries.size(), 2u);
    EXPECT_EQ(event.payload.binaries[0], "first");
    EXPECT_EQ(event.payload.binaries[1], QByteArray("\x00\xff", 2));
    EXPECT_EQ(placeholderNum(event.payload.args.at(0)), 1u);
    EXPECT_EQ(placeholderNum(event.payload.args.at(1).at("inner")), 0u);
    EXPECT_TRUE(client->isConnected());
}

TEST_F(SioRawClient, RespectsTheServersMaxPayload) {
    server.openPacket = R"(0{"sid":"e","upgrades":[],"pingInterval":25000,"pingTimeout":20000,"maxPayload":64})";
    auto client = connectedClient();
    const json::value big = json::string(std::string(100, 'x'));

    EXPECT_FALSE(client->emitEvent("big", {big}));
    auto tooLarge = capture(client->emitWithAck("big", std::vector<json::value>{big}));
    // A payload that is too large is rejected before anything is sent, so the task is done without
    // running the event loop, unlike one ended by a disconnect.
    EXPECT_TRUE(tooLarge->done);
    EXPECT_TRUE(tooLarge->failedWith<PayloadTooLargeError>());
    // The limit applies to each attachment as well: 65 bytes is one over, although the text part
    // alone would fit in 64.
    EXPECT_FALSE(client->emitEvent("bin", Payload{{placeholder(0)}, {QByteArray(65, 'b')}}));

    EXPECT_TRUE(client->emitEvent("small", {json::value(1)}));
    // The second text is "small", directly after the CONNECT, which shows that the refused emits
    // sent nothing, not even the text part of the binary event.
    ASSERT_TRUE(waitForText(2));
    EXPECT_EQ(server.received().back(), R"(42["small",1])");
    EXPECT_TRUE(server.receivedBinary().isEmpty());
    EXPECT_TRUE(client->isConnected());
}

TEST_F(SioRawClient, NothingAfterCloseOrDestruction) {
    auto client = connectedClient();
    auto pending = capture(client->emitWithAck("q", std::vector<json::value>{}));
    client->close();
    // close() emits disconnected before it returns, while the pending ack ends later through the
    // event loop.
    EXPECT_EQ(reasons, QStringList{"io client disconnect"});
    EXPECT_FALSE(client->emitEvent("after"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pending->done; }, kWaitMs));
    EXPECT_TRUE(pending->failedWith<DisconnectedError>());
    // The three texts are the CONNECT, the "q" event and the 41 that says goodbye.
    ASSERT_TRUE(waitForText(3));
    EXPECT_EQ(server.received().at(2), "41");
    server.sendText(R"(42["late"])");
    QTest::qWait(20);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(reasons.size(), 1);

    // Destroyed with an ack outstanding: the awaiting task still ends, but no signal fires.
    reasons.clear();
    client = connectedClient();
    auto orphan = capture(client->emitWithAck("q", std::vector<json::value>{}));
    // Destruction must end the wait without resuming the task here, since that task could touch
    // the half-destroyed client.
    client.reset();
    EXPECT_FALSE(orphan->done) << "must not resume inside the destructor";
    ASSERT_TRUE(QTest::qWaitFor([&] { return orphan->done; }, kWaitMs));
    EXPECT_TRUE(orphan->failedWith<DisconnectedError>());
    EXPECT_TRUE(reasons.isEmpty());
    timers->advance(1h); // no timer of the dead client may fire
}

TEST_F(SioRawClient, AHandlerMayDestroyTheClient) {
    auto client = connectedClient();
    // Qt calls slots in the order they were connected, so the fixture records "boom" before this
    // slot destroys the client. The client must then notice that it is gone and not touch its
    // members or deliver the second frame.
    QObject::connect(client.get(), &Client::eventReceived, [&] { client.reset(); });
    server.sendText(R"(42["boom"])");
    server.sendText(R"(42["never"])");
    ASSERT_TRUE(QTest::qWaitFor([&] { return client == nullptr; }, kWaitMs));
    QTest::qWait(20);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.front().name, "boom");
}

} // namespace
