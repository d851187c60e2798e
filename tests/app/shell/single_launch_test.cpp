// One copy per data folder, between real processes: copies of this test program stand in for the client's.
#include "app/shell/single_launch.h"
#include "app/l10n/localization_scope.h"
#include "app/state/theme_controller.h"
#include "kit/prefs/prefs_store.h"
#include "kit/theme/theme_manager.h"
#include "tests/support/screen_shot.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <grp.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace vl {
namespace {

using Outcome = SingleLaunch::Outcome;
using namespace std::chrono_literals;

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

// Claims the folder the parent names, with the socket places it names (this process's own when it names none),
// says how that went and where it listens and, when asked to hold the folder, keeps it and says each time a later
// launch asks it to come forward, until the parent ends it.
TEST(SingleLaunchCopy, DISABLED_ClaimsTheFolder) {
    const QStringList places = qEnvironmentVariableIsSet("VL_SL_PLACES")
                                   ? qEnvironmentVariable("VL_SL_PLACES").split(u'\n', Qt::SkipEmptyParts)
                                   : SingleLaunch::defaultSocketPlaces();
    SingleLaunch launch(qEnvironmentVariable("VL_SL_DATA"), places, [] {
        std::printf("brought forward\n");
        std::fflush(stdout);
    });
    const Outcome outcome = launch.claim();
    std::printf("socket: %s\nclaim: %s\n", qPrintable(launch.socketPath()), nameOf(outcome));
    std::fflush(stdout);
    if (outcome == Outcome::first && qEnvironmentVariable("VL_SL_HOLD") == QLatin1String("1")) {
        for (;;)
            QTest::qWait(1000);
    }
}

QFile::Permissions ownerOnly() { return QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner; }

class SingleLaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Short, fixed-length paths whatever the temporary folder is.
        ASSERT_TRUE(root_.isValid());
        runtime_ = makeFolder("run", ownerOnly());
        otherRuntime_ = makeFolder("run2", ownerOnly());
        shared_ = makeFolder("shared", ownerOnly() | QFile::ReadOther | QFile::ExeOther);
        data_ = makeFolder("data", ownerOnly());
    }
    void TearDown() override {
        for (QProcess* copy : {&holder_, &later_})
            end(*copy);
        removeLeftOutside(socketOf(holderSaid_));
    }

    QString makeFolder(const QString& path, QFile::Permissions permissions) {
        const QString folder = root_.filePath(path);
        EXPECT_TRUE(QDir().mkpath(folder) && QFile::setPermissions(folder, permissions)) << folder.toStdString();
        return folder;
    }
    static void end(QProcess& copy) {
        if (copy.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(copy.processId()), SIGCONT); // a stopped copy would not take the kill
            copy.kill();                                           // only the copies this test started
            copy.waitForFinished(10000);
        }
    }

    // `places` null: the copy's own, from its environment `extra`.
    void start(QProcess& copy, const QString& data, const QStringList* places, bool hold,
               const QProcessEnvironment& extra = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(extra);
        env.insert(QStringLiteral("VL_SL_DATA"), data);
        if (places)
            env.insert(QStringLiteral("VL_SL_PLACES"), places->join(u'\n'));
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
    static QString socketOf(const QByteArray& output) {
        const qsizetype at = output.indexOf("socket: ");
        return at < 0 ? QString() : QString::fromLocal8Bit(output.mid(at + 8, output.indexOf('\n', at) - at - 8));
    }
    // A killed copy's socket and the folder it made for it, when they lie outside this test's own folder (its last
    // place to fall back on is "/tmp" itself).
    void removeLeftOutside(const QString& socket) {
        const QFileInfo info(socket);
        if (socket.isEmpty() || socket.startsWith(root_.path() + u'/') || info.fileName() != u"socket" ||
            !info.dir().dirName().startsWith(u"velmora-"))
            return;
        QFile::remove(socket);
        QDir().rmdir(info.absolutePath());
    }
    // A copy that holds `data` until the test ends.
    void startHolder(const QString& data, const QStringList& places, const QProcessEnvironment& extra = {}) {
        holderSaid_.clear();
        start(holder_, data, &places, true, extra);
        ASSERT_TRUE(says(holder_, holderSaid_, "claim: first")) << holderSaid_.toStdString();
    }

    QTemporaryDir root_{QStringLiteral("/tmp/vl-sl-XXXXXX")};
    QString runtime_;
    QString otherRuntime_;
    QString shared_;
    QString data_;
    QProcess holder_;
    QByteArray holderSaid_;
    QProcess later_;
};

TEST_F(SingleLaunchTest, ALaterLaunchOnTheFolderBringsTheRunningCopyForwardWhateverEitherRuntimeFolder) {
    const QString alias = root_.filePath(QStringLiteral("alias"));
    ASSERT_TRUE(QFile::link(data_, alias));
    const QString longPrivate = makeFolder(QStringLiteral("long/") + QString(110, u'r'), ownerOnly());
    struct Case {
        const char* what;
        QStringList holderPlaces;
        QString laterData;
        QStringList laterPlaces;
    };
    const Case cases[] = {
        {"the same runtime folder", {runtime_}, data_, {runtime_}},
        {"another runtime folder", {runtime_}, data_, {otherRuntime_}},
        {"no runtime folder", {runtime_}, data_, {}},
        {"a runtime folder others can enter", {runtime_}, data_, {shared_}},
        {"the holder's runtime folder others can enter", {shared_}, data_, {runtime_}},
        {"the holder's runtime folder too long for a socket", {longPrivate, shared_}, data_, {runtime_}},
        {"the folder under another name", {runtime_}, alias, {otherRuntime_}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startHolder(data_, c.holderPlaces);
        const QString socket = socketOf(holderSaid_);
        EXPECT_LE(QFile::encodeName(socket).size(), 107) << socket.toStdString();
        EXPECT_TRUE(SingleLaunch::isPrivateFolder(QFileInfo(socket).absolutePath())) << socket.toStdString();

        int broughtHere = 0;
        SingleLaunch later(c.laterData, c.laterPlaces, [&] { ++broughtHere; });
        EXPECT_EQ(later.claim(), Outcome::handedOff);
        EXPECT_TRUE(says(holder_, holderSaid_, "brought forward")) << holderSaid_.toStdString();
        EXPECT_EQ(broughtHere, 0);
        EXPECT_EQ(holder_.state(), QProcess::Running);
        EXPECT_EQ(QDir(shared_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size(),
                  c.holderPlaces.contains(shared_) ? 1 : 0)
            << "the later launch made something, or the holder more than its own folder";
        end(holder_);
        holder_.close();
        for (const QString& left : QDir(shared_).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            QDir(QDir(shared_).filePath(left)).removeRecursively(); // what the killed holder left
    }

    // Another data folder is another copy, and claims its own.
    startHolder(data_, {runtime_});
    const QString other = makeFolder(QStringLiteral("other"), ownerOnly());
    SingleLaunch elsewhere(other, {runtime_}, {});
    EXPECT_EQ(elsewhere.claim(), Outcome::first);
    EXPECT_EQ(holder_.state(), QProcess::Running);
}

TEST_F(SingleLaunchTest, AKilledCopysLockAndSocketAreTakenOverAndWhatItLeftIsRemoved) {
    startHolder(data_, {shared_}); // its socket in a private folder it made
    const QString left = socketOf(holderSaid_);
    holder_.kill(); // as a crash ends it: the lock file and the socket stay behind
    ASSERT_TRUE(holder_.waitForFinished(10000));
    ASSERT_TRUE(QFile::exists(SingleLaunch::lockPathFor(data_)));
    ASSERT_TRUE(QFileInfo::exists(left)) << left.toStdString();

    int brought = 0;
    SingleLaunch next(data_, {runtime_}, [&] { ++brought; });
    ASSERT_EQ(next.claim(), Outcome::first);
    EXPECT_FALSE(QFileInfo::exists(left));
    EXPECT_TRUE(QDir(shared_).isEmpty()) << "the folder the killed copy made is left";

    // And it answers the launch after it, as the killed copy did.
    const QStringList places{otherRuntime_};
    start(later_, data_, &places, false);
    QByteArray laterSaid;
    EXPECT_TRUE(says(later_, laterSaid, "claim: handedOff")) << laterSaid.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return later_.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(later_.exitCode(), 0);
    EXPECT_EQ(brought, 1);
}

TEST_F(SingleLaunchTest, LongRuntimeAndTemporaryFoldersStillMeet) {
    // Places far past the socket path's limit: each copy falls back to a short one of its own.
    const QString longRuntime = makeFolder(QStringLiteral("l/") + QString(120, u'r'), ownerOnly());
    const QString longTemp = makeFolder(QStringLiteral("t/") + QString(60, u't'), ownerOnly());
    ASSERT_GE(longTemp.size(), 60);
    QProcessEnvironment env;
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), longRuntime);
    env.insert(QStringLiteral("TMPDIR"), longTemp);
    start(holder_, data_, nullptr, true, env);
    ASSERT_TRUE(says(holder_, holderSaid_, "claim: first")) << holderSaid_.toStdString();
    EXPECT_LE(QFile::encodeName(socketOf(holderSaid_)).size(), 107);

    QProcessEnvironment laterEnv;
    laterEnv.insert(QStringLiteral("TMPDIR"), longRuntime);
    start(later_, data_, nullptr, false, laterEnv);
    QByteArray laterSaid;
    EXPECT_TRUE(says(later_, laterSaid, "claim: handedOff")) << laterSaid.toStdString();
    EXPECT_TRUE(says(holder_, holderSaid_, "brought forward")) << holderSaid_.toStdString();
}

TEST_F(SingleLaunchTest, ACopyWithNowhereToListenHoldsNothing) {
    const QString file = root_.filePath(QStringLiteral("a-file"));
    ASSERT_TRUE(QFile(file).open(QIODevice::WriteOnly));
    const QString tooLong = makeFolder(QStringLiteral("x/") + QString(120, u'x'), ownerOnly());
    SingleLaunch stuck(data_, {root_.filePath(QStringLiteral("missing")), file, tooLong}, {});
    EXPECT_EQ(stuck.claim(), Outcome::unguarded);
    EXPECT_TRUE(stuck.socketPath().isEmpty());

    // The folder is free for the next launch at once: it claims it rather than wait for an answer.
    SingleLaunch next(data_, {runtime_}, {});
    EXPECT_EQ(next.claim(0ms), Outcome::first);
}

TEST_F(SingleLaunchTest, AStoppedCopyLeavesTheLaterLaunchUnansweredUntilItGoesOn) {
    startHolder(data_, {runtime_});
    const auto pid = static_cast<pid_t>(holder_.processId());
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    // However long it is given, a stopped copy never answers; a short wait keeps the test quick.
    SingleLaunch later(data_, {otherRuntime_}, {});
    EXPECT_EQ(later.claim(500ms), Outcome::unanswered);
    EXPECT_TRUE(later.socketPath().isEmpty());

    // Continued, it comes forward after all, and the waiting launch hears so once.
    int answered = 0;
    later.waitForLateAnswer([&] { ++answered; });
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    EXPECT_TRUE(says(holder_, holderSaid_, "brought forward")) << holderSaid_.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered > 0; }, 30000));
    EXPECT_EQ(answered, 1);
}

TEST_F(SingleLaunchTest, APeerThatAsksForAnythingElseIsNotObeyed) {
    int brought = 0;
    SingleLaunch first(data_, {runtime_}, [&] { ++brought; });
    ASSERT_EQ(first.claim(), Outcome::first);
    for (const QByteArray& request : {QByteArray("open /etc/passwd\n"), QByteArray(200, 'r')}) {
        QLocalSocket peer;
        peer.connectToServer(first.socketPath());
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

TEST_F(SingleLaunchTest, CopiesOfTwoUsersNeverObeyEachOther) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can start a copy as another user";
    // Root reaches into any folder, so only the peer's credentials keep it from another user's copy, and that copy
    // from it. The other user's copy holds its own folders.
    constexpr uid_t kNobody = 65534;
    ASSERT_TRUE(QFile::setPermissions(root_.path(), ownerOnly() | QFile::ExeOther));
    const QString theirs = makeFolder(QStringLiteral("theirs"), ownerOnly());
    const QString theirRuntime = makeFolder(QStringLiteral("theirs/run"), ownerOnly());
    const QString theirData = makeFolder(QStringLiteral("theirs/data"), ownerOnly());
    for (const QString& folder : {theirs, theirRuntime, theirData})
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), kNobody, kNobody), 0);
    holder_.setChildProcessModifier([] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(127);
    });
    // Its own runtime folder, too: without one it would make "runtime-nobody" in the shared temporary folder.
    QProcessEnvironment theirEnv;
    theirEnv.insert(QStringLiteral("XDG_RUNTIME_DIR"), theirRuntime);
    startHolder(theirData, {theirRuntime}, theirEnv);
    const QString socket = socketOf(holderSaid_);

    QLocalSocket peer;
    peer.connectToServer(socket);
    if (peer.waitForConnected(10000)) {
        peer.write("raise\n");
        EXPECT_TRUE(QTest::qWaitFor([&] { return peer.state() == QLocalSocket::UnconnectedState; }, 10000))
            << "another user's copy kept the connection";
        EXPECT_TRUE(peer.readAll().isEmpty());
    }
    SingleLaunch later(theirData, {runtime_}, {});
    EXPECT_EQ(later.claim(500ms), Outcome::unanswered);
    holderSaid_ += holder_.readAllStandardOutput();
    EXPECT_FALSE(holderSaid_.contains("brought forward")) << holderSaid_.toStdString();
}

TEST_F(SingleLaunchTest, TheNoticeOfACopyNotAnsweringEndsTheLaunchOnceWhicheverWayItCloses) {
    const QString prefs = root_.filePath(QStringLiteral("prefs.json"));
    ThemeController::localePref.write(*kit::prefs::PrefsStore::open(prefs), std::optional<QString>(u"en"_qs));
    kit::prefs::PrefsStore::setSharedPath(prefs);
    const auto en = lookupAppLocalizations(QLocale(QStringLiteral("en")));
    struct Case {
        const char* what;
        const char* theme; // the member's stored choice, which the notice wears
        std::function<void(QWidget& notice)> close;
    };
    const Case cases[] = {
        {"Space on its button", "light", [](QWidget& notice) { QTest::keyClick(notice.focusWidget(), Qt::Key_Space); }},
        {"Esc", "dark", [](QWidget& notice) { QTest::keyClick(&notice, Qt::Key_Escape); }},
        {"the window's own close", "light", [](QWidget& notice) { notice.close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ThemeController::themeModePref.write(*kit::prefs::PrefsStore::shared(),
                                             std::optional<QString>(QString::fromLatin1(c.theme)));
        int closed = 0;
        QPointer<QDialog> notice = showNotAnsweringNotice([&] { ++closed; });
        ASSERT_TRUE(notice);
        const bool dark = qstrcmp(c.theme, "dark") == 0;
        EXPECT_EQ(kit::theme::ThemeManager::instance().isDark(), dark);
        EXPECT_EQ(notice->windowTitle(), en->singleLaunchNotAnsweringTitle());
        ASSERT_TRUE(notice->focusWidget());
        EXPECT_EQ(notice->focusWidget()->objectName(), QStringLiteral("not_answering_close"));
        EXPECT_EQ(notice->focusWidget()->accessibleName(), en->singleLaunchClose());
        if (&c != &cases[2])
            test::saveShot(*notice, QStringLiteral("single_launch_not_answering_%1").arg(QLatin1String(c.theme)));
        c.close(*notice);
        EXPECT_TRUE(QTest::qWaitFor([&] { return notice.isNull(); }, 10000)) << "the notice stayed";
        EXPECT_EQ(closed, 1);
    }
    kit::prefs::PrefsStore::setSharedPath({});
}

} // namespace
} // namespace vl
