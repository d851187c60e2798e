// Opening the client again while it runs: the second launch brings the running window forward and ends, and the
// running copy's session lives on. The second launch is this program again, started as the client's program is.
#include "tests/e2e/app_flow_fixture.h"
#include "app/api/api_client.h"
#include "tests/support/await.h"

#include <QApplication>

#include <cstdio>

namespace vl {
namespace {

using e2e::AppFlowTest;

const char* const kOrigins[] = {"VL_E2E_API", "VL_E2E_WEB", "VL_E2E_MESSENGER", "VL_E2E_TOOL"};

// The program's start in a process of its own: the window over the real app, at the services the first copy uses,
// run until the app ends it. Says whether its window ever showed and how its loop ended.
TEST(SecondLaunchProgram, DISABLED_RunsAsTheProgram) {
    ScopedBaseUrlsForTesting urls(BaseUrls{qEnvironmentVariable(kOrigins[0]), qEnvironmentVariable(kOrigins[1]),
                                           qEnvironmentVariable(kOrigins[2]), qEnvironmentVariable(kOrigins[3])});
    kit::prefs::PrefsStore::setSharedPath(qEnvironmentVariable("VL_E2E_PREFS"));
    host::EngineWindow window(host::EngineProject::fromDataFolder(VL_E2E_DATA_DIR, {}), [](VlEngineRef engine) {
        VlSecureStoragePluginRegister(VlEngineGetRegistrarForPlugin(engine, "SecureStoragePlugin"));
    });
    window.setShownObserver([] {
        std::printf("window shown\n");
        std::fflush(stdout);
    });
    ASSERT_TRUE(window.createTopLevel(QStringLiteral("Velmora"), QPoint(10, 10), QSize(430, 880)));
    window.setQuitOnClose(true);
    const int code = VlEngineRunLoop(window.engine());
    std::printf("loop ended: %d\n", code);
    std::fflush(stdout);
}

class SecondLaunchTest : public AppFlowTest {};

TEST_F(SecondLaunchTest, BringsTheRunningWindowForwardEndsAndLeavesTheSessionAlone) {
    signInThroughTheForm(QStringLiteral("owner@velmora.test"), QStringLiteral("velmora-demo-1"));
    QWidget* first = window_->window();
    // The member has another window in front and the client minimised, then opens the client again.
    QWidget other;
    other.show();
    other.activateWindow();
    first->showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &other; }, 10000));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment(); // this copy's data and runtime folders
    for (auto [name, service] : {std::pair{kOrigins[0], "api"}, std::pair{kOrigins[1], "web"},
                                 std::pair{kOrigins[2], "messenger"}, std::pair{kOrigins[3], "tool"}})
        env.insert(QLatin1String(name), services_.origin(service));
    env.insert(QStringLiteral("VL_E2E_PREFS"), dir_.filePath(QStringLiteral("prefs.json")));
    QProcess second;
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=SecondLaunchProgram.DISABLED_RunsAsTheProgram"),
                  QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(second.waitForStarted(10000));
    // This copy keeps running its loop meanwhile: it answers the second launch.
    const bool ended = QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 30000);
    if (!ended) {
        second.kill(); // the process this test started
        second.waitForFinished(10000);
    }
    const QByteArray said = second.readAllStandardOutput();

    // The first copy's sign-in still holds: its own refresh is accepted, and it is still signed in.
    const bool refreshed = test::await(refreshAccessToken());
    EXPECT_TRUE(refreshed) << "the second launch ended the first copy's session";
    EXPECT_TRUE(location().startsWith(QStringLiteral("/home"))) << location().toStdString();

    ASSERT_TRUE(ended) << "the second launch ran on beside the first\n" << said.toStdString();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(said.contains("loop ended: 0\n")) << said.toStdString();
    EXPECT_FALSE(said.contains("window shown")) << "the second launch showed a window";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !first->isMinimized() && QApplication::activeWindow() == first; }, 10000))
        << "the running window was not brought forward";
}

} // namespace
} // namespace vl
