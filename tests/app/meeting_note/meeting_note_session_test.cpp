// The recording session against a fake capture device, a fake service and virtual time: chunking, the
// bounded queue, in-order single uploads, retries, stream restarts, silence, the drain and what is kept
// when audio cannot be uploaded.
#include "app/meeting_note/meeting_note_chunks.h"
#include "app/meeting_note/meeting_note_session.h"
#include "app/meeting_note/meeting_note_marks.h"
#include "app/meeting_note/meeting_note_recordings.h"
#include "app/meeting_note/meeting_note_recorder_lock.h"
#include "app/meeting_note/meeting_note_spool.h"
#include "tests/app/meeting_note/meeting_note_fakes.h"
#include "kit/async/detached.h"
#include "tests/support/await.h"
#include "kit/prefs/prefs_store.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdio>

namespace vl::test {
namespace {

constexpr qsizetype kChunk = MeetingNoteChunker::kChunkSize;

QList<std::pair<std::int64_t, std::int64_t>> keysOfSpool(const std::vector<MeetingNoteChunk>& chunks) {
    QList<std::pair<std::int64_t, std::int64_t>> out;
    for (const MeetingNoteChunk& chunk : chunks)
        out.append({chunk.segment, chunk.seq});
    return out;
}

TEST(MeetingNoteChunkerTest, CutsFullChunksAndKeepsTheRest) {
    MeetingNoteChunker chunker;
    const QByteArray audio = tone(700000);
    const auto chunks = chunker.add(audio);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0], audio.left(kChunk));
    EXPECT_EQ(chunks[1], audio.mid(kChunk, kChunk));
    EXPECT_EQ(chunker.buffered(), 60000);
    EXPECT_EQ(chunker.add(tone(100)).size(), 0u);
    EXPECT_EQ(chunker.takeRemainder()->size(), 60100);
    EXPECT_FALSE(chunker.takeRemainder().has_value());
}

TEST(MeetingNoteChunkQueueTest, DropsTheOldestPastTheCapButKeepsOne) {
    MeetingNoteChunkQueue queue(1000);
    queue.add({0, 0, QByteArray(600, 'a')});
    queue.add({0, 1, QByteArray(600, 'b')});
    EXPECT_EQ(queue.count(), 1);
    EXPECT_EQ(queue.droppedCount(), 1);
    queue.add({0, 2, QByteArray(2000, 'c')});
    EXPECT_EQ(queue.count(), 1);
    EXPECT_EQ(queue.bytesHeld(), 2000);
}

// The note's folder goes with its last kept chunk, and only then.
TEST(MeetingNoteSpoolTest, TheLastChunkRemovedTakesTheNotesFolder) {
    QTemporaryDir dir;
    MeetingNoteSpool spool(dir.path());
    const MeetingNoteChunk first{0, 0, "ab"};
    const MeetingNoteChunk second{0, 1, "cd"};
    ASSERT_EQ(spool.save(7, {first, second}), MeetingNoteKeep::Kept);
    spool.remove(7, first);
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("7"))).exists());
    EXPECT_EQ(keysOfSpool(spool.load(7)), (QList<std::pair<std::int64_t, std::int64_t>>{{0, 1}}));
    spool.remove(7, second);
    EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("7"))).exists());
    EXPECT_EQ(spool.put(7, first), MeetingNoteKeep::Kept) << "a later chunk makes it again";
    EXPECT_TRUE(spool.has(7));
}

class MeetingNoteSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(spoolDir.isValid());
        spool = std::make_unique<MeetingNoteSpool>(spoolDir.path());
        marks = std::make_unique<MeetingNoteMarks>(spool.get());
        lock = std::make_unique<MeetingNoteRecorderLock>(spoolDir.path());
        api = std::make_shared<FakeMeetingNoteApi>(clock);
    }

    std::shared_ptr<MeetingNoteSession> begin() {
        MeetingNoteSession::Deps deps;
        deps.api = api;
        deps.recorder = &recorder;
        deps.clock = &clock;
        placeIn(deps);
        deps.signedIn = [this] { return signedIn; };
        session = MeetingNoteSession::create(deps, [this] { ++changes; });
        EXPECT_EQ(await(session->start({7}, {1, 2}, {9})), 42);
        return session;
    }
    QList<std::pair<std::int64_t, std::int64_t>> uploadedKeys() const {
        QList<std::pair<std::int64_t, std::int64_t>> out;
        for (const UploadCall& call : api->uploads)
            out.append({call.segment, call.seq});
        return out;
    }

    kit::VirtualClock clock;
    FakeRecorder recorder{clock};
    std::shared_ptr<FakeMeetingNoteApi> api;
    QTemporaryDir spoolDir;
    std::unique_ptr<MeetingNoteSpool> spool;
    std::unique_ptr<MeetingNoteMarks> marks;
    std::unique_ptr<MeetingNoteRecorderLock> lock;
    void placeIn(MeetingNoteSession::Deps& deps) {
        deps.spool = spool.get();
        deps.marks = marks.get();
        deps.lock = lock.get();
    }
    std::shared_ptr<MeetingNoteSession> session;
    int changes = 0;
    bool signedIn = true;
};

QByteArray joined(const std::vector<MeetingNoteChunk>& chunks) {
    QByteArray out;
    for (const MeetingNoteChunk& chunk : chunks)
        out += chunk.bytes;
    return out;
}
QList<std::pair<std::int64_t, std::int64_t>> keysOf(const std::vector<MeetingNoteChunk>& chunks) {
    QList<std::pair<std::int64_t, std::int64_t>> out;
    for (const MeetingNoteChunk& chunk : chunks)
        out.append({chunk.segment, chunk.seq});
    return out;
}

TEST_F(MeetingNoteSessionTest, StartsTheServiceAndARawStream) {
    begin();
    EXPECT_EQ(api->startArgs.users, (QList<std::int64_t>{1, 2}));
    EXPECT_EQ(api->startArgs.groups, (QList<std::int64_t>{7}));
    EXPECT_EQ(api->startArgs.tags, (QList<std::int64_t>{9}));
    EXPECT_TRUE(session->isRecording());
    EXPECT_EQ(recorder.starts, 1);
    EXPECT_EQ(recorder.lastConfig.sampleRate, 16000);
    EXPECT_EQ(recorder.lastConfig.channels, 1);
    EXPECT_FALSE(recorder.lastConfig.autoGain || recorder.lastConfig.echoCancel || recorder.lastConfig.noiseSuppress);
    EXPECT_EQ(session->meetingNoteId(), 42);
}

TEST_F(MeetingNoteSessionTest, NoPermissionRequestsNothing) {
    recorder.permission = false;
    MeetingNoteSession::Deps deps;
    deps.api = api;
    deps.recorder = &recorder;
    deps.clock = &clock;
    auto s = MeetingNoteSession::create(deps, {});
    EXPECT_THROW(await(s->start({}, {}, {})), MeetingNoteNoPermission);
    EXPECT_EQ(api->startCalls, 0);
    EXPECT_EQ(recorder.starts, 0);
}

TEST_F(MeetingNoteSessionTest, UploadsInOrderOneAtATimeAndRetriesOnTheTick) {
    api->uploadDelayMs = 300;
    api->scriptedFailures = {503, 429, 0};
    begin();
    const QByteArray audio = tone(5 * kChunk + 1234, 3);
    // Arrives in uneven pieces, as a device delivers it.
    for (qsizetype at = 0; at < audio.size(); at += 70001)
        recorder.feed(audio.mid(at, 70001));
    EXPECT_TRUE(session->isRecording());
    for (int i = 0; i < 20; ++i)
        clock.advance(1000);
    EXPECT_EQ(api->maxInFlight, 1);
    EXPECT_EQ(api->uploadAttempts, 8);
    EXPECT_EQ(uploadedKeys(), (QList<std::pair<std::int64_t, std::int64_t>>{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}}));
    EXPECT_EQ(api->uploadedBytes(), audio.left(5 * kChunk));
    EXPECT_EQ(session->queuedCount(), 0);

    api->uploadDelayMs = 0;
    await(session->stop());
    EXPECT_EQ(api->uploadedBytes(), audio);
    EXPECT_EQ(api->finishCalls, (QList<std::int64_t>{42}));
    EXPECT_TRUE(session->isFinished());
    EXPECT_FALSE(session->finishFailed());
    EXPECT_FALSE(session->audioLeftUnsent());
}

// An answer that the chunk was not received is a failure like any other: nothing is lost or reordered.
TEST_F(MeetingNoteSessionTest, AChunkTheServiceDidNotReceiveStaysQueuedAndGoesAgain) {
    api->notReceived = 2;
    begin();
    const QByteArray audio = tone(2 * kChunk, 4);
    recorder.feed(audio);
    clock.advance(0);
    EXPECT_EQ(session->queuedCount(), 2) << "the first chunk was not taken";
    EXPECT_TRUE(session->isRecording());
    for (int i = 0; i < 3; ++i)
        clock.advance(5000);
    EXPECT_EQ(api->uploadAttempts, 4);
    EXPECT_EQ(uploadedKeys(), (QList<std::pair<std::int64_t, std::int64_t>>{{0, 0}, {0, 1}}));
    EXPECT_EQ(api->uploadedBytes(), audio);
    EXPECT_EQ(session->queuedCount(), 0);
}

// The remainder at a stream's end that finds the backlog full ends the recording but leaves the stop to the
// member: nothing is drained or finished until then.
TEST_F(MeetingNoteSessionTest, ARemainderThatFindsTheQueueFullEndsRecordingWithoutStopping) {
    api->uploadFailure = 0;
    begin();
    for (int i = 0; i < 30; ++i)
        recorder.feed(tone(kChunk, i));
    recorder.feed(tone(1000, 50));
    ASSERT_TRUE(session->isRecording());
    recorder.end();
    EXPECT_TRUE(session->queueFull());
    EXPECT_FALSE(session->isRecording());
    EXPECT_FALSE(session->isStopping());
    clock.advance(5000);
    EXPECT_EQ(recorder.starts, 1) << "no restart once recording has ended";
    EXPECT_TRUE(api->finishCalls.isEmpty());
}

TEST_F(MeetingNoteSessionTest, AStreamEndQueuesTheRemainderAndRestartsInANewSegment) {
    begin();
    recorder.feed(tone(kChunk + 100000));
    recorder.end();
    EXPECT_EQ(recorder.starts, 2);
    recorder.feed(tone(kChunk));
    clock.advance(5000);
    EXPECT_EQ(uploadedKeys(), (QList<std::pair<std::int64_t, std::int64_t>>{{0, 0}, {0, 1}, {1, 0}}));
    EXPECT_EQ(api->uploads[1].bytes.size(), 100000);
    EXPECT_EQ(session->segment(), 1);

    // A restart that fails is retried by the tick.
    recorder.failStarts = 1;
    recorder.end();
    EXPECT_EQ(recorder.starts, 3);
    clock.advance(5000);
    EXPECT_EQ(recorder.starts, 4);
    EXPECT_TRUE(recorder.isRecording());
}

TEST_F(MeetingNoteSessionTest, ServiceStopOrRejectionEndsTheRecording) {
    struct Case {
        const char* name;
        bool stopAnswer;
        std::optional<int> failure;
        bool rejected;
    };
    for (const Case& c :
         {Case{"stopped", true, std::nullopt, false}, Case{"413", false, 413, true}, Case{"403", false, 403, true}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        const int stopsBefore = recorder.stops;
        api->stopAnswer = c.stopAnswer;
        api->uploadFailure = c.failure;
        begin();
        recorder.feed(tone(3 * kChunk));
        clock.advance(0);
        EXPECT_FALSE(session->isRecording());
        EXPECT_TRUE(session->isFinished());
        EXPECT_EQ(session->uploadRejected(), c.rejected);
        EXPECT_EQ(session->stoppedByService(), c.stopAnswer);
        EXPECT_EQ(api->finishCalls, (QList<std::int64_t>{42}));
        // A rejection does not wait out the drain, and nothing is kept for later.
        EXPECT_FALSE(session->audioLeftUnsent());
        EXPECT_FALSE(spool->has(42));
        EXPECT_EQ(recorder.stops, stopsBefore + 1);
    }
}

TEST_F(MeetingNoteSessionTest, UnreachableServiceFillsTheQueueThenKeepsTheAudioOnDisk) {
    api->uploadFailure = 0;
    begin();
    QByteArray sent;
    for (int i = 0; i < 30; ++i) {
        const QByteArray chunk = tone(kChunk, i);
        sent += chunk;
        recorder.feed(chunk);
        EXPECT_TRUE(session->isRecording()) << i;
    }
    EXPECT_EQ(session->queuedCount(), 30);
    recorder.feed(tone(kChunk, 99));
    EXPECT_TRUE(session->queueFull());
    EXPECT_FALSE(session->isRecording());
    EXPECT_TRUE(session->isStopping());
    EXPECT_EQ(session->droppedCount(), 0);

    // The drain retries every 2 s for 600 s.
    const int before = api->uploadAttempts;
    clock.advance(599000);
    EXPECT_FALSE(session->isFinished());
    EXPECT_GE(api->uploadAttempts - before, 290);
    clock.advance(4000);
    ASSERT_TRUE(session->isFinished());

    // Not uploaded, not given up: the note stays open and the audio waits on disk, in order.
    EXPECT_TRUE(session->audioLeftUnsent());
    EXPECT_TRUE(api->finishCalls.isEmpty());
    const auto kept = spool->load(42);
    ASSERT_EQ(kept.size(), 30u);
    QByteArray keptBytes;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(kept[i].segment, 0);
        EXPECT_EQ(kept[i].seq, static_cast<int>(i));
        keptBytes += kept[i].bytes;
    }
    EXPECT_EQ(keptBytes, sent);
}

TEST_F(MeetingNoteSessionTest, AFailedFinishIsReported) {
    api->finishFailure = 500;
    begin();
    recorder.feed(tone(1000));
    await(session->stop());
    EXPECT_TRUE(session->isFinished());
    EXPECT_TRUE(session->finishFailed());
    EXPECT_FALSE(session->audioLeftUnsent());
    EXPECT_EQ(api->uploadedBytes().size(), 1000);
}

TEST_F(MeetingNoteSessionTest, AudioHeldByTheDeviceAtStopIsUploaded) {
    begin();
    recorder.feed(tone(kChunk - 5000, 1));
    recorder.heldAtStop = tone(20000, 2);
    await(session->stop());
    EXPECT_EQ(api->uploadedBytes(), tone(kChunk - 5000, 1) + tone(20000, 2));
    EXPECT_EQ(uploadedKeys(), (QList<std::pair<std::int64_t, std::int64_t>>{{0, 0}, {0, 1}}));
}

TEST_F(MeetingNoteSessionTest, AudioAfterARefusedChunkStartsANewSegment) {
    // The service is slow: the backlog fills while the first upload is still on its way.
    api->uploadDelayMs = 3000;
    begin();
    for (int i = 0; i < 30; ++i)
        recorder.feed(tone(kChunk, i));
    // The device takes a while to stop; uploads make room meanwhile, then its last audio arrives.
    recorder.stopDelayMs = 7000;
    recorder.heldAtStop = tone(2000, 5);
    recorder.feed(tone(kChunk + 1000, 99));
    ASSERT_TRUE(session->queueFull());
    clock.advance(7000);
    for (int i = 0; i < 40; ++i)
        clock.advance(3000);
    ASSERT_TRUE(session->isFinished());
    ASSERT_EQ(api->uploads.size(), 31);
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(api->uploads[i].segment, 0);
    EXPECT_EQ(api->uploads[30].segment, 1);
    EXPECT_EQ(api->uploads[30].seq, 0);
    EXPECT_EQ(api->uploads[30].bytes.size(), 3000);
    EXPECT_EQ(api->maxInFlight, 1);
}

TEST_F(MeetingNoteSessionTest, FifteenSecondsOfSilenceAreNoticed) {
    begin();
    recorder.feed(QByteArray(240000, '\0'));
    EXPECT_FALSE(session->silent());
    recorder.feed(QByteArray(240000, '\0'));
    EXPECT_TRUE(session->silent());
    recorder.feed(tone(3200));
    EXPECT_FALSE(session->silent());
    recorder.feed(QByteArray(479998, '\0'));
    EXPECT_FALSE(session->silent());
    recorder.feed(QByteArray(3, '\0')); // an odd byte counts for nothing
    EXPECT_TRUE(session->silent());
}

TEST_F(MeetingNoteSessionTest, AStreamErrorIsShownAndNothingElseChanges) {
    begin();
    const int before = changes;
    recorder.fail(QStringLiteral("device lost"));
    EXPECT_TRUE(session->streamError());
    EXPECT_TRUE(session->isRecording());
    EXPECT_GT(changes, before);
}

TEST_F(MeetingNoteSessionTest, StopRunsOnceAndDisposeKeepsQueuedAudio) {
    api->uploadFailure = 503;
    begin();
    recorder.feed(tone(kChunk + 10));
    session->dispose();
    EXPECT_EQ(recorder.stops, 1);
    const auto kept = spool->load(42);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1].bytes.size(), 10);
    await(session->stop());
    EXPECT_TRUE(api->finishCalls.isEmpty());
}

// The owner may let go from inside a change the device's bytes caused, and the device may still call after that:
// neither may reach a session that is gone.
TEST_F(MeetingNoteSessionTest, TheOwnerMayLetGoInsideAChangeAndLaterDeviceCallsAreIgnored) {
    MeetingNoteSession::Deps deps;
    deps.api = api;
    deps.recorder = &recorder;
    deps.clock = &clock;
    placeIn(deps);
    bool letGo = false;
    std::shared_ptr<MeetingNoteSession> held;
    held = MeetingNoteSession::create(deps, [&] {
        if (letGo)
            held.reset();
    });
    const std::weak_ptr<MeetingNoteSession> watch = held;
    EXPECT_EQ(await(held->start({}, {}, {})), 42);
    letGo = true;
    recorder.feed(tone(100));
    EXPECT_EQ(held, nullptr);
    EXPECT_TRUE(watch.expired());
    recorder.feed(tone(kChunk + 10));
    recorder.fail(QStringLiteral("late"));
    recorder.end();
    clock.advance(5000);
    EXPECT_TRUE(api->uploads.isEmpty());
}

// A 401 that outlives its refresh (the service is still away) is an expired sign-in, not a refusal of the audio:
// the chunks stay queued and go once the service is back, nothing lost or sent twice.
TEST_F(MeetingNoteSessionTest, AnExpiredSignInDuringAnOutageKeepsTheChunksQueued) {
    api->scriptedFailures = {401, 401, 0, 401};
    begin();
    const QByteArray audio = tone(2 * kChunk + 700, 6);
    recorder.feed(audio.left(kChunk));
    clock.advance(0);
    EXPECT_EQ(api->uploadAttempts, 1);
    EXPECT_TRUE(session->isRecording());
    EXPECT_FALSE(session->uploadRejected());
    EXPECT_FALSE(session->isStopping());
    recorder.feed(audio.mid(kChunk));
    EXPECT_EQ(session->queuedCount(), 2);
    for (int i = 0; i < 5; ++i)
        clock.advance(5000);
    EXPECT_TRUE(session->isRecording());
    EXPECT_EQ(uploadedKeys(), (QList<std::pair<std::int64_t, std::int64_t>>{{0, 0}, {0, 1}}));
    EXPECT_EQ(session->queuedCount(), 0);

    await(session->stop());
    EXPECT_EQ(uploadedKeys(), (QList<std::pair<std::int64_t, std::int64_t>>{{0, 0}, {0, 1}, {0, 2}}));
    EXPECT_EQ(api->uploadedBytes(), audio);
    EXPECT_EQ(api->finishCalls, (QList<std::int64_t>{42}));
    EXPECT_FALSE(session->uploadRejected());
    EXPECT_FALSE(session->audioLeftUnsent());
    EXPECT_FALSE(spool->has(42));
}

// A 401 once the member is signed out (the refresh was refused): the recording ends as a window close ends it,
// with every byte not uploaded kept on disk in order, and the note left open for the unfinished-recording flow.
TEST_F(MeetingNoteSessionTest, ASignInThatReallyEndedEndsTheRecordingAndKeepsTheAudioOnDisk) {
    api->scriptedFailures = {503};
    begin();
    const QByteArray audio = tone(2 * kChunk + 900, 8);
    recorder.feed(audio);
    EXPECT_EQ(api->uploadAttempts, 1);
    EXPECT_TRUE(session->isRecording());

    signedIn = false;
    api->uploadFailure = 401;
    clock.advance(5000);
    EXPECT_FALSE(session->isRecording());
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_TRUE(session->isFinished());
    EXPECT_FALSE(session->uploadRejected());
    EXPECT_TRUE(session->audioLeftUnsent());
    EXPECT_TRUE(api->finishCalls.isEmpty());
    const auto kept = spool->load(42);
    EXPECT_EQ(keysOf(kept), (QList<std::pair<std::int64_t, std::int64_t>>{{0, 0}, {0, 1}, {0, 2}}));
    EXPECT_EQ(joined(kept), audio);
}

// After End, the drain meets answers to requests without a valid sign-in (the token dropped at sign-out, or expired):
// none of them is the service refusing the audio. Nothing is finished with part of it and every byte not uploaded
// stays on disk, whether the sign-in has ended by then or the sign-out ends the recording afterwards.
TEST_F(MeetingNoteSessionTest, ASignInFailureWhileDrainingNeverDropsTheUnsentAudio) {
    struct Case {
        const char* name;
        int status;
        const char* code;
        bool signedOutByThen;
    };
    for (const Case& c :
         {Case{"no token", 400, "TOKEN_NOT_FOUND", true}, Case{"malformed token", 400, "INVALID_TOKEN_PAYLOAD", false},
          Case{"expired", 401, nullptr, true}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        spool->clear(42);
        marks->forget(42);
        signedIn = true;
        api->uploadFailure = 503;
        begin();
        const QByteArray audio = tone(3 * kChunk + 2000, 11);
        recorder.feed(audio);
        kit::startDetached("test", session->stop());
        clock.advance(0);
        ASSERT_TRUE(session->isStopping());

        signedIn = !c.signedOutByThen;
        api->uploadFailure = c.status;
        api->failureCode = c.code;
        clock.advance(2000);
        EXPECT_FALSE(session->uploadRejected());
        EXPECT_TRUE(api->finishCalls.isEmpty());
        if (!c.signedOutByThen) {
            // Still draining until the sign-out ends it as a window close does.
            EXPECT_FALSE(session->isFinished());
            EXPECT_EQ(session->queuedCount(), 4);
            session->dispose();
        }
        EXPECT_TRUE(api->uploads.isEmpty());
        EXPECT_EQ(joined(spool->load(42)), audio);
        clock.advance(10000);
        EXPECT_TRUE(api->finishCalls.isEmpty());
        EXPECT_EQ(joined(spool->load(42)), audio);
    }
}

// A crash (the session gone without stop or dispose) leaves on disk every chunk not yet uploaded and the unfinished
// one as of the last tick, in order and nothing twice: at most the last few seconds are lost.
TEST_F(MeetingNoteSessionTest, ACrashLosesAtMostTheLastSecondsOfAudio) {
    begin();
    constexpr qsizetype kPiece = 3200; // 100 ms
    QByteArray audio;
    auto play = [&](int pieces) {
        for (int i = 0; i < pieces; ++i) {
            const QByteArray piece = tone(kPiece, audio.size() / kPiece);
            audio += piece;
            recorder.feed(piece);
            clock.advance(100);
        }
    };
    play(100); // 10 s: the first chunk is uploaded
    ASSERT_EQ(api->uploads.size(), 1);
    api->uploadFailure = 0; // the service is away from here on
    play(55);
    recorder.end(); // the device restarts: a short chunk ends segment 0
    play(250);      // 25 s more, ending half a second after the last tick
    const QByteArray unsent = audio.mid(kChunk);

    const std::weak_ptr<MeetingNoteSession> watch = session;
    session.reset();
    ASSERT_TRUE(watch.expired());

    const auto kept = MeetingNoteSpool(spoolDir.path()).load(42);
    EXPECT_EQ(keysOf(kept), (QList<std::pair<std::int64_t, std::int64_t>>{{0, 1}, {1, 0}, {1, 1}, {1, 2}}));
    const QByteArray keptBytes = joined(kept);
    EXPECT_TRUE(unsent.startsWith(keptBytes));
    EXPECT_GE(keptBytes.size(), unsent.size() - 5 * 32000);
}

QStringList uploadFailureLog;
void keepUploadFailures(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (message.startsWith(QStringLiteral("[meeting_note] upload failure:")))
        uploadFailureLog.append(message);
}

// A failing upload waits for the tick: audio arriving many times a second is queued but does not send it again.
// Each failure is logged with its kind, not only the first of a run.
TEST_F(MeetingNoteSessionTest, AFailingUploadIsTriedOncePerTick) {
    api->uploadFailure = 503;
    uploadFailureLog.clear();
    const QtMessageHandler previous = qInstallMessageHandler(&keepUploadFailures);
    begin();
    QByteArray audio;
    for (int i = 0; i < 300; ++i) { // 30 s in 100 ms pieces
        const QByteArray piece = tone(3200, i);
        audio += piece;
        recorder.feed(piece);
        clock.advance(100);
    }
    // The first chunk failed when it was full, then once at each tick: 10, 15, 20, 25 and 30 s.
    EXPECT_EQ(api->uploadAttempts, 6);
    qInstallMessageHandler(previous);
    EXPECT_EQ(uploadFailureLog, QStringList(6, QStringLiteral("[meeting_note] upload failure: badResponse 503")));
    EXPECT_TRUE(session->isRecording());
    EXPECT_EQ(session->queuedCount(), 3);
    api->uploadFailure.reset();
    clock.advance(5000);
    EXPECT_EQ(uploadedKeys(), (QList<std::pair<std::int64_t, std::int64_t>>{{0, 0}, {0, 1}, {0, 2}}));
    EXPECT_EQ(api->uploadedBytes(), audio);
}

// A disk of `capacity` bytes under the spool's folder: a write that would pass it fails for want of space (a
// replaced file needs room for its new copy first, as on a real disk). A capacity of 0 is a folder the app may
// not write to. Every path the disk was asked to take is noted.
struct SmallDisk {
    QString folder;
    qsizetype capacity = 0;
    QStringList asked;

    MeetingNoteSpool::WriteCheck check() {
        return [this](const QString& path, qsizetype bytes) {
            asked.append(QFileInfo(path).fileName());
            if (capacity == 0)
                return MeetingNoteKeep::NoAccess;
            qsizetype used = 0;
            for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
                used += QFileInfo(it.next()).size();
            return used + bytes > capacity ? MeetingNoteKeep::NoSpace : MeetingNoteKeep::Kept;
        };
    }
};

// A full disk while the service is away: the session says at once that the audio cannot be kept and why, tries
// every chunk, holds what the disk refused in memory, and when the drain gives up, leaves the kept audio for a
// later finish with the note marked as missing the rest.
TEST_F(MeetingNoteSessionTest, AFullDiskIsReportedAtOnceAndNoChunkIsSkipped) {
    SmallDisk disk{spoolDir.path(), 1024 * 1024};
    spool->setWriteCheck(disk.check());
    api->uploadFailure = 0;
    begin();
    EXPECT_EQ(session->keepFailure(), MeetingNoteKeep::Kept);
    QByteArray audio;
    bool toldAtOnce = false;
    for (int i = 0; i < 555; ++i) { // 55.5 s in 100 ms pieces
        const QByteArray piece = tone(3200, i);
        audio += piece;
        const int before = changes;
        recorder.feed(piece);
        clock.advance(100);
        if (!toldAtOnce && session->keepFailure() != MeetingNoteKeep::Kept) {
            toldAtOnce = true;
            EXPECT_GT(changes, before) << "the screen hears of it with the write that failed";
            EXPECT_LE(audio.size(), 4 * kChunk) << "the fourth chunk is the first that does not fit";
        }
    }
    EXPECT_EQ(session->keepFailure(), MeetingNoteKeep::NoSpace);
    EXPECT_TRUE(session->holdsUnkeptAudio());
    EXPECT_TRUE(session->isRecording()) << "the recording goes on while the audio is held";
    // Each chunk after one held in memory opens a segment of its own.
    for (const char* name : {"0_0.pcm", "0_1.pcm", "0_2.pcm", "1_0.pcm", "2_0.pcm"})
        EXPECT_TRUE(disk.asked.contains(QString::fromLatin1(name))) << name;

    // Ended with the service still away: the drain gives up, every refused chunk is tried once more, and what the
    // disk kept waits for a later finish while the rest is lost, and said to be.
    disk.asked.clear();
    kit::startDetached("test", session->stop());
    clock.advance(603000);
    ASSERT_TRUE(session->isFinished());
    for (const char* name : {"1_0.pcm", "2_0.pcm", "3_0.pcm"})
        EXPECT_TRUE(disk.asked.contains(QString::fromLatin1(name))) << "tried again: " << name;
    EXPECT_TRUE(session->audioLost());
    EXPECT_TRUE(session->audioLeftUnsent());
    EXPECT_FALSE(session->holdsUnkeptAudio()) << "nothing more can be done for it";
    EXPECT_TRUE(api->finishCalls.isEmpty()) << "the kept audio still goes up before the note is made";
    // Whole chunks as long as they fitted, then what a tick could keep of the chunks that did not, each as what it
    // is: the audio after the hole the lost rest of a chunk leaves starts a new segment, never joined across it.
    const auto kept = spool->load(42);
    EXPECT_EQ(keysOf(kept), (QList<std::pair<std::int64_t, std::int64_t>>{{0, 0}, {0, 1}, {0, 2}, {1, 0}}));
    EXPECT_EQ(joined(kept),
              audio.left(2 * kChunk) + audio.mid(2 * kChunk, kChunk / 2) + audio.mid(3 * kChunk, kChunk / 2));
    EXPECT_TRUE(marks->lost(42));
    MeetingNoteSpool nextRun(spoolDir.path());
    EXPECT_TRUE(MeetingNoteMarks(&nextRun).lost(42)) << "the mark is on disk for the next run";
}

// A folder the app may not write to: nothing is kept, so the note is remembered in memory for this run; audio that
// uploads needs no place on disk, and what a sign-out or window close cannot keep is marked as lost.
TEST_F(MeetingNoteSessionTest, AFolderThatRefusesEveryWriteLeavesTheAudioInMemoryAndSaysSo) {
    SmallDisk disk{spoolDir.path(), 0};
    spool->setWriteCheck(disk.check());
    begin();
    EXPECT_TRUE(marks->startedHere(42, 0));
    recorder.feed(tone(kChunk)); // uploaded at once
    EXPECT_EQ(session->keepFailure(), MeetingNoteKeep::NoAccess) << "said though this chunk went up";
    EXPECT_FALSE(session->holdsUnkeptAudio());
    api->uploadFailure = 503;
    recorder.feed(tone(kChunk + 1000, 1));
    EXPECT_TRUE(session->holdsUnkeptAudio());
    EXPECT_EQ(session->keepFailure(), MeetingNoteKeep::NoAccess);

    session->dispose();
    EXPECT_TRUE(session->audioLost());
    EXPECT_FALSE(session->holdsUnkeptAudio());
    EXPECT_TRUE(marks->lost(42));
    EXPECT_FALSE(spool->has(42));
    MeetingNoteSpool again(spoolDir.path());
    EXPECT_FALSE(MeetingNoteMarks(&again).startedHere(42, 0)) << "nothing reached the disk";
}

// A chunk the disk refuses is held in memory until it uploads. Audio that follows it while it is held starts a new
// segment, since a crash would leave a hole there in what was kept; once it is up nothing can be lost before the
// next chunk, which stays in the segment.
TEST_F(MeetingNoteSessionTest, OnlyAChunkHeldInMemoryOpensANewSegmentAfterIt) {
    const struct {
        const char* name;
        std::optional<int> serviceFailure;
        QList<std::pair<std::int64_t, std::int64_t>> sent;
    } cases[] = {
        {"service up: the refused chunk goes at once", std::nullopt, {{0, 0}, {0, 1}, {0, 2}}},
        {"service away: each chunk waits in memory", 503, {{0, 0}, {1, 0}, {2, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api = std::make_shared<FakeMeetingNoteApi>(clock);
        SmallDisk disk{spoolDir.path(), 0};
        spool->setWriteCheck(disk.check());
        begin();
        api->uploadFailure = c.serviceFailure;
        QByteArray audio;
        for (int i = 0; i < 3; ++i) {
            audio += tone(kChunk, i);
            recorder.feed(tone(kChunk, i));
            clock.advance(kChunk / 32);
        }
        api->uploadFailure.reset();
        await(session->stop());
        EXPECT_EQ(uploadedKeys(), c.sent);
        EXPECT_EQ(api->uploadedBytes(), audio) << "every byte, each once, in order";
        session.reset();
    }
}

// A request to sign in again, to consent to changed terms or to update the app is not the service refusing the
// audio: the recording goes on with its chunks held (in memory, where the folder refuses them, and still counted
// by the guards), and once the request is answered every byte goes up, once and in order.
TEST_F(MeetingNoteSessionTest, ARequestToSignInOrConsentHoldsTheAudioUntilAnswered) {
    struct Case {
        const char* name;
        int status;
        const char* code;
    };
    for (const Case& c : {Case{"consent", 403, "CONSENT_REQUIRED"}, Case{"expired sign-in", 401, nullptr},
                          Case{"no token", 400, "TOKEN_NOT_FOUND"}, Case{"update", 426, "APP_UPDATE_REQUIRED"}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        SmallDisk disk{spoolDir.path(), 0};
        spool->setWriteCheck(disk.check());
        api->uploadFailure = c.status;
        api->failureCode = c.code;
        begin();
        QByteArray audio;
        for (int i = 0; i < 3; ++i) {
            const QByteArray part = tone(kChunk, i);
            audio += part;
            recorder.feed(part);
            clock.advance(MeetingNoteSession::kTickMs);
        }
        EXPECT_TRUE(session->isRecording());
        EXPECT_FALSE(session->uploadRejected());
        EXPECT_FALSE(session->isStopping());
        EXPECT_EQ(session->queuedCount(), 3);
        EXPECT_TRUE(session->holdsUnkeptAudio()) << "the guards still ask";
        EXPECT_TRUE(api->uploads.isEmpty());

        // Answered: the next tick sends what waited, and recording goes on.
        api->uploadFailure.reset();
        api->failureCode = nullptr;
        clock.advance(MeetingNoteSession::kTickMs);
        EXPECT_EQ(session->queuedCount(), 0);
        const QByteArray tail = tone(kChunk / 2, 9);
        audio += tail;
        recorder.feed(tail);
        await(session->stop());
        EXPECT_EQ(api->uploadedBytes(), audio) << "every byte, once, in order";
        EXPECT_EQ(api->finishCalls, (QList<std::int64_t>{42}));
        EXPECT_FALSE(session->holdsUnkeptAudio());
    }
}

// Audio neither uploaded nor kept on disk belongs to its member, not to the recording or the sign-in: a sign-out
// keeps it in this process (asked about before the window closes), another member's sign-in sends none of it, and it
// goes up byte for byte under its own member's next sign-in, or to the folder once that takes writes again.
TEST_F(MeetingNoteSessionTest, AudioHeldInMemoryWaitsForItsMembersSignInOrTheFolder) {
    for (const bool folderFrees : {false, true}) {
        SCOPED_TRACE(folderFrees ? "the folder takes writes again" : "the member signs in again");
        api = std::make_shared<FakeMeetingNoteApi>(clock);
        MeetingNoteRecordings recordings;
        recordings.setSpoolFolder(spoolDir.path());
        recordings.setClock(&clock);
        recordings.setApi(api);
        SmallDisk disk{spoolDir.path(), 0};
        recordings.spool().setWriteCheck(disk.check());
        MeetingNoteSession::Deps deps;
        deps.api = api;
        deps.recorder = &recorder;
        deps.clock = &clock;
        deps.memberId = 7;
        recordings.placeIn(deps);
        recordings.signedIn(7);
        auto recording = MeetingNoteSession::create(deps, {});
        ASSERT_EQ(await(recording->start({}, {}, {})), 42);
        recordings.adopt(recording, 0);
        api->uploadFailure = 503;
        const QByteArray audio = tone(2 * kChunk + 4000, 5);
        recorder.feed(audio);
        recording.reset();

        recordings.shutdown(); // the member's sign-in ends
        EXPECT_TRUE(recordings.holdsUnkeptAudio());
        EXPECT_TRUE(recordings.held().holdsFor(7));
        EXPECT_TRUE(recordings.marks().lost(42, 7)) << "a crash now would lose it";
        api->uploadFailure.reset();
        recordings.signedIn(9);
        clock.advance(MeetingNoteRecordings::kHeldRetryMs);
        EXPECT_TRUE(api->uploads.isEmpty()) << "never under another member's sign-in";
        recordings.shutdown();

        if (folderFrees) {
            disk.capacity = 100 * kChunk;
            clock.advance(MeetingNoteRecordings::kHeldRetryMs);
            EXPECT_EQ(joined(recordings.spool().load(42)), audio);
            EXPECT_TRUE(api->uploads.isEmpty());
        } else {
            recordings.signedIn(7);
            clock.advance(0);
            EXPECT_EQ(api->uploadedBytes(), audio) << "every byte, once, in order";
            EXPECT_FALSE(recordings.spool().has(42));
        }
        EXPECT_FALSE(recordings.holdsUnkeptAudio());
        EXPECT_FALSE(recordings.marks().lost(42, 7)) << "nothing is missing any more";
        EXPECT_TRUE(api->finishCalls.isEmpty()) << "the note waits for its member's finish";
        recordings.spool().setWriteCheck({});
        recordings.spool().clear(42);
    }
}

// What this computer started and what it lost are kept in the preferences store as well, per member, so a folder
// that refuses every write still leaves them known to the next run; forgetting the note forgets them.
TEST(MeetingNoteSpoolMarksTest, OutliveAFolderThatRefusesWrites) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("audio"));
    const QString prefsPath = dir.filePath(QStringLiteral("prefs.json"));
    {
        MeetingNoteSpool spool(folder);
        spool.setWriteCheck([](const QString&, qsizetype) { return MeetingNoteKeep::NoAccess; });
        MeetingNoteMarks marks(&spool, kit::prefs::PrefsStore::open(prefsPath));
        marks.rememberStarted(42, 2);
        marks.markLost(42, 2);
        marks.rememberStarted(43, 2);
        marks.markLost(43, 2);
        marks.unmarkLost(43, 2);
    }
    MeetingNoteSpool files(folder);
    MeetingNoteMarks next(&files, kit::prefs::PrefsStore::open(prefsPath));
    const struct {
        std::int64_t note;
        std::int64_t member;
        bool started;
        bool lost;
    } cases[] = {
        {42, 2, true, true},
        {42, 9, false, false}, // another member's view of it
        {43, 2, true, false},  // its audio went up after all
        {44, 2, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.note << " of " << c.member);
        EXPECT_EQ(next.startedHere(c.note, c.member), c.started);
        EXPECT_EQ(next.lost(c.note, c.member), c.lost);
    }
    files.clear(42);
    next.forget(42, 2);
    MeetingNoteMarks after(&files, kit::prefs::PrefsStore::open(prefsPath));
    EXPECT_FALSE(after.startedHere(42, 2));
    EXPECT_FALSE(after.lost(42, 2));
    EXPECT_TRUE(after.startedHere(43, 2));
}

// The other copy of the app that a test starts: it takes the recorder lock of the folder it is given, says whether
// it got it, and waits to be killed while it holds it.
TEST(MeetingNoteRecorderLockCopy, DISABLED_HoldsTheLockUntilKilled) {
    MeetingNoteRecorderLock lock(qEnvironmentVariable("VL_MEETING_NOTE_FOLDER"));
    const bool got = lock.claim();
    std::printf(got ? "holding\n" : "refused\n");
    std::fflush(stdout);
    if (got)
        QTest::qWait(120000);
}

// Starts that copy on `folder` with `runtime` as its runtime folder (none when empty, as from a terminal, ssh or su
// without one) and `temp` as its temporary folder; what it said once it has taken the lock or been refused it.
QByteArray startOtherCopy(QProcess& other, const QString& folder, const QString& runtime, const QString& temp) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VL_MEETING_NOTE_FOLDER"), folder);
    if (runtime.isEmpty())
        env.remove(QStringLiteral("XDG_RUNTIME_DIR")); // Qt then makes "runtime-<user>" in the temporary folder
    else
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("TMPDIR"), temp);
    other.setProcessEnvironment(env);
    other.setProcessChannelMode(QProcess::MergedChannels);
    other.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=MeetingNoteRecorderLockCopy.DISABLED_HoldsTheLockUntilKilled"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    QByteArray said;
    (void)QTest::qWaitFor(
        [&] {
            said += other.readAll();
            return said.contains("holding\n") || said.contains("refused\n") || other.state() == QProcess::NotRunning;
        },
        60000);
    return said;
}

// One recorder per folder: while another copy of the app records into it, a recording is refused before the service
// is asked, and the other copy is refused while this one records; a copy gone without releasing the lock leaves it
// free, and the lock goes with the recording. The copies meet whatever runtime folder each has (another one, or
// none), at a folder that refuses writes too, and through a link to the folder; nothing of the lock is left in the
// shared temporary folder.
TEST_F(MeetingNoteSessionTest, OneCopyOfTheAppRecordsIntoAFolderAtATime) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const QStringList lockNames{QStringLiteral("velmora-meeting-note-*")};
    const QStringList sharedBefore = QDir::temp().entryList(lockNames, QDir::Files | QDir::Hidden);
    // The other copies' temporary folder: the test's own, looked at as the shared one is.
    const QString otherTemp = runtime.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(otherTemp));
    const QString link = runtime.filePath(QStringLiteral("spool-link"));
    ASSERT_TRUE(QFile::link(spoolDir.path(), link));
    lock = std::make_unique<MeetingNoteRecorderLock>(spoolDir.path());

    struct Other {
        const char* what;
        QString folder;
        QString runtime;
        bool readOnly;
    };
    const Other others[] = {
        {"another runtime folder", spoolDir.path(), runtime.path(), false},
        {"no runtime folder", spoolDir.path(), {}, false},
        {"through a link", link, runtime.path(), false},
        {"a folder that refuses writes", spoolDir.path(), runtime.path(), true},
    };
    for (const Other& other : others) {
        SCOPED_TRACE(other.what);
        QFile::setPermissions(spoolDir.path(), other.readOnly ? QFile::ReadOwner | QFile::ExeOwner
                                                              : QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcess first;
        ASSERT_TRUE(startOtherCopy(first, other.folder, other.runtime, otherTemp).contains("holding\n"));
        EXPECT_TRUE(lock->busyElsewhere());
        MeetingNoteSession::Deps deps;
        deps.api = api;
        deps.recorder = &recorder;
        deps.clock = &clock;
        placeIn(deps);
        auto refused = MeetingNoteSession::create(deps, {});
        EXPECT_THROW(await(refused->start({}, {}, {})), MeetingNoteRecorderBusy);
        EXPECT_EQ(api->startCalls, 0) << "no note was opened for it";
        refused->dispose();
        first.kill();
        ASSERT_TRUE(first.waitForFinished(30000));
        EXPECT_FALSE(lock->busyElsewhere()) << "the lock of a copy that is gone";
    }
    QFile::setPermissions(spoolDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    begin();
    EXPECT_EQ(api->startCalls, 1);
    QProcess second;
    EXPECT_TRUE(startOtherCopy(second, spoolDir.path(), runtime.path(), otherTemp).contains("refused\n"))
        << "while this copy records";
    // It may have ended before it was looked at.
    ASSERT_TRUE(second.state() == QProcess::NotRunning || second.waitForFinished(30000));

    await(session->stop());
    QProcess third;
    EXPECT_TRUE(startOtherCopy(third, spoolDir.path(), {}, otherTemp).contains("holding\n"))
        << "released with the recording";
    third.kill();
    ASSERT_TRUE(third.waitForFinished(30000));
    EXPECT_EQ(QDir::temp().entryList(lockNames, QDir::Files | QDir::Hidden), sharedBefore)
        << "nothing of the lock in the shared temporary folder";
    EXPECT_TRUE(QDir(otherTemp).entryList(lockNames, QDir::Files | QDir::Hidden).isEmpty())
        << "nothing of the lock in the other copies' temporary folder";
}

} // namespace
} // namespace vl::test
