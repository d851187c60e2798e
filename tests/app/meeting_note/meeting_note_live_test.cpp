// A real recording: the audio recorder's module captures from a PulseAudio source fed from a WAV file, the
// session uploads to the dev services, and the audio the service received is the file's audio.
#include "app/api/api_client.h"
#include "app/api/meeting_note_api.h"
#include "app/meeting_note/meeting_note_session.h"
#include "app/meeting_note/meeting_note_spool.h"
#include "kit/http/http_client.h"
#include "tests/app/screens/me/dev_services.h"
#include "tests/plugins/audio_recorder/pulse_pipe_source.h"
#include "tests/support/await.h"
#include "velmora/services/audio_recorder.h"

#include <QLibrary>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <atomic>
#include <cmath>
#include <thread>

namespace vl::test {
namespace {

// A 16 kHz mono 16-bit WAV file: a gliding tone with a little noise, never a zero sample.
QByteArray makeWav(int samples) {
    QByteArray pcm(samples * 2, Qt::Uninitialized);
    quint32 noise = 12345;
    for (int i = 0; i < samples; ++i) {
        noise = noise * 1103515245u + 12345u;
        const double t = i / 16000.0;
        double v = 9000 * std::sin(2 * M_PI * (300 + 200 * t) * t) + static_cast<int>((noise >> 16) % 400) - 200;
        auto s = static_cast<qint16>(v);
        if (s == 0)
            s = 1;
        qToLittleEndian<qint16>(s, pcm.data() + 2 * i);
    }
    QByteArray wav("RIFF");
    auto u32 = [&wav](quint32 v) {
        char b[4];
        qToLittleEndian<quint32>(v, b);
        wav.append(b, 4);
    };
    auto u16 = [&wav](quint16 v) {
        char b[2];
        qToLittleEndian<quint16>(v, b);
        wav.append(b, 2);
    };
    u32(36 + pcm.size());
    wav += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(16000);
    u32(32000);
    u16(2);
    u16(16);
    wav += "data";
    u32(pcm.size());
    return wav + pcm;
}

// The samples of a WAV file's "data" chunk.
QByteArray wavData(const QByteArray& wav) {
    qsizetype at = 12;
    while (at + 8 <= wav.size()) {
        const QByteArray id = wav.mid(at, 4);
        const auto size = qFromLittleEndian<quint32>(wav.constData() + at + 4);
        if (id == "data")
            return wav.mid(at + 8, size);
        at += 8 + size + (size % 2);
    }
    return {};
}

class MeetingNoteLiveTest : public MeDevServicesTest {
protected:
    void SetUp() override {
        MeTest::SetUp();
        const QString pulse = pulseSource.start();
        ASSERT_TRUE(pulse.isEmpty()) << pulse.toStdString();
        ASSERT_TRUE(services.start({{"VL_DEV_TEST_HOOKS", QStringLiteral("1")}})) << "the dev services did not start";
        ASSERT_TRUE(signInAt(services, QStringLiteral("member@velmora.test")));
    }

    void setChunkFault(const QString& mode) {
        kit::http::RequestOptions options;
        options.method = "POST";
        options.path = QStringLiteral("/api/dev/meeting-notes/chunk-fault");
        boost::json::object body;
        body["mode"] = mode.toStdString();
        options.body = kit::http::RequestBody::json(std::move(body));
        await(apiClient().request(options));
    }

    PulsePipeSource pulseSource;
    DevServices services;
};

TEST_F(MeetingNoteLiveTest, RecordsAWavFileThroughTheMicrophoneToTheService) {
    // The recorder module, loaded as the plug-in loads it.
    QLibrary module(QStringLiteral(VL_AUDIO_MODULE_PATH));
    ASSERT_TRUE(module.load()) << module.errorString().toStdString();
    using Create = services::AudioRecorder* (*)();
    auto create = reinterpret_cast<Create>(module.resolve("VlAudioRecorderModuleCreate"));
    ASSERT_NE(create, nullptr);
    std::unique_ptr<services::AudioRecorder> recorder(create());
    ASSERT_TRUE(await(recorder->hasPermission()));

    QTemporaryDir spoolDir;
    MeetingNoteSpool spool(spoolDir.path());
    MeetingNoteSession::Deps deps;
    deps.api = std::make_shared<MeetingNoteApi>(apiClient());
    deps.recorder = recorder.get();
    deps.spool = &spool;
    auto session = MeetingNoteSession::create(deps, {});
    const std::int64_t id = await(session->start({}, {}, {}));
    ASSERT_TRUE(session->isRecording());

    // 12.5 s of audio: one full chunk, then the rest goes up when the recording stops.
    const QByteArray wav = makeWav(200000);
    QTemporaryDir wavDir;
    QFile wavFile(wavDir.filePath(QStringLiteral("meeting.wav")));
    ASSERT_TRUE(wavFile.open(QIODevice::WriteOnly));
    wavFile.write(wav);
    wavFile.close();
    ASSERT_TRUE(wavFile.open(QIODevice::ReadOnly));
    const QByteArray pcm = wavData(wavFile.readAll());
    ASSERT_EQ(pcm.size(), 400000);

    // The service refuses chunks for a while: the audio waits in the queue and goes up once it is back.
    setChunkFault(QStringLiteral("fail"));

    std::atomic<bool> written = false;
    std::atomic<bool> fed = false;
    std::thread feeder([&] {
        written = pulseSource.write(pcm);
        fed = true;
    });
    const bool done = QTest::qWaitFor([&] { return fed.load(); }, 30000);
    feeder.join();
    ASSERT_TRUE(done && written);
    // What the source read last reaches the capture stream.
    QTest::qWait(1500);
    EXPECT_GT(session->queuedCount(), 0);
    EXPECT_TRUE(session->isRecording());
    setChunkFault(QString());
    await(session->stop(), 60000);
    ASSERT_TRUE(session->isFinished());
    EXPECT_FALSE(session->finishFailed());
    EXPECT_FALSE(session->audioLeftUnsent());
    EXPECT_FALSE(session->streamError());

    kit::http::RequestOptions options;
    options.path = QStringLiteral("/api/dev/meeting-notes/%1/audio").arg(id);
    options.responseType = kit::http::ResponseType::bytes;
    const kit::http::Response answer = await(apiClient().request(options));
    const QByteArray received = answer.rawBody;

    // The service got the file's audio whole and in order; around it only the silence of an idle input.
    const qsizetype at = received.indexOf(pcm);
    ASSERT_GE(at, 0) << "received " << received.size() << " bytes without the file's audio in one piece";
    const QByteArray around = received.left(at) + received.mid(at + pcm.size());
    EXPECT_EQ(around.count('\0'), around.size());
    EXPECT_EQ(received.size() % 2, 0);
}

} // namespace
} // namespace vl::test
