// A recording through the real API client while its token expires during an outage: the chunk's 401 survives a
// refresh that cannot reach the service, and the audio must wait for the service rather than end the recording.
#include "app/api/meeting_note_api.h"
#include "app/meeting_note/meeting_note_session.h"
#include "app/meeting_note/meeting_note_spool.h"
#include "kit/async/detached.h"
#include "tests/app/meeting_note/meeting_note_fakes.h"
#include "tests/app/meeting_note/real_api_clients.h"
#include "tests/support/await.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace vl::test {
namespace {

class MeetingNoteExpiryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(spoolDir.isValid());
        ASSERT_TRUE(server.listen());
        // The refresh keeps the client's own limits: every answer here comes, and a short limit would end one a
        // busy machine is slow to read.
        clients.emplace(server);
        TokenStorage::instance().setAccessToken(QStringLiteral("old"));
        clients->store.entries.insert("refresh_token", "kept");
        appGlobals().sessionExpiredCallback = [this](std::optional<QString>) -> QCoro::Task<void> {
            ++expiries;
            co_return;
        };
    }
    void TearDown() override { clients.reset(); }
    int count(const QByteArray& path) const {
        int n = 0;
        for (const auto& r : server.requests())
            n += r.path == path ? 1 : 0;
        return n;
    }

    TestHttpServer server;
    std::optional<RealApiClients> clients;
    int expiries = 0;
    QTemporaryDir spoolDir;
    kit::VirtualClock clock;
    FakeRecorder recorder{clock};
};

TEST_F(MeetingNoteExpiryTest, AChunkRefusedForAnExpiredTokenWaitsForTheServiceAndGoesOnce) {
    server.route("POST", "/api/meeting-notes", Answer::json(200, R"({"id":42})"));
    QList<QByteArray> received;
    server.route("PUT", "/api/meeting-notes/42/chunks/0", [&received](const RecordedRequest& r) {
        if (r.header("Authorization") != QByteArray("Bearer new"))
            return Answer::json(401, R"({"error":"TOKEN_EXPIRED"})");
        received.append(r.body);
        return Answer::json(200, R"({"received":true})");
    });
    server.route("POST", "/api/meeting-notes/42/finish", Answer::json(200, R"({"status":"processing"})"));
    // The service is away: the refresh cannot be answered.
    server.route("POST", "/api/auth/refresh", Answer::json(503, "{}"));

    MeetingNoteSpool spool(spoolDir.path());
    MeetingNoteSession::Deps deps;
    deps.api = std::make_shared<MeetingNoteApi>(apiClient());
    deps.recorder = &recorder;
    deps.clock = &clock;
    deps.spool = &spool;
    deps.signedIn = [] { return TokenStorage::instance().accessToken().has_value(); };
    // A change once the refresh was asked: the upload that met the 401 has ended.
    bool triedAfterRefresh = false;
    auto session = MeetingNoteSession::create(deps, [&] { triedAfterRefresh = count("/api/auth/refresh") > 0; });
    const auto quiet = qScopeGuard([&] { session->setOnChange({}); });
    ASSERT_EQ(await(session->start({}, {}, {})), 42);

    const QByteArray audio = tone(MeetingNoteChunker::kChunkSize, 3);
    recorder.feed(audio);
    ASSERT_TRUE(QTest::qWaitFor([&] { return triedAfterRefresh; }, 60000));
    EXPECT_EQ(count("/api/auth/refresh"), 1);
    EXPECT_EQ(expiries, 0);
    EXPECT_TRUE(session->isRecording());
    EXPECT_FALSE(session->uploadRejected());
    EXPECT_EQ(session->queuedCount(), 1);
    EXPECT_TRUE(spool.has(42));

    // The service is back: the next tick refreshes the token and the chunk goes, once.
    server.route("POST", "/api/auth/refresh", Answer::json(200, R"({"auth":{"accessToken":"new"}})"));
    clock.advance(MeetingNoteSession::kTickMs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->queuedCount() == 0; }, 60000));
    await(session->stop());
    EXPECT_EQ(received, QList<QByteArray>{audio});
    EXPECT_EQ(count("/api/meeting-notes/42/finish"), 1);
    EXPECT_FALSE(session->audioLeftUnsent());
    EXPECT_FALSE(spool.has(42));
}

// Log Out after End while chunks wait: the next chunk goes without a token and the service answers 400
// TOKEN_NOT_FOUND. That is a lost sign-in, not the service refusing the audio: nothing is finished with part of the
// recording and every chunk not uploaded stays on disk for that member.
TEST_F(MeetingNoteExpiryTest, AChunkSentWithoutATokenAfterSignOutKeepsTheAudio) {
    server.route("POST", "/api/meeting-notes", Answer::json(200, R"({"id":42})"));
    bool serviceUp = false;
    int tries = 0;
    int tokenless = 0;
    server.route("PUT", "/api/meeting-notes/42/chunks/0", [&](const RecordedRequest& r) {
        ++tries;
        if (!r.header("Authorization")) {
            ++tokenless;
            return Answer::json(400, R"({"success":false,"error":"TOKEN_NOT_FOUND","message":"TOKEN_NOT_FOUND"})");
        }
        return serviceUp ? Answer::json(200, R"({"received":true})") : Answer::json(503, "{}");
    });
    server.route("POST", "/api/meeting-notes/42/finish", Answer::json(200, R"({"status":"processing"})"));
    server.route("POST", "/api/auth/refresh", Answer::json(401, R"({"error":"REFRESH_TOKEN_NOT_FOUND"})"));

    MeetingNoteSpool spool(spoolDir.path());
    MeetingNoteSession::Deps deps;
    deps.api = std::make_shared<MeetingNoteApi>(apiClient());
    deps.recorder = &recorder;
    deps.clock = &clock;
    deps.spool = &spool;
    deps.signedIn = [] { return TokenStorage::instance().accessToken().has_value(); };
    auto session = MeetingNoteSession::create(deps, {});
    ASSERT_EQ(await(session->start({}, {}, {})), 42);

    const QByteArray audio = tone(MeetingNoteChunker::kChunkSize + 5000, 4);
    recorder.feed(audio);
    kit::startDetached("test", session->stop());
    // The drain retries while the service is away.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            clock.advance(MeetingNoteSession::kDrainPauseMs);
            return tries >= 2;
        },
        60000));
    EXPECT_TRUE(session->isStopping());

    TokenStorage::instance().setAccessToken(std::nullopt);
    serviceUp = true;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            clock.advance(MeetingNoteSession::kDrainPauseMs);
            return session->isFinished();
        },
        60000));
    EXPECT_GT(tokenless, 0);
    EXPECT_FALSE(session->uploadRejected());
    EXPECT_TRUE(session->audioLeftUnsent());
    EXPECT_EQ(count("/api/meeting-notes/42/finish"), 0);
    QByteArray kept;
    for (const MeetingNoteChunk& chunk : spool.load(42))
        kept += chunk.bytes;
    EXPECT_EQ(kept, audio);
}

} // namespace
} // namespace vl::test
