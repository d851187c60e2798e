/*
 * Follows an EngineWindow on Windows through start, plug-in registration, first frame, message
 * handling, failed start and both ways of closing. Each test makes its own window and asks the
 * test engine, through the VlTestEngine functions, what reached it. RecordingSeams replaces the
 * taskbar, so the references held on it can be counted. The first frame waits until a test pumps
 * messages, which makes the state before it visible too.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_project.h"
#include "engine_window.h"
#include "test_engine_hooks.h"
#include "test_support.h"

namespace {

using vl::host::test::PumpMessages;
using vl::host::test::RecordingSeams;

class EngineWindowTest : public ::testing::Test {
protected:
    // The engine's switches are global and would carry over into the next test, so they are reset
    // even after a failure. Windows local to the test body are already gone here, and the pump
    // removes messages they left behind.
    void TearDown() override {
        VlTestEngineSetFailCreate(false);
        VlTestEngineSetClaimedMessage(0, 0);
        PumpMessages();
    }
    // One argument contains a space, to show that arguments reach the engine as separate entries
    // and are not joined and split again.
    EngineProject project() const {
        EngineProject project(L"data");
        project.setEntrypointArguments({"a", "b c"});
        return project;
    }
    // As a fixture member it exists before a window in the test body and outlives it, so creation
    // and release both meet the fake.
    RecordingSeams seams_;
};

TEST_F(EngineWindowTest, StartsEngineWithProjectAndHostsItsView) {
    EngineWindow window(project());
    ASSERT_TRUE(window.CreateTopLevel(L"Velmora", {10, 10}, {430, 880}));
    VlEngineRef engine = VlTestEngineLast();
    ASSERT_NE(engine, nullptr);

    // The three paths are built from the folder "data" given to the project and reach the engine
    // as narrow strings.
    EXPECT_STREQ(VlTestEngineProjectPath(engine, 0), "data\\assets");
    EXPECT_STREQ(VlTestEngineProjectPath(engine, 1), "data\\icudtl.dat");
    EXPECT_STREQ(VlTestEngineProjectPath(engine, 2), "data\\app.so");
    ASSERT_EQ(VlTestEngineArgumentCount(engine), 2);
    EXPECT_STREQ(VlTestEngineArgument(engine, 0), "a");
    EXPECT_STREQ(VlTestEngineArgument(engine, 1), "b c");

    // A client rectangle starts at 0,0, so its right and bottom are the width and height that the
    // engine's view must have.
    RECT client{};
    ::GetClientRect(window.GetHandle(), &client);
    int width = 0, height = 0;
    VlTestEngineViewSize(engine, &width, &height);
    EXPECT_EQ(width, client.right);
    EXPECT_EQ(height, client.bottom);

    HWND view = ::GetWindow(window.GetHandle(), GW_CHILD);
    ASSERT_NE(view, nullptr) << "the engine's view is the window's content";
    RECT viewRect{};
    ::GetClientRect(view, &viewRect);
    EXPECT_EQ(viewRect.right, client.right);
    EXPECT_EQ(viewRect.bottom, client.bottom);
}

TEST_F(EngineWindowTest, RegistersPluginsInOrderEachWithItsOwnRegistrar) {
    EngineWindow window(project());
    ASSERT_TRUE(window.CreateTopLevel(L"Velmora", {10, 10}, {430, 880}));
    VlEngineRef engine = VlTestEngineLast();
    // Each plug-in leaves two records: its name when a registrar is asked for, then name=function
    // when it registers with that registrar. Six plug-ins give twelve records, and comparing the
    // whole list catches a wrong order, a missing or extra plug-in and a registrar used for the
    // wrong one.
    std::vector<std::string> records;
    for (int i = 0; i < VlTestEngineRecordCount(engine); ++i)
        records.emplace_back(VlTestEngineRecord(engine, i));
    const std::vector<std::string> expected = {
        "file_selector",  "file_selector=VlFileSelectorPluginRegister",
        "webview",        "webview=VlWebviewPluginRegister",
        "secure_storage", "secure_storage=VlSecureStoragePluginRegister",
        "geolocation",    "geolocation=VlGeolocationPluginRegister",
        "audio_recorder", "audio_recorder=VlAudioRecorderPluginRegister",
        "url_launcher",   "url_launcher=VlUrlLauncherPluginRegister",
    };
    EXPECT_EQ(records, expected);
}

TEST_F(EngineWindowTest, StaysHiddenUntilFirstFrameIsDrawn) {
    EngineWindow window(project());
    ASSERT_TRUE(window.CreateTopLevel(L"Velmora", {10, 10}, {430, 880}));
    VlEngineRef engine = VlTestEngineLast();
    // Checked before the first pump, while the window exists but the engine has drawn nothing.
    EXPECT_EQ(VlTestEngineFramesDrawn(engine), 0);
    EXPECT_FALSE(::IsWindowVisible(window.GetHandle()));

    PumpMessages(); // the forced redraw draws a frame
    EXPECT_GE(VlTestEngineFramesDrawn(engine), 1);
    EXPECT_TRUE(::IsWindowVisible(window.GetHandle()));
}

TEST_F(EngineWindowTest, FailsWhenEngineCannotBeCreated) {
    VlTestEngineSetFailCreate(true);
    // Compared with the count before the test and not with zero, so only controllers left over by
    // this window matter.
    const int controllersBefore = VlTestEngineLiveControllers();
    EngineWindow window(project());
    EXPECT_FALSE(window.CreateTopLevel(L"Velmora", {10, 10}, {430, 880}));
    // Gives a pending request to show the window the chance to run; without it the check for a
    // hidden window would prove little.
    PumpMessages();
    EXPECT_FALSE(::IsWindowVisible(window.GetHandle()));
    EXPECT_EQ(VlTestEngineLiveControllers(), controllersBefore);
}

TEST_F(EngineWindowTest, ViewControllerSeesMessagesFirstAndFontChangesReachEngine) {
    EngineWindow window(project());
    ASSERT_TRUE(window.CreateTopLevel(L"Velmora", {10, 10}, {430, 880}));
    VlEngineRef engine = VlTestEngineLast();

    ::SendMessageW(window.GetHandle(), WM_FONTCHANGE, 0, 0);
    EXPECT_EQ(VlTestEngineFontReloads(engine), 1);

    // The controller now claims the message with result 42. The window has to return that value
    // and stop there, so the reload count stays at 1 from the unclaimed message before.
    VlTestEngineSetClaimedMessage(WM_FONTCHANGE, 42);
    EXPECT_EQ(::SendMessageW(window.GetHandle(), WM_FONTCHANGE, 0, 0), 42);
    EXPECT_EQ(VlTestEngineFontReloads(engine), 1) << "a claimed message goes no further";
}

TEST_F(EngineWindowTest, ClosingEndsEngineChannelAndTaskbar) {
    const int controllersBefore = VlTestEngineLiveControllers();
    EngineWindow window(project());
    ASSERT_TRUE(window.CreateTopLevel(L"Velmora", {10, 10}, {430, 880}));
    EXPECT_EQ(VlTestEngineLiveControllers(), controllersBefore + 1);

    // Bring the taskbar interface into use so its release can be seen.
    ::SendMessageW(window.GetHandle(), ::RegisterWindowMessageW(L"TaskbarButtonCreated"), 0, 0);
    // One reference belongs to the fake itself and the second to the window.
    ASSERT_EQ(seams_.taskbar.references, 2u);

    ::SendMessageW(window.GetHandle(), WM_CLOSE, 0, 0);
    // SendMessageW returns after the window has handled the close, so the results can be checked
    // without pumping.
    EXPECT_EQ(window.GetHandle(), nullptr);
    EXPECT_EQ(VlTestEngineLiveControllers(), controllersBefore);
    EXPECT_EQ(seams_.taskbar.references, 1u) << "the window's reference is released";
}

TEST_F(EngineWindowTest, DestroyingObjectWithLiveWindowReleasesEverything) {
    const int controllersBefore = VlTestEngineLiveControllers();
    // Kept outside the block because the object that knows the handle is gone when the handle is
    // checked.
    HWND handle = nullptr;
    {
        EngineWindow window(project());
        ASSERT_TRUE(window.CreateTopLevel(L"Velmora", {10, 10}, {430, 880}));
        handle = window.GetHandle();
        ::SendMessageW(handle, ::RegisterWindowMessageW(L"TaskbarButtonCreated"), 0, 0);
    }
    EXPECT_FALSE(::IsWindow(handle));
    EXPECT_EQ(VlTestEngineLiveControllers(), controllersBefore);
    EXPECT_EQ(seams_.taskbar.references, 1u);
}

} // namespace
