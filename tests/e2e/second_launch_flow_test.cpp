// Opening the client again while it runs: the second launch brings the running window forward and ends, and the
// running copy's session lives on, whatever runtime folder either launch has. The second launch is this program
// again, started as the client's program is.
#include "tests/e2e/app_flow_fixture.h"
#include "app/api/api_client.h"
#include "app/l10n/localization_scope.h"
#include "app/shell/single_launch.h"
#include "app/state/theme_controller.h"
#include "tests/support/await.h"

#include <QApplication>
#include <QDirIterator>
#include <QLabel>
#include <QTimer>

#include <sys/file.h>

#include <csignal>
#include <cstdio>

namespace vl {
namespace {

using e2e::AppFlowTest;

const char* const kOrigins[] = {"VL_E2E_API", "VL_E2E_WEB", "VL_E2E_MESSENGER", "VL_E2E_TOOL"};

void say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// The program's start in a process of its own: the window over the real app, at the services the first copy uses,
// run until the app ends it. Says whether its window ever showed and how its loop ended, and reads out a notice it
// shows, then closes that from the keyboard, as a member would (unless told to leave it).
TEST(SecondLaunchProgram, DISABLED_RunsAsTheProgram) {
    ScopedBaseUrlsForTesting urls(BaseUrls{qEnvironmentVariable(kOrigins[0]), qEnvironmentVariable(kOrigins[1]),
                                           qEnvironmentVariable(kOrigins[2]), qEnvironmentVariable(kOrigins[3])});
    kit::prefs::PrefsStore::setSharedPath(qEnvironmentVariable("VL_E2E_PREFS"));
    host::EngineWindow window(host::EngineProject::fromDataFolder(VL_E2E_DATA_DIR, {}), [](VlEngineRef engine) {
        VlSecureStoragePluginRegister(VlEngineGetRegistrarForPlugin(engine, "SecureStoragePlugin"));
    });
    window.setShownObserver([] { say(QStringLiteral("window shown")); });
    QTimer noticeWatch;
    QObject::connect(&noticeWatch, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->objectName() != QLatin1String("velmora_not_answering") || !top->isVisible())
                continue;
            noticeWatch.stop();
            for (const char* part : {"not_answering_title", "not_answering_message"})
                say(QStringLiteral("notice: ") + top->findChild<QLabel*>(QLatin1String(part))->text());
            QWidget* focus = top->focusWidget();
            say(QStringLiteral("notice focus: ") + (focus ? focus->objectName() : QString()));
            if (focus && qEnvironmentVariable("VL_E2E_CLOSE_NOTICE") != QLatin1String("0"))
                QTest::keyClick(focus, Qt::Key_Space);
        }
    });
    noticeWatch.start(50);
    ASSERT_TRUE(window.createTopLevel(QStringLiteral("Velmora"), QPoint(10, 10), QSize(430, 880)));
    window.setQuitOnClose(true);
    const int code = VlEngineRunLoop(window.engine());
    say(QStringLiteral("loop ended: %1").arg(code));
}

// A copy that only claims its data folder, as the program does first, and holds it until the test ends it.
TEST(SecondLaunchProgram, DISABLED_HoldsTheFolder) {
    const bool holds = claimDataFolder() == LaunchClaim::run;
    say(holds ? QStringLiteral("holds the folder") : QStringLiteral("does not hold the folder"));
    while (holds)
        QTest::qWait(1000);
}

class SecondLaunchTest : public AppFlowTest {
protected:
    void TearDown() override {
        for (QProcess* copy : {&holder_, &second_}) {
            if (copy->state() != QProcess::NotRunning) {
                ::kill(static_cast<pid_t>(copy->processId()), SIGCONT); // a stopped copy would not take the kill
                copy->kill();                                           // only the processes this test started
                copy->waitForFinished(10000);
            }
        }
        AppFlowTest::TearDown();
    }

    // This program's environment, at the services the first copy uses, with `changes` made to it.
    QProcessEnvironment environment(const std::function<void(QProcessEnvironment&)>& changes = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment(); // this copy's data and runtime folders
        for (auto [name, service] : {std::pair{kOrigins[0], "api"}, std::pair{kOrigins[1], "web"},
                                     std::pair{kOrigins[2], "messenger"}, std::pair{kOrigins[3], "tool"}})
            env.insert(QLatin1String(name), services_.origin(service));
        env.insert(QStringLiteral("VL_E2E_PREFS"), dir_.filePath(QStringLiteral("prefs.json")));
        if (changes)
            changes(env);
        return env;
    }
    void start(QProcess& copy, const char* program, const QProcessEnvironment& env) {
        copy.setProcessEnvironment(env);
        copy.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        copy.start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--gtest_filter=SecondLaunchProgram.DISABLED_") + QLatin1String(program),
                    QStringLiteral("--gtest_also_run_disabled_tests")});
        ASSERT_TRUE(copy.waitForStarted(10000));
    }
    // Runs the program to its end (this copy's loop runs meanwhile, so it can answer); what it said. `onNotice` runs
    // once the program has shown its notice.
    QByteArray runSecond(const QProcessEnvironment& env, const std::function<void()>& onNotice = {}) {
        start(second_, "RunsAsTheProgram", env);
        QByteArray said;
        bool noticed = false;
        const bool ended = QTest::qWaitFor(
            [&] {
                said += second_.readAllStandardOutput();
                if (!noticed && said.contains("notice focus: ")) {
                    noticed = true;
                    if (onNotice)
                        onNotice();
                }
                return second_.state() == QProcess::NotRunning;
            },
            60000);
        if (!ended) {
            second_.kill(); // the process this test started
            second_.waitForFinished(10000);
        }
        said += second_.readAllStandardOutput();
        EXPECT_TRUE(ended) << "the second launch ran on\n" << said.toStdString();
        EXPECT_EQ(second_.exitStatus(), QProcess::NormalExit);
        return said;
    }
    QString folder(const QString& name, QFile::Permissions permissions) {
        const QString path = dir_.filePath(name);
        EXPECT_TRUE(QDir().mkpath(path) && QFile::setPermissions(path, permissions));
        return path;
    }

    QProcess holder_;
    QProcess second_;
};

TEST_F(SecondLaunchTest, BringsTheRunningWindowForwardEndsAndLeavesTheSessionAloneWhateverItsRuntimeFolder) {
    signInThroughTheForm(QStringLiteral("owner@velmora.test"), QStringLiteral("velmora-demo-1"));
    QWidget* first = window_->window();
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const QString another = folder(QStringLiteral("another-runtime"), ownerOnly);
    const QString open = folder(QStringLiteral("open-runtime"), ownerOnly | QFile::ReadOther | QFile::ExeOther);
    // Qt refuses a runtime folder that is missing or that others can enter, and makes "runtime-<user>" in the
    // temporary folder instead: one of the test's own.
    const QString temp = folder(QStringLiteral("temp"), ownerOnly);
    const QString runtime = QStringLiteral("XDG_RUNTIME_DIR");
    struct Case {
        const char* what;
        std::function<void(QProcessEnvironment&)> runtimeFolder;
    };
    const Case cases[] = {
        {"the same runtime folder", {}},
        {"another runtime folder", [&](QProcessEnvironment& env) { env.insert(runtime, another); }},
        {"no runtime folder",
         [&](QProcessEnvironment& env) {
             env.remove(runtime);
             env.insert(QStringLiteral("TMPDIR"), temp);
         }},
        {"a runtime folder others can enter",
         [&](QProcessEnvironment& env) {
             env.insert(runtime, open);
             env.insert(QStringLiteral("TMPDIR"), temp);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The member has another window in front and the client minimised, then opens the client again.
        QWidget other;
        other.show();
        other.activateWindow();
        first->showMinimized();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &other; }, 10000));

        const QByteArray said = runSecond(environment(c.runtimeFolder));

        // The first copy's sign-in still holds: its own refresh is accepted, and it is still signed in.
        const bool refreshed = test::await(refreshAccessToken());
        EXPECT_TRUE(refreshed) << "the second launch ended the first copy's session";
        EXPECT_TRUE(location().startsWith(QStringLiteral("/home"))) << location().toStdString();
        EXPECT_TRUE(said.contains("loop ended: 0\n")) << said.toStdString();
        EXPECT_FALSE(said.contains("window shown")) << "the second launch showed a window";
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return !first->isMinimized() && QApplication::activeWindow() == first; }, 10000))
            << "the running window was not brought forward";
    }
}

TEST_F(SecondLaunchTest, ACopyThatDoesNotAnswerIsNamedInTheMembersLanguageUntilClosedOrItGoesOn) {
    // A data folder of its own, held by a copy that then stops; the member chose Japanese.
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const QString data = folder(QStringLiteral("stopped-data"), ownerOnly);
    const QString prefs = dir_.filePath(QStringLiteral("prefs-ja.json"));
    ThemeController::localePref.write(*kit::prefs::PrefsStore::open(prefs), std::optional<QString>(u"ja"_qs));
    const QString another = folder(QStringLiteral("stopped-runtime"), ownerOnly);
    start(holder_, "HoldsTheFolder",
          environment([&](QProcessEnvironment& env) { env.insert(QStringLiteral("XDG_DATA_HOME"), data); }));
    QByteArray held;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            held += holder_.readAllStandardOutput();
            return held.contains("holds the folder\n");
        },
        30000))
        << held.toStdString();
    const auto holder = static_cast<pid_t>(holder_.processId());
    ASSERT_EQ(::kill(holder, SIGSTOP), 0);
    ASSERT_EQ(holder_.state(), QProcess::Running) << held.toStdString();
    QDirIterator lockFiles(data, {QStringLiteral("launch.lock")}, QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(lockFiles.hasNext());
    QFile lock(lockFiles.next());
    ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
    ASSERT_NE(::flock(lock.handle(), LOCK_EX | LOCK_NB), 0) << "the stopped copy does not hold the folder";

    const auto ja = lookupAppLocalizations(QLocale(QStringLiteral("ja")));
    struct Case {
        const char* what;
        bool memberCloses;
        const char* end;
    };
    // The member closes the notice: the launch fails. Then the stopped copy goes on: it answers the launch waiting
    // on it, which ends as a launch that brought it forward.
    for (const Case& c :
         {Case{"closed by the member", true, "loop ended: 1\n"}, Case{"the copy goes on", false, "loop ended: 0\n"}}) {
        SCOPED_TRACE(c.what);
        const QByteArray said =
            runSecond(environment([&](QProcessEnvironment& env) {
                          env.insert(QStringLiteral("XDG_DATA_HOME"), data);
                          env.insert(QStringLiteral("XDG_RUNTIME_DIR"), another);
                          env.insert(QStringLiteral("VL_E2E_PREFS"), prefs);
                          env.insert(QStringLiteral("VL_E2E_CLOSE_NOTICE"), c.memberCloses ? u"1"_qs : u"0"_qs);
                      }),
                      [&] {
                          if (!c.memberCloses)
                              ::kill(holder, SIGCONT);
                      });
        EXPECT_TRUE(said.contains("notice: " + ja->singleLaunchNotAnsweringTitle().toUtf8() + '\n'))
            << said.toStdString();
        EXPECT_TRUE(said.contains("notice: " + ja->singleLaunchNotAnsweringBody().toUtf8() + '\n'))
            << said.toStdString();
        EXPECT_TRUE(said.contains("notice focus: not_answering_close\n")) << said.toStdString();
        EXPECT_TRUE(said.contains(c.end)) << said.toStdString();
        EXPECT_FALSE(said.contains("window shown")) << "the second launch showed its window";
    }
}

} // namespace
} // namespace vl
