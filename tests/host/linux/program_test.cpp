// The real program, copied beside a data folder of our choosing.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class Program : public ::testing::Test {
protected:
    // The program looks for its data folder beside itself, so each test runs a copy in its own
    // folder. QFile::copy carries the permissions over, which keeps the copy executable.
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        program_ = folder_.filePath("velmora_mobile");
        ASSERT_TRUE(QFile::copy(VL_HOST_PROGRAM, program_));
    }
    void startWith(const QStringList& arguments) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("VL_REPORT_FIRST_FRAME", "1");
        env.insert("VL_TEST_APP_PRINT_ARGS", "1");
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.setReadChannel(QProcess::StandardError); // the program reports on stderr
        process_.start(program_, arguments);
        ASSERT_TRUE(process_.waitForStarted(10000));
    }
    void TearDown() override {
        // A test that stops early, or only waits for the first frame, leaves the program running.
        // It has to end before the temporary folder is removed.
        if (process_.state() != QProcess::NotRunning) {
            process_.kill(); // only the process this test started
            process_.waitForFinished(10000);
        }
    }

    QTemporaryDir folder_;
    QString program_;
    QProcess process_;
};

// No data folder was made, so there is no library to load. NormalExit tells a deliberate exit code
// 1 from a crash.
TEST_F(Program, ExitsWithOneWhenTheApplicationCannotBeLoaded) {
    startWith({});
    ASSERT_TRUE(process_.waitForFinished(30000));
    EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process_.exitCode(), 1);
}

TEST_F(Program, HandsItsArgumentsToTheApplicationAndReportsTheFirstFrame) {
    ASSERT_TRUE(QDir(folder_.path()).mkpath("data/assets"));
    ASSERT_TRUE(QFile::copy(VL_TEST_APP, folder_.filePath("data/app.so")));
    startWith({"a", "b c"});
    QByteArray output;
    // Searches everything collected so far, so a message split over two reads is still found.
    const auto seen = [&] {
        output += process_.readAllStandardError();
        return output.contains("first frame after ");
    };
    // The wait gives false on a timeout or when the program ends; the check after the loop then
    // picks up what is left.
    while (!seen() && process_.waitForReadyRead(30000)) {}
    ASSERT_TRUE(seen()) << output.toStdString();
    // "b c" must stay one argument, and the program's own name is not passed on.
    EXPECT_TRUE(output.contains("arg: a\narg: b c\n")) << output.toStdString();
    EXPECT_FALSE(output.contains("arg: velmora_mobile"));
}

} // namespace
