/*
 * Checks message passing over named channels between a sender and a handler on one engine. A send
 * only queues the message; the event loop later calls the channel's handler, whose answer travels
 * back through a response handle to the sender's reply callback. Handlers may answer at once,
 * later or from another thread. The callbacks here copy what they see into local records, and the
 * tests pump events until those records change.
 */
#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine_test_support.h"
#include "velmora/engine.h"

namespace {

// calls counts invocations, so a second reply would show. null keeps "no handler" apart from an
// empty answer, since bytes is empty in both cases.
struct Reply {
    int calls = 0;
    bool null = false;
    std::vector<uint8_t> bytes;
    QThread* thread = nullptr;
};

void recordReply(const uint8_t* data, size_t size, void* userData) {
    auto* reply = static_cast<Reply*>(userData);
    ++reply->calls;
    reply->null = data == nullptr;
    if (data)
        reply->bytes.assign(data, data + size);
    // Noted so a test can prove that the reply arrived on the UI thread even if the answer came
    // from elsewhere.
    reply->thread = QThread::currentThread();
}

struct Received {
    std::vector<std::string> channels;
    std::vector<std::vector<uint8_t>> messages;
    std::vector<const VlMessageResponseHandle*> handles;
};

// Stores the handle without answering, which leaves the sender waiting until the test responds by
// itself.
void recordMessage(VlMessengerRef, const VlPlatformMessage* message, void* userData) {
    auto* received = static_cast<Received*>(userData);
    received->channels.emplace_back(message->channel);
    received->messages.emplace_back(message->message, message->message + message->message_size);
    received->handles.push_back(message->response_handle);
}

// Answers from inside the handler, with the message's own bytes.
void echoNow(VlMessengerRef messenger, const VlPlatformMessage* message, void*) {
    VlMessengerSendResponse(messenger, message->response_handle, message->message, message->message_size);
}

// A null pointer with size 0 is still an answer, and the sender must see it as empty and not as
// null.
void answerEmpty(VlMessengerRef messenger, const VlPlatformMessage* message, void*) {
    VlMessengerSendResponse(messenger, message->response_handle, nullptr, 0);
}

// Each test gets its own engine without a controller, so the fixture remains the owner and
// destroys it.
class Messenger : public ::testing::Test {
protected:
    void SetUp() override {
        engine_ = vl::test::createEngine(VL_TEST_APP);
        ASSERT_NE(engine_, nullptr);
        messenger_ = VlEngineGetMessenger(engine_);
    }
    void TearDown() override { VlEngineDestroy(engine_); }

    // bytes is gone when this returns, while delivery is still queued, so the messenger has to
    // keep its own copy. A null reply also passes no callback, which is how a message without an
    // answer is sent.
    bool send(const char* channel, std::vector<uint8_t> bytes, Reply* reply) {
        return VlMessengerSend(messenger_, channel, bytes.data(), bytes.size(), reply ? &recordReply : nullptr, reply);
    }
    static bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 5000); }
    // For checks that something does not happen: ten turns give a stray delivery the chance to
    // show itself. Use waitFor when an event is expected.
    static void drain() {
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }

    VlEngineRef engine_ = nullptr;
    VlMessengerRef messenger_ = nullptr;
};

TEST_F(Messenger, HandlerGetsTheMessageAndAnswersLaterExactlyOnce) {
    Received received;
    VlMessengerSetCallback(messenger_, "test/later", &recordMessage, &received);
    Reply reply;
    ASSERT_TRUE(send("test/later", {1, 2, 3}, &reply));
    EXPECT_TRUE(received.channels.empty()) << "delivery is queued, never inside send";
    ASSERT_TRUE(waitFor([&] { return received.handles.size() == 1; }));
    EXPECT_EQ(received.channels[0], "test/later");
    EXPECT_EQ(received.messages[0], (std::vector<uint8_t>{1, 2, 3}));
    drain();
    EXPECT_EQ(reply.calls, 0) << "no answer yet";

    const uint8_t answer[] = {9, 8};
    VlMessengerSendResponse(messenger_, received.handles[0], answer, sizeof answer);
    VlMessengerSendResponse(messenger_, received.handles[0], answer, 1); // a second answer is ignored
    ASSERT_TRUE(waitFor([&] { return reply.calls > 0; }));
    // The wait above ends at the first reply; these extra turns would bring out a second one.
    drain();
    EXPECT_EQ(reply.calls, 1);
    EXPECT_FALSE(reply.null);
    EXPECT_EQ(reply.bytes, (std::vector<uint8_t>{9, 8}));
}

TEST_F(Messenger, AnswerFromAWorkerThreadReachesTheSenderOnTheUiThread) {
    Received received;
    VlMessengerSetCallback(messenger_, "test/worker", &recordMessage, &received);
    Reply reply;
    ASSERT_TRUE(send("test/worker", {7}, &reply));
    ASSERT_TRUE(waitFor([&] { return received.handles.size() == 1; }));
    std::thread worker([&] {
        const uint8_t answer = 5;
        VlMessengerSendResponse(messenger_, received.handles[0], &answer, 1);
    });
    // The worker has finished before the event loop runs again, so the reply can only reach the
    // sender if the answer was queued for the UI thread.
    worker.join();
    ASSERT_TRUE(waitFor([&] { return reply.calls == 1; }));
    EXPECT_EQ(reply.thread, QCoreApplication::instance()->thread());
    EXPECT_EQ(reply.bytes, (std::vector<uint8_t>{5}));
}

TEST_F(Messenger, NoHandlerRepliesNullAndEmptyAnswerIsNotNull) {
    Reply missing;
    ASSERT_TRUE(send("test/nobody", {1}, &missing));
    ASSERT_TRUE(waitFor([&] { return missing.calls == 1; }));
    // Without a handler the sender is still called back, with null data, so it never waits
    // forever.
    EXPECT_TRUE(missing.null);

    VlMessengerSetCallback(messenger_, "test/empty", &answerEmpty, nullptr);
    Reply empty;
    ASSERT_TRUE(send("test/empty", {1}, &empty));
    ASSERT_TRUE(waitFor([&] { return empty.calls == 1; }));
    EXPECT_FALSE(empty.null);
    EXPECT_TRUE(empty.bytes.empty());
}

TEST_F(Messenger, RemovedHandlerNoLongerReceives) {
    VlMessengerSetCallback(messenger_, "test/echo", &echoNow, nullptr);
    Reply before;
    ASSERT_TRUE(send("test/echo", {4, 2}, &before));
    ASSERT_TRUE(waitFor([&] { return before.calls == 1; }));
    EXPECT_EQ(before.bytes, (std::vector<uint8_t>{4, 2}));

    Reply queued;
    ASSERT_TRUE(send("test/echo", {1}, &queued)); // still in flight when the handler goes
    // The first message was sent while the handler existed, yet it gets a null reply too: the
    // handler is looked up on delivery, not when sending.
    VlMessengerSetCallback(messenger_, "test/echo", nullptr, nullptr);
    Reply after;
    ASSERT_TRUE(send("test/echo", {1}, &after));
    ASSERT_TRUE(waitFor([&] { return queued.calls == 1 && after.calls == 1; }));
    EXPECT_TRUE(queued.null);
    EXPECT_TRUE(after.null);
}

TEST_F(Messenger, ChannelsAreSeparateAndSendWithoutReplyIsAllowed) {
    Received a;
    Received b;
    VlMessengerSetCallback(messenger_, "test/a", &recordMessage, &a);
    VlMessengerSetCallback(messenger_, "test/b", &recordMessage, &b);
    ASSERT_TRUE(send("test/a", {1}, nullptr));
    ASSERT_TRUE(send("test/b", {2}, nullptr));
    // An empty message must be delivered like any other; it is the second of the two that the wait
    // below expects on this channel.
    ASSERT_TRUE(send("test/b", {}, nullptr));
    ASSERT_TRUE(waitFor([&] { return a.messages.size() == 1 && b.messages.size() == 2; }));
    EXPECT_EQ(a.messages[0], (std::vector<uint8_t>{1}));
    EXPECT_EQ(b.messages[1], (std::vector<uint8_t>{}));
    // Answering a message nobody waits for is fine.
    VlMessengerSendResponse(messenger_, a.handles[0], nullptr, 0);
    // A missing channel name is refused at once through the return value.
    EXPECT_FALSE(VlMessengerSend(messenger_, nullptr, nullptr, 0, nullptr, nullptr));
}

TEST_F(Messenger, PendingDeliveriesDieWithTheEngine) {
    Received received;
    VlMessengerSetCallback(messenger_, "test/late", &recordMessage, &received);
    Reply reply;
    ASSERT_TRUE(send("test/late", {1}, &reply));
    // Ends the engine between send and delivery. Neither the handler nor the reply callback may
    // run afterwards, as both could point to data that is already gone.
    VlEngineDestroy(engine_);
    // TearDown destroys engine_ unconditionally, so it needs a live engine again. messenger_ still
    // belongs to the old one and must not be used from here on.
    engine_ = vl::test::createEngine(VL_TEST_APP); // for TearDown
    drain();
    EXPECT_TRUE(received.messages.empty());
    EXPECT_EQ(reply.calls, 0);
}

} // namespace
