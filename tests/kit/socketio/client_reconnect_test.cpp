// Automatic reconnection: in virtual time against the bare server, and across a real server restart.
#include "kit/socketio/client.h"
#include "tests/kit/socketio/sio_test_util.h"
#include "tests/support/socketio/manual_timers.h"
#include "tests/support/socketio/raw_server.h"
#include "tests/support/socketio/reference_server.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace json = boost::json;
using namespace std::chrono_literals;
using namespace vl::kit::sio;
using vl::test::kWaitMs;
using vl::test::ManualTimers;
using vl::test::RawServer;
using vl::test::ReferenceServer;

namespace {

// Checks when a client that lost its connection tries again, how long it waits and what makes it
// stop. The fixture's clients have reconnection on, a 100 ms connect time-out and a fixed random
// value, so delays on the manual timers can be checked to the millisecond. Tests alternate between
// waiting on the event loop for network traffic and advancing virtual time to fire a time-out or a
// retry. Connects, reasons, errors and the server's texts add up over a test, so loops reset them
// or count from a starting value. The last test uses a real server that is killed and restarted.
class SioReconnect : public ::testing::Test {
protected:
    // The random value replaces the jitter draw. A retry waits its base delay times 0.5 plus this
    // value, so 0.5 gives the base delay unchanged.
    std::unique_ptr<Client> makeClient(QUrl url, double random = 0.5) {
        ClientOptions options;
        options.url = std::move(url);
        options.timers = timers;
        options.auth = json::object{{"token", "good"}};
        options.connectTimeout = 100ms;
        options.reconnect = true;
        options.random = [this, random] {
            ++draws;
            return random;
        };
        auto client = std::make_unique<Client>(std::move(options));
        QObject::connect(client.get(), &Client::connected, [this] { ++connects; });
        QObject::connect(client.get(), &Client::disconnected, [this](const QString& r) { reasons << r; });
        QObject::connect(client.get(), &Client::connectError, [this](const json::value& d) { errors.push_back(d); });
        return client;
    }

    // Matches the whole packet, auth included, so a retry that lost its token would not be
    // counted. It also leaves out other texts, such as the 41 of a client that is closing.
    int connectPackets() const {
        int count = 0;
        for (const QString& text : server.received())
            count += text == QLatin1String(R"(40{"token":"good"})") ? 1 : 0;
        return count;
    }
    bool waitForConnectPackets(int count) {
        return QTest::qWaitFor([&] { return connectPackets() >= count; }, kWaitMs);
    }

    RawServer server;
    std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
    int connects = 0;
    int draws = 0;
    QStringList reasons;
    std::vector<json::value> errors;
};

TEST_F(SioReconnect, ADroppedConnectionComesBackWithTheSameAuth) {
    auto client = makeClient(server.url());
    client->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return connects == 1; }, kWaitMs));

    // Drops the socket without a protocol goodbye, which counts as a lost connection and so leads
    // to a retry.
    server.peer()->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reasons.isEmpty(); }, kWaitMs));
    EXPECT_EQ(reasons, QStringList{"transport close"});
    EXPECT_TRUE(client->reconnectPending());
    // Emits while down are dropped, not queued.
    EXPECT_FALSE(client->emitEvent("lost"));

    timers->advance(999ms); // 1 s with a jitter draw of 0.5
    EXPECT_EQ(client->state(), Client::State::Disconnected);
    timers->advance(1ms);
    EXPECT_EQ(client->state(), Client::State::Connecting);
    ASSERT_TRUE(QTest::qWaitFor([&] { return connects == 2; }, kWaitMs));
    // Both CONNECT packets carried the token, so the retry reused the original auth.
    EXPECT_EQ(connectPackets(), 2);
    EXPECT_EQ(reasons.size(), 1);
    EXPECT_TRUE(errors.empty());
    EXPECT_FALSE(server.received().contains(R"(42["lost"])"));
    EXPECT_EQ(client->reconnectAttempts(), 0);
}

// The base delay starts at 1000 ms and doubles with each failure. It is scaled by 0.5 plus the
// draw, cut to whole milliseconds and then capped at 5000.
TEST_F(SioReconnect, DelaysDoubleWithJitterUpToTheCapAndResetAfterSuccess) {
    struct Case {
        double random;
        std::vector<int> delaysMs;
    };
    // With a draw of 0 the fifth delay is 16000 × 0.5 = 8000, capped to 5000; capping before the
    // jitter would give 2500. With 0.999999 the first is 1499.999, cut to 1499, and the third is
    // 5999.996, capped to 5000.
    const Case cases[] = {
        {0.0, {500, 1000, 2000, 4000, 5000, 5000}},
        {0.999999, {1499, 2999, 5000, 5000}},
        {0.5, {1000, 2000, 4000, 5000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.random);
        errors.clear();
        connects = 0;
        server.acceptConnect = false;
        auto client = makeClient(server.url(), c.random);
        int sent = connectPackets();
        client->open();
        for (const int delay : c.delaysMs) {
            // The server opens the transport but never accepts: the connect time-out ends the attempt.
            ASSERT_TRUE(waitForConnectPackets(sent + 1));
            sent = connectPackets();
            const auto failures = errors.size();
            // Fires the connect time-out. The CONNECT has already reached the server, so the
            // attempt fails by running out of time and not for lack of a transport.
            timers->advance(100ms);
            ASSERT_EQ(errors.size(), failures + 1);
            // An object would be a refusal from the server, which ends reconnection; a time-out is
            // reported as a plain value.
            EXPECT_FALSE(errors.back().is_object());
            ASSERT_TRUE(client->reconnectPending());
            // Stopping 1 ms short and then adding the last one pins the delay exactly, so a retry
            // that comes early fails as surely as one that comes late.
            timers->advance(std::chrono::milliseconds(delay - 1));
            EXPECT_EQ(client->state(), Client::State::Disconnected) << delay;
            timers->advance(1ms);
            EXPECT_EQ(client->state(), Client::State::Connecting) << delay;
        }
        // This attempt succeeds; the next drop starts from the first delay again.
        server.acceptConnect = true;
        // The retry is already under way, but the server has not seen its CONNECT because the
        // event loop has not run since, so switching acceptance on just before this wait is soon
        // enough.
        ASSERT_TRUE(QTest::qWaitFor([&] { return connects == 1; }, kWaitMs));
        EXPECT_EQ(client->reconnectAttempts(), 0);
        // Failed attempts report connectError only. This also covers the close() that ended the
        // previous case during an attempt, since reasons is not cleared at the top of the loop.
        EXPECT_TRUE(reasons.isEmpty());
        server.sendText("1");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !reasons.isEmpty(); }, kWaitMs));
        reasons.clear();
        // A successful connection resets the sequence: with a draw of 0 the wait is 500 ms again,
        // not the capped 5000.
        timers->advance(std::chrono::milliseconds(c.delaysMs.front() - 1));
        EXPECT_EQ(client->state(), Client::State::Disconnected);
        timers->advance(1ms);
        EXPECT_EQ(client->state(), Client::State::Connecting);
        client->close();
    }
}

// These endings are deliberate, on one side or the other, so retrying would repeat a refused login
// or undo a decision. Only lost connections and failed attempts are retried.
TEST_F(SioReconnect, NoReconnectAfterARefusalAServerDisconnectOrClose) {
    struct Case {
        const char* name;
        bool acceptConnect;
        QString frame; // sent by the server; empty: the client closes
    };
    const Case cases[] = {
        {"server refuses the connect", false, R"(44{"message":"INVALID_TOKEN"})"},
        {"server leaves the namespace", true, "41"},
        {"client closes", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        connects = 0;
        reasons.clear();
        errors.clear();
        server.acceptConnect = c.acceptConnect;
        auto client = makeClient(server.url());
        const int sent = connectPackets();
        client->open();
        ASSERT_TRUE(waitForConnectPackets(sent + 1));
        if (c.acceptConnect) {
            // The accepted cases must be fully connected first, or the 41 or the close() would hit
            // a client that is still connecting.
            ASSERT_TRUE(QTest::qWaitFor([&] { return connects == 1; }, kWaitMs));
        }
        if (c.frame.isEmpty())
            client->close();
        else
            server.sendText(c.frame);
        // A refusal shows up in errors, the other two endings in reasons.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !reasons.isEmpty() || !errors.empty(); }, kWaitMs));
        EXPECT_FALSE(client->reconnectPending());
        // Far beyond the 5 s cap, so any retry left scheduled would fire. The short real wait
        // after it gives a stray CONNECT time to reach the server and be counted.
        timers->advance(60s);
        QTest::qWait(20);
        EXPECT_EQ(client->state(), Client::State::Disconnected);
        EXPECT_EQ(connectPackets(), sent + 1);
    }
}

TEST_F(SioReconnect, CloseOrDestructionCancelsAPendingReconnect) {
    auto client = makeClient(server.url());
    client->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return connects == 1; }, kWaitMs));
    server.sendText("1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return client->reconnectPending(); }, kWaitMs));
    // The client is already disconnected here, so this call has only the waiting retry to cancel.
    client->close();
    EXPECT_FALSE(client->reconnectPending());
    timers->advance(10s);
    EXPECT_EQ(client->state(), Client::State::Disconnected);

    // A slot may destroy the client that is about to reconnect.
    client->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return connects == 2; }, kWaitMs));
    Client* raw = client.get();
    // The fixture's slot was connected earlier and runs first. After this one the client no longer
    // exists, so the code that emitted the signal must check for that before it touches the retry
    // timer.
    QObject::connect(raw, &Client::disconnected, [&] { client.reset(); });
    server.sendText("1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return client == nullptr; }, kWaitMs));
    timers->advance(10s);
    // No timer may outlive the client: neither the retry, nor the ping watch, nor a connect
    // time-out.
    EXPECT_EQ(timers->pending(), 0u);
}

TEST(SioReconnectReference, ComesBackAfterAServerRestart) {
    ReferenceServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    auto timers = std::make_shared<ManualTimers>();
    ClientOptions options;
    options.url = server.url();
    options.timers = timers;
    options.auth = json::object{{"token", "good"}};
    options.reconnect = true;
    options.random = [] { return 0.5; };
    Client client(options);
    int connects = 0;
    QStringList reasons;
    std::vector<json::value> errors;
    QObject::connect(&client, &Client::connected, [&] { ++connects; });
    QObject::connect(&client, &Client::disconnected, [&](const QString& r) { reasons << r; });
    QObject::connect(&client, &Client::connectError, [&](const json::value& d) { errors.push_back(d); });
    client.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return connects == 1; }, kWaitMs));

    // Saved before the kill because the client keeps dialling the same URL, so the server has to
    // come back on this port.
    const quint16 port = server.port();
    server.kill();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reasons.isEmpty(); }, kWaitMs));
    // While the server is away every attempt fails with a transport error, and nothing else is reported.
    timers->advance(1s);
    // The refused connection arrives through the real event loop, while the next retry waits on
    // virtual time. The restart below can therefore take as long as it needs without the client
    // trying too early.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !errors.empty(); }, kWaitMs));
    EXPECT_FALSE(errors.front().is_object());
    EXPECT_TRUE(client.reconnectPending());

    ASSERT_TRUE(server.start(QJsonObject{{"port", port}})) << server.error().toStdString();
    // The second delay: 1 s doubled after one failed attempt, unchanged by a draw of 0.5.
    timers->advance(2s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return connects == 2; }, kWaitMs));
    // One lost connection gives one reason; the attempt that failed in between adds none.
    EXPECT_EQ(reasons, QStringList{"transport close"});
    EXPECT_TRUE(client.isConnected());
}

} // namespace
