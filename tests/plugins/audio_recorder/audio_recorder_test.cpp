// The recorder against a real capture path: a private PulseAudio server whose microphone is a pipe.
// What goes into the pipe comes out of the stream, including what the device still holds at stop.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QtEndian>

#include <atomic>
#include <thread>

#include "plugins/audio_recorder/src/pcm_level.h"
#include "plugins/audio_recorder/src/qt_audio_recorder.h"
#include "tests/plugins/audio_recorder/pulse_pipe_source.h"
#include "tests/plugins/support/run_task.h"

namespace vl::test {
namespace {

// Packs each value low byte first whatever the host's byte order, so 16384 becomes the bytes 00
// 40.
QByteArray samples(std::initializer_list<qint16> values) {
    QByteArray out;
    for (const qint16 v : values) {
        char b[2];
        qToLittleEndian<qint16>(v, b);
        out.append(b, 2);
    }
    return out;
}

TEST(PcmLevelTest, PeakInDbfs) {
    EXPECT_EQ(plugins::pcm16PeakDbfs({}), -160.0);
    EXPECT_EQ(plugins::pcm16PeakDbfs(samples({0, 0})), -160.0);
    // The negative sample sets the peak: the magnitude of -32768 is 32768, which does not fit in a
    // qint16, and it has to come out as exactly full scale, 0 dBFS.
    EXPECT_NEAR(plugins::pcm16PeakDbfs(samples({100, -32768})), 0.0, 1e-9);
    // Half of full scale: 20 * log10(16384 / 32768) = -6.02.
    EXPECT_NEAR(plugins::pcm16PeakDbfs(samples({16384})), -6.02, 0.01);
    // A lone byte is not a whole 16-bit sample, so it counts as no audio and gives the -160 floor.
    EXPECT_EQ(plugins::pcm16PeakDbfs(QByteArray(1, '\x7f')), -160.0);
}

// Keeps the event loop turning while it waits, so work queued to this thread can run. The
// condition is read once more at the end, so one met in the last pass still counts after the time
// is up.
bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return done();
}

TEST(QtAudioRecorderTest, CapturesWhatTheMicrophoneHearsUntilStopped) {
    PulsePipeSource pulse;
    const QString why = pulse.start();
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();

    plugins::QtAudioRecorder recorder;
    ASSERT_TRUE(runTask(recorder.hasPermission()));
    QByteArray captured;
    int done = 0;
    QString error;
    services::AudioStreamHandlers handlers;
    handlers.onData = [&](const QByteArray& pcm) { captured += pcm; };
    handlers.onError = [&](const QString& message) { error = message; };
    handlers.onDone = [&] { ++done; };
    runTask(recorder.startStream({}, handlers));
    EXPECT_TRUE(recorder.isRecording());
    EXPECT_THROW(runTask(recorder.startStream({}, {})), services::AudioRecorderError);

    QByteArray pcm;
    // Values run from -100 * 97 + 1 = -9699 to 99 * 97 + 1 = 9604 and never hit 0, so the fed
    // audio differs from silence throughout. At the pipe's 16000 samples a second this is three
    // seconds.
    for (int i = 0; i < 48000; ++i)
        pcm += samples({static_cast<qint16>((i % 200 - 100) * 97 + 1)});
    std::atomic<bool> fed = false;
    // write() blocks while the pipe is full, so it has its own thread and this one stays free to
    // process events.
    std::thread feeder([&] {
        pulse.write(pcm);
        fed = true;
    });
    ASSERT_TRUE(waitFor([&] { return fed.load(); }, 30000));
    feeder.join();
    // The result is not checked. The pattern repeats after 200 samples, so these last 32 also
    // match earlier in the stream and the wait can end before everything has arrived; the search
    // after stop() decides.
    waitFor([&] { return captured.contains(pcm.right(64)); }, 3000);
    runTask(recorder.stop());
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    // Other audio may come before or after, but a gap or a lost sample inside the fed block makes
    // the search fail.
    const qsizetype at = captured.indexOf(pcm);
    ASSERT_GE(at, 0) << "captured " << captured.size() << " bytes without the fed audio in one piece";
    EXPECT_GT(recorder.amplitude().max, -160.0);

    // Stopping again does nothing; a new stream starts.
    runTask(recorder.stop());
    EXPECT_EQ(done, 1);
    runTask(recorder.startStream({}, handlers));
    runTask(recorder.stop());
    EXPECT_EQ(done, 2);
}

} // namespace
} // namespace vl::test
