// One copy per data folder, between real processes: copies of this test program stand in for the client's.
#include "app/shell/single_launch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

namespace vl {
namespace {

using Outcome = SingleLaunch::Outcome;

const char* nameOf(Outcome outcome) {
    switch (outcome) {
    case Outcome::first:
        return "first";
    case Outcome::handedOff:
        return "handedOff";
    case Outcome::unanswered:
        return "unanswered";
    case Outcome::unguarded:
        return "unguarded";
    }
    return "?";
}

// Claims the folder the parent names, says how that went and, when asked to hold it, keeps it and says each time a
// later launch asks it to come forward, until the parent ends it.
TEST(SingleLaunchCopy, DISABLED_ClaimsTheFolder) {
    SingleLaunch launch(qEnvironmentVariable("VL_SL_DATA"), qEnvironmentVariable("VL_SL_RUNTIME"), [] {
        std::printf("brought forward\n");
        std::fflush(stdout);
    });
    const Outcome outcome = launch.claim();
    std::printf("claim: %s\n", nameOf(outcome));
    std::fflush(stdout);
    if (outcome == Outcome::first && qEnvironmentVariable("VL_SL_HOLD") == QLatin1String("1")) {
        for (;;)
            QTest::qWait(1000);
    }
}

class SingleLaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        runtime_ = root_.filePath(QStringLiteral("runtime"));
        data_ = root_.filePath(QStringLiteral("data"));
        ASSERT_TRUE(QDir().mkpath(runtime_) && QDir().mkpath(data_));
        ASSERT_TRUE(QFile::setPermissions(runtime_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    void TearDown() override {
        for (QProcess* copy : {&holder_, &later_}) {
            if (copy->state() != QProcess::NotRunning) {
                copy->kill(); // only the copies this test started
                copy->waitForFinished(10000);
            }
        }
    }

    void start(QProcess& copy, const QString& data, bool hold) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VL_SL_DATA"), data);
        env.insert(QStringLiteral("VL_SL_RUNTIME"), runtime_);
        env.insert(QStringLiteral("VL_SL_HOLD"), hold ? QStringLiteral("1") : QStringLiteral("0"));
        copy.setProcessEnvironment(env);
        copy.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        copy.start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--gtest_filter=SingleLaunchCopy.DISABLED_ClaimsTheFolder"),
                    QStringLiteral("--gtest_also_run_disabled_tests")});
        ASSERT_TRUE(copy.waitForStarted(10000));
    }
    // What a copy printed so far, waiting (with the event loop running) until `line` is among it.
    static bool says(QProcess& copy, QByteArray& output, const QByteArray& line) {
        return QTest::qWaitFor(
            [&] {
                output += copy.readAllStandardOutput();
                return output.contains(line + '\n');
            },
            30000);
    }
    // A copy that holds `data` until the test ends.
    void startHolder(const QString& data) {
        start(holder_, data, true);
        ASSERT_TRUE(says(holder_, holderSaid_, "claim: first")) << holderSaid_.toStdString();
    }

    QTemporaryDir root_;
    QString runtime_;
    QString data_;
    QProcess holder_;
    QByteArray holderSaid_;
    QProcess later_;
};

TEST_F(SingleLaunchTest, ALaterLaunchOnTheFolderBringsTheRunningCopyForwardAndEnds) {
    startHolder(data_);

    int broughtHere = 0;
    SingleLaunch later(data_, runtime_, [&] { ++broughtHere; });
    EXPECT_EQ(later.claim(), Outcome::handedOff);
    EXPECT_TRUE(says(holder_, holderSaid_, "brought forward")) << holderSaid_.toStdString();
    EXPECT_EQ(broughtHere, 0);

    // The same folder under another name is the same folder.
    const QString alias = root_.filePath(QStringLiteral("alias"));
    ASSERT_TRUE(QFile::link(data_, alias));
    SingleLaunch throughAlias(alias, runtime_, {});
    EXPECT_EQ(throughAlias.claim(), Outcome::handedOff);

    // Another data folder is another copy, and claims its own.
    const QString other = root_.filePath(QStringLiteral("other"));
    ASSERT_TRUE(QDir().mkpath(other));
    SingleLaunch elsewhere(other, runtime_, {});
    EXPECT_EQ(elsewhere.claim(), Outcome::first);
    EXPECT_EQ(holder_.state(), QProcess::Running);
}

TEST_F(SingleLaunchTest, AKilledCopysLockAndSocketAreTakenOver) {
    startHolder(data_);
    holder_.kill(); // as a crash ends it: the lock and the socket stay behind
    ASSERT_TRUE(holder_.waitForFinished(10000));
    const QString name = SingleLaunch::nameFor(data_);
    ASSERT_TRUE(QFile::exists(QDir(runtime_).filePath(name + QStringLiteral(".lock"))));
    ASSERT_TRUE(QFile::exists(QDir(runtime_).filePath(name + QStringLiteral(".socket"))));

    int brought = 0;
    SingleLaunch next(data_, runtime_, [&] { ++brought; });
    ASSERT_EQ(next.claim(), Outcome::first);

    // And it answers the launch after it, as the killed copy did.
    start(later_, data_, false);
    QByteArray laterSaid;
    EXPECT_TRUE(says(later_, laterSaid, "claim: handedOff")) << laterSaid.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return later_.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(later_.exitCode(), 0);
    EXPECT_EQ(brought, 1);
}

TEST_F(SingleLaunchTest, OnlyAPrivateRuntimeFolderGuardsTheFolder) {
    const QString shared = root_.filePath(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_TRUE(QFile::setPermissions(
        shared, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    const QString file = root_.filePath(QStringLiteral("a-file"));
    ASSERT_TRUE(QFile(file).open(QIODevice::WriteOnly));
    struct Case {
        const char* what;
        QString runtime;
        Outcome outcome;
    };
    const Case cases[] = {
        {"private", runtime_, Outcome::first},
        {"readable by others", shared, Outcome::unguarded},
        {"missing", root_.filePath(QStringLiteral("missing")), Outcome::unguarded},
        {"not a folder", file, Outcome::unguarded},
        {"not given", QString(), Outcome::unguarded},
    };
    for (const Case& c : cases) {
        SingleLaunch launch(data_, c.runtime, {});
        EXPECT_EQ(launch.claim(), c.outcome) << c.what;
        EXPECT_TRUE(QDir(shared).isEmpty()) << c.what << ": nothing is made in a folder others can enter";
    }
}

TEST_F(SingleLaunchTest, APeerThatAsksForAnythingElseIsNotObeyed) {
    int brought = 0;
    SingleLaunch first(data_, runtime_, [&] { ++brought; });
    ASSERT_EQ(first.claim(), Outcome::first);
    const QString socket = QDir(runtime_).filePath(SingleLaunch::nameFor(data_) + QStringLiteral(".socket"));
    for (const QByteArray& request : {QByteArray("open /etc/passwd\n"), QByteArray(200, 'r')}) {
        QLocalSocket peer;
        peer.connectToServer(socket);
        ASSERT_TRUE(QTest::qWaitFor([&] { return peer.state() == QLocalSocket::ConnectedState; }, 10000));
        peer.write(request);
        QByteArray answer;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                answer += peer.readAll();
                return peer.state() == QLocalSocket::UnconnectedState;
            },
            10000))
            << "the peer was not let go";
        EXPECT_TRUE(answer.isEmpty()) << answer.toStdString();
    }
    EXPECT_EQ(brought, 0);
}

} // namespace
} // namespace vl
