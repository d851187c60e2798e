// The real program quitting with a paused and a playing video open: it ends with status 0 every time,
// whether the window closes or the event loop is told to end.
#include "tests/support/mjpeg_avi.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace {

class MediaExitTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        program_ = folder_.filePath(QStringLiteral("velmora_mobile"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(VL_HOST_PROGRAM), program_));
        ASSERT_TRUE(QDir(folder_.path()).mkpath(QStringLiteral("data/assets")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(VL_MEDIA_QUIT_APP), folder_.filePath(QStringLiteral("data/app.so"))));
        QList<QColor> colours;
        for (int i = 0; i < 48; ++i)
            colours << QColor::fromHsv(i * 7, 220, 230);
        QFile clip(folder_.filePath(QStringLiteral("clip.avi")));
        ASSERT_TRUE(clip.open(QIODevice::WriteOnly));
        clip.write(vl::test::mjpegAvi(1280, 720, colours));
        clip_ = clip.fileName();
    }

    struct Run {
        QProcess::ExitStatus status = QProcess::CrashExit;
        int code = -1;
        QByteArray output;
    };

    Run run(const char* quit) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // On the display where there is one, as a member runs it: pictures are then converted with OpenGL.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"),
                   qEnvironmentVariableIsEmpty("DISPLAY") ? QStringLiteral("offscreen") : QStringLiteral("xcb"));
        env.insert(QStringLiteral("VL_TEST_MEDIA_MODULE"), QStringLiteral(VL_MEDIA_MODULE_PATH));
        env.insert(QStringLiteral("VL_TEST_MEDIA_CLIP"), clip_);
        env.insert(QStringLiteral("VL_TEST_MEDIA_QUIT"), QString::fromLatin1(quit));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program_, {});
        Run result;
        if (!process.waitForStarted(10000))
            return result;
        if (!process.waitForFinished(60000)) {
            process.kill(); // only the process this test started
            process.waitForFinished(10000);
            result.output = "did not end\n";
        }
        result.status = process.exitStatus();
        result.code = process.exitCode();
        result.output += process.readAll();
        return result;
    }

    QTemporaryDir folder_;
    QString program_;
    QString clip_;
};

TEST_F(MediaExitTest, QuitsWithAPausedAndAPlayingVideoOpen) {
    constexpr int kRuns = 8;
    for (const char* quit : {"close", "quit"}) {
        SCOPED_TRACE(quit);
        int clean = 0;
        std::string failures;
        for (int i = 0; i < kRuns; ++i) {
            const Run result = run(quit);
            ASSERT_TRUE(result.output.contains("media open")) << result.output.toStdString();
            if (result.status == QProcess::NormalExit && result.code == 0)
                ++clean;
            else
                failures +=
                    (result.status == QProcess::CrashExit ? "crashed" : "exit code " + std::to_string(result.code)) +
                    ": " + result.output.right(400).toStdString() + "\n";
        }
        EXPECT_EQ(clean, kRuns) << failures;
    }
}

} // namespace
