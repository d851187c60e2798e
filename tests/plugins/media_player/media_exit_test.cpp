// Programs quitting with videos open or just released: the real program with a paused and a playing video
// open, whether the window closes or the event loop is told to end, and a small one that releases playing
// videos and exits at once. They end with status 0 every time.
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

    // The process's environment: on the display where there is one, as a member runs it, where pictures are
    // converted with OpenGL.
    static QProcessEnvironment displayEnvironment() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"),
                   qEnvironmentVariableIsEmpty("DISPLAY") ? QStringLiteral("offscreen") : QStringLiteral("xcb"));
        return env;
    }

    static Run runToEnd(QProcess& process, const QString& program, const QStringList& arguments) {
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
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

    // The real program with the application that opens two videos, quitting as `quit` says.
    Run runProgram(const char* quit) {
        QProcess process;
        QProcessEnvironment env = displayEnvironment();
        env.insert(QStringLiteral("VL_TEST_MEDIA_MODULE"), QStringLiteral(VL_MEDIA_MODULE_PATH));
        env.insert(QStringLiteral("VL_TEST_MEDIA_CLIP"), clip_);
        env.insert(QStringLiteral("VL_TEST_MEDIA_QUIT"), QString::fromLatin1(quit));
        process.setProcessEnvironment(env);
        return runToEnd(process, program_, {});
    }

    // "crashed" or "exit code N", and the end of what it wrote.
    static std::string describe(const Run& result) {
        return (result.status == QProcess::CrashExit ? "crashed" : "exit code " + std::to_string(result.code)) + ": " +
               result.output.right(400).toStdString() + "\n";
    }

    QTemporaryDir folder_;
    QString program_;
    QString clip_;
};

class MediaExitByQuit : public MediaExitTest, public ::testing::WithParamInterface<const char*> {};

// Each run quits at another moment of the players' work; a few runs of each way of quitting.
TEST_P(MediaExitByQuit, QuitsWithAPausedAndAPlayingVideoOpen) {
    constexpr int kRuns = 3;
    int clean = 0;
    std::string failures;
    for (int i = 0; i < kRuns; ++i) {
        const Run result = runProgram(GetParam());
        ASSERT_TRUE(result.output.contains("media open")) << result.output.toStdString();
        if (result.status == QProcess::NormalExit && result.code == 0)
            ++clean;
        else
            failures += describe(result);
    }
    EXPECT_EQ(clean, kRuns) << failures;
}

INSTANTIATE_TEST_SUITE_P(CloseOrQuit, MediaExitByQuit, ::testing::Values("close", "quit"),
                         [](const auto& info) { return std::string(info.param); });

// Two players at a time opened and released while they play, a few rounds, and the process ending right
// after: whatever the players' threads made (the pictures' OpenGL contexts included) is gone before the exit
// handlers run, whether the application object goes first or stays to the end.
TEST_F(MediaExitTest, ReleasesPlayingVideosAndExitsCleanly) {
    constexpr int kRuns = 4;
    constexpr int kRounds = 3;
    int clean = 0;
    std::string failures;
    for (int i = 0; i < kRuns; ++i) {
        const char* leave = i % 2 ? "exit" : "return";
        QProcess process;
        process.setProcessEnvironment(displayEnvironment());
        const Run result = runToEnd(
            process, QStringLiteral(VL_MEDIA_RELEASE_EXIT),
            {QStringLiteral(VL_MEDIA_MODULE_PATH), clip_, QString::fromLatin1(leave), QString::number(kRounds)});
        ASSERT_TRUE(result.output.contains("released")) << result.output.toStdString();
        if (result.status == QProcess::NormalExit && result.code == 0)
            ++clean;
        else
            failures += std::string(leave) + ", " + describe(result);
    }
    EXPECT_EQ(clean, kRuns) << failures;
}

} // namespace
