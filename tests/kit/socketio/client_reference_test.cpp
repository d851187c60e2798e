// The client against the reference Socket.IO server (Node, started on 127.0.0.1 by each test).
#include "kit/socketio/client.h"
#include "kit/socketio/errors.h"
#include "tests/kit/socketio/sio_test_util.h"
#include "tests/support/socketio/manual_timers.h"
#include "tests/support/socketio/reference_server.h"

#include <QJsonObject>
#include <QRandomGenerator>

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace json = boost::json;
using namespace std::chrono_literals;
using namespace vl::kit::sio;
using vl::test::capture;
using vl::test::kWaitMs;
using vl::test::ManualTimers;
using vl::test::ReferenceServer;

namespace {

// GoogleTest builds a new fixture object for each test, so the server and the three recording
// containers start fresh. Clients are locals of the test bodies and are destroyed before the
// fixture, which keeps the `this` captured by their signal handlers valid.
class SioReference : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()) << server.error().toStdString(); }

    // Connects the three recorders before handing the client back unopened, so a refusal or an
    // early event that follows open() is already recorded.
    std::unique_ptr<Client> makeClient(const std::string& token, std::shared_ptr<TimerSource> timerSource = {}) {
        ClientOptions options;
        options.url = server.url();
        options.extraHeaders = {{"x-app-version", "1.2.3"}};
        options.auth = json::object{{"token", token}};
        options.timers = std::move(timerSource);
        auto client = std::make_unique<Client>(std::move(options));
        QObject::connect(client.get(), &Client::disconnected, [this](const QString& r) { reasons << r; });
        QObject::connect(client.get(), &Client::connectError, [this](const json::value& d) { errors.push_back(d); });
        QObject::connect(client.get(), &Client::eventReceived, [this](const Event& e) { events.push_back(e); });
        return client;
    }

    // EXPECT is used because ASSERT macros return void and cannot stand in a function with a
    // result. If the wait fails, the test is marked failed but still gets the unconnected client.
    std::unique_ptr<Client> connectedClient(std::shared_ptr<TimerSource> timerSource = {}) {
        auto client = makeClient("good", std::move(timerSource));
        client->open();
        EXPECT_TRUE(QTest::qWaitFor([&] { return client->isConnected(); }, kWaitMs));
        return client;
    }

    // True means the call has ended, with a value or with an error, so the tests look at `error`
    // before they dereference `value`.
    template <typename T>
    static bool finish(const std::shared_ptr<vl::test::Outcome<T>>& outcome) {
        return QTest::qWaitFor([&] { return outcome->done; }, kWaitMs);
    }

    ReferenceServer server;
    QStringList reasons;
    std::vector<json::value> errors;
    std::vector<Event> events;
};

TEST_F(SioReference, AcceptsAGoodTokenWithTheHandshakeHeader) {
    auto client = connectedClient();
    EXPECT_FALSE(client->sid().isEmpty());
    auto handshake = capture(client->emitWithAck("handshake", std::vector<json::value>{}));
    ASSERT_TRUE(finish(handshake));
    ASSERT_FALSE(handshake->error);
    ASSERT_EQ(handshake->value->size(), 1u);
    const auto& seen = handshake->value->front();
    EXPECT_EQ(seen.at("appVersion"), "1.2.3");
    EXPECT_EQ(seen.at("auth"), (json::object{{"token", "good"}}));
    EXPECT_TRUE(errors.empty());
}

TEST_F(SioReference, RefusalCarriesTheServersMessage) {
    for (const auto& [token, message] : {std::pair{"wrong", "INVALID_TOKEN"}, {"expired", "ACCESS_TOKEN_EXPIRED"}}) {
        // The recorder belongs to the fixture and outlives each client. Left uncleared, the error
        // of the first token would end the second wait at once.
        errors.clear();
        auto client = makeClient(token);
        client->open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !errors.empty(); }, kWaitMs));
        ASSERT_EQ(errors.size(), 1u);
        ASSERT_TRUE(errors.front().is_object()) << json::serialize(errors.front());
        EXPECT_EQ(errors.front().at("message"), message);
        EXPECT_FALSE(client->isConnected());
        // A refused connect was never a connection, so it is reported through connectError and not
        // as a disconnect as well.
        EXPECT_TRUE(reasons.isEmpty());
    }
}

TEST_F(SioReference, EventsTravelBothWaysInOrder) {
    auto client = connectedClient();
    const json::value object = json::object{{"channelId", "7"}, {"n", 1.5}, {"list", json::array{1, "a", nullptr}}};
    ASSERT_TRUE(client->emitEvent("echo", {object, json::value("Grüße ✓")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() == 1; }, kWaitMs));
    EXPECT_EQ(events[0].name, "echoed");
    ASSERT_EQ(events[0].payload.args.size(), 2u);
    EXPECT_EQ(events[0].payload.args[0], object);
    EXPECT_EQ(events[0].payload.args[1], "Grüße ✓");

    events.clear();
    auto burst = capture(client->emitWithAck("burst", std::vector<json::value>{500}));
    ASSERT_TRUE(finish(burst));
    ASSERT_FALSE(burst->error);
    ASSERT_EQ(events.size(), 500u) << "the ack follows the events the server sent before it";
    for (std::size_t i = 0; i < events.size(); ++i) {
        // to_number accepts whichever numeric kind the parser chose. Equality with the index
        // catches a lost, repeated or swapped event, for example 7 arriving where 6 is due.
        ASSERT_EQ(events[i].payload.args.at(0).to_number<std::int64_t>(), static_cast<std::int64_t>(i));
    }
}

// Builds its own client because the auth object needs a second field and the handlers write to one
// shared log, which the fixture's separate lists could not put in order.
TEST_F(SioReference, EventsSentBeforeTheConnectArriveInOrderOnceConnected) {
    ClientOptions options;
    options.url = server.url();
    options.auth = json::object{{"token", "good"}, {"early", 3}};
    Client client(std::move(options));
    std::vector<std::string> log;
    QObject::connect(&client, &Client::connected, [&] { log.push_back("connected"); });
    QObject::connect(&client, &Client::disconnected,
                     [&](const QString& r) { log.push_back("closed " + r.toStdString()); });
    QObject::connect(&client, &Client::connectError,
                     [&](const json::value& d) { log.push_back("error " + json::serialize(d)); });
    QObject::connect(&client, &Client::eventReceived, [&](const Event& e) {
        std::string entry = e.name.toStdString();
        for (const auto& arg : e.payload.args)
            entry += " " + json::serialize(arg);
        for (const auto& bytes : e.payload.binaries)
            entry += " " + bytes.toHex().toStdString();
        // No expected entry has this suffix, so events logged ahead of "connected" must already
        // find isConnected() true.
        if (!client.isConnected())
            entry += " (not connected)";
        log.push_back(entry);
        // Answers from inside the handler, before the connected signal has fired. The later
        // earlyAnswer event, with "thanks" as its argument, shows that the ack reached the server.
        if (e.ackId)
            client.sendAck(*e.ackId, Payload{{"thanks"}, {}});
    });
    client.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.size() >= 7; }, kWaitMs)) << log.size();
    const std::vector<std::string> expected = {"early 0",
                                               "early 1",
                                               "early 2",
                                               R"(early {"_placeholder":true,"num":0} 010203)",
                                               "earlyAsk",
                                               "connected",
                                               R"(earlyAnswer "thanks")"};
    EXPECT_EQ(log, expected);
}

TEST_F(SioReference, AcknowledgesWithArguments) {
    auto client = connectedClient();
    const std::vector<json::value> args{1, "two", json::object{{"three", 3}}, nullptr};
    auto ack = capture(client->emitWithAck("ack", args));
    ASSERT_TRUE(finish(ack));
    ASSERT_FALSE(ack->error);
    EXPECT_EQ(*ack->value, args);
}

TEST_F(SioReference, MissingOrLateAckFailsOnlyThatCall) {
    // Time-outs run on hand-driven timers while the network stays in real time, so the limits can
    // be checked to the millisecond without waiting for them.
    auto timers = std::make_shared<ManualTimers>();
    auto client = connectedClient(timers);

    auto never = capture(client->emitWithAck("noack", std::vector<json::value>{}, 3s));
    auto defaulted = capture(client->emitWithAck("noack", std::vector<json::value>{}));
    QTest::qWait(50); // the server has every chance to answer (it never does)
    timers->advance(2999ms);
    EXPECT_FALSE(never->done);
    timers->advance(1ms);
    ASSERT_TRUE(never->done);
    EXPECT_TRUE(never->failedWith<AckTimeoutError>());
    // 3000 ms have passed, so this brings the total to 9999 ms and the step after it to exactly
    // 10000.
    timers->advance(7000ms - 1ms);
    EXPECT_FALSE(defaulted->done) << "default time-out is 10 s";
    timers->advance(1ms);
    EXPECT_TRUE(defaulted->failedWith<AckTimeoutError>());

    // Times out in virtual time before the real answer arrives; the answer is then ignored.
    auto late = capture(client->emitWithAck("ack", std::vector<json::value>{1}, 1s));
    timers->advance(1s);
    EXPECT_TRUE(late->failedWith<AckTimeoutError>());

    // Were the overdue answer [1] matched to this call, the value below would be wrong; expecting
    // [2] ties the answer to its own request.
    auto next = capture(client->emitWithAck("ack", std::vector<json::value>{2}));
    ASSERT_TRUE(finish(next));
    ASSERT_FALSE(next->error);
    EXPECT_EQ(*next->value, std::vector<json::value>{2});
    EXPECT_TRUE(client->isConnected());
    EXPECT_TRUE(reasons.isEmpty());
}

TEST_F(SioReference, NoticesAServerThatStopsPinging) {
    server.kill();
    // With a ping every 150 ms and 500 ms of grace, silence counts as failure after about 650 ms.
    // The 800 ms wait below is longer than that.
    ASSERT_TRUE(server.start(QJsonObject{{"pingInterval", 150}, {"pingTimeout", 500}}));
    auto client = connectedClient();
    // Several ping rounds of the server: a client that failed to pong would be dropped by now.
    QTest::qWait(800);
    auto alive = capture(client->emitWithAck("ack", std::vector<json::value>{}));
    ASSERT_TRUE(finish(alive));
    EXPECT_FALSE(alive->error);
    EXPECT_TRUE(reasons.isEmpty());

    server.freeze();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reasons.isEmpty(); }, kWaitMs));
    // Frozen rather than killed, the server must be given up for its silence; a killed one yields
    // "transport close" in the restart test.
    EXPECT_EQ(reasons, QStringList{"ping timeout"});
    server.thaw();
}

TEST_F(SioReference, ReportsAServerRestart) {
    auto client = connectedClient();
    auto pending = capture(client->emitWithAck("noack", std::vector<json::value>{}));
    // Read before the kill because the restart has to reuse this port: the client reopens with the
    // URL from its construction.
    const quint16 port = server.port();
    server.kill();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reasons.isEmpty(); }, kWaitMs));
    EXPECT_EQ(reasons, QStringList{"transport close"});
    ASSERT_TRUE(finish(pending));
    EXPECT_TRUE(pending->failedWith<DisconnectedError>());

    // No reconnection of its own; the owner opens again once the server is back.
    ASSERT_TRUE(server.start(QJsonObject{{"port", port}})) << server.error().toStdString();
    QTest::qWait(50);
    EXPECT_EQ(client->state(), Client::State::Disconnected);
    client->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client->isConnected(); }, kWaitMs));
}

TEST_F(SioReference, BinaryRoundTripsByteForByte) {
    auto client = connectedClient();
    // Covers all 256 byte values, including zero and sequences that are not valid UTF-8, which a
    // detour through text would damage.
    QByteArray every(256, '\0');
    for (int i = 0; i < 256; ++i)
        every[i] = static_cast<char>(i);
    QByteArray random(200 * 1024, '\0');
    QRandomGenerator generator(42);
    generator.fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);

    // placeholder(n) points to binaries[n]: 0 is `every`, and 1 is `random`, placed inside an
    // object to prove that nested references are found.
    Payload payload{{"label", placeholder(0), json::object{{"nested", placeholder(1)}}}, {every, random}};
    ASSERT_TRUE(client->emitEvent("echo", payload));
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() == 1; }, kWaitMs));
    const Payload& echoed = events.front().payload;
    ASSERT_EQ(echoed.args.size(), 3u);
    EXPECT_EQ(echoed.args[0], "label");
    // The numbers are read from the echo instead of assumed, so the check holds whatever order the
    // attachments come back in.
    const auto first = placeholderNum(echoed.args[1]);
    const auto second = placeholderNum(echoed.args[2].at("nested"));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(echoed.binaries.at(*first), every);
    EXPECT_EQ(echoed.binaries.at(*second), random);

    // Given a Payload instead of a vector, emitWithAck also answers with a Payload, which is where
    // the returned attachment is found.
    auto ack = capture(client->emitWithAck("ack", Payload{{placeholder(0)}, {random}}));
    ASSERT_TRUE(finish(ack));
    ASSERT_FALSE(ack->error);
    ASSERT_EQ(ack->value->binaries.size(), 1u);
    EXPECT_EQ(ack->value->binaries.front(), random);
}

TEST_F(SioReference, DisconnectsFromEitherSide) {
    auto client = connectedClient();
    ASSERT_TRUE(client->emitEvent("kick"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reasons.isEmpty(); }, kWaitMs));
    EXPECT_EQ(reasons, QStringList{"io server disconnect"});

    reasons.clear();
    client->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client->isConnected(); }, kWaitMs));
    auto pending = capture(client->emitWithAck("noack", std::vector<json::value>{}));
    client->close();
    // Checked without a wait, so close() has to emit disconnected before it returns.
    EXPECT_EQ(reasons, QStringList{"io client disconnect"});
    ASSERT_TRUE(finish(pending));
    EXPECT_TRUE(pending->failedWith<DisconnectedError>());
    // The server learns of the close over the network, so its log needs a wait. This text shows
    // that it received an explicit namespace disconnect rather than a dropped transport.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return server.log().contains("disconnect: client namespace disconnect"); }, kWaitMs))
        << server.log().toStdString();
}

} // namespace
