/*
 * Exercises Win32Window with real windows and messages sent on the test thread. A CBT hook notes
 * in `requests` what each top-level creation asked for, and RecordingSeams notes the title bar
 * attribute calls, so the tests can check requests apart from what the system made of them. The
 * fixture empties the list and sets the hook before each test, then removes it, restores 96 DPI
 * and drains the queue. Messages go out with SendMessageW, which returns after the window has
 * handled them, so results can be checked on the next line.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_engine_hooks.h"
#include "test_support.h"
#include "win32_window.h"

namespace {

using vl::host::test::RecordingSeams;

// What CreateWindowExW was asked for, before the system adjusts anything.
struct CreationRequest {
    int x, y, width, height;
    LONG style;
    std::wstring title;
};

// Global because a hook procedure is a plain function with no pointer to the fixture.
std::vector<CreationRequest> requests;

LRESULT CALLBACK recordCreation(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HCBT_CREATEWND) {
        const CREATESTRUCTW* create = reinterpret_cast<CBT_CREATEWNDW*>(lparam)->lpcs;
        // Only windows of ours: the system may make helper windows of its own.
        if (create->hwndParent == nullptr && create->lpCreateParams != nullptr) {
            // The strings are copied, since the creation structure is only valid during the hook
            // call. A null name becomes empty text, as std::wstring cannot be built from null.
            requests.push_back({create->x, create->y, create->cx, create->cy, create->style,
                                create->lpszName != nullptr ? create->lpszName : L""});
        }
    }
    // The result must be passed on: a nonzero return for HCBT_CREATEWND would stop the window from
    // being created.
    return ::CallNextHookEx(nullptr, code, wparam, lparam);
}

class Win32WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        requests.clear();
        // With no module and this thread's id, the hook stays inside the process and sees only
        // windows created on this thread.
        hook_ = ::SetWindowsHookExW(WH_CBT, &recordCreation, nullptr, ::GetCurrentThreadId());
    }
    void TearDown() override {
        ::UnhookWindowsHookEx(hook_);
        // Tests that never set a DPI count on 96, where sizes pass through unscaled.
        VlTestEngineSetMonitorDpi(96);
        vl::host::test::PumpMessages();
    }
    RecordingSeams seams_;
    HHOOK hook_ = nullptr;
};

struct Geometry {
    unsigned int dpi;
    // Used as four plain numbers: right holds the width and bottom the height, not edges.
    RECT expected; // left, top, width, height
};

// Each value is multiplied by dpi / 96 and its fraction dropped. At 120 DPI, 10 becomes 12.5 and
// then 12, and 430 becomes 537.5 and then 537, so rounding to nearest would fail this row.
TEST_F(Win32WindowTest, ScalesOriginAndSizeByMonitorDpiCuttingTowardZero) {
    const Geometry table[] = {
        {96, {10, 10, 430, 880}},
        {120, {12, 12, 537, 1100}},
        {144, {15, 15, 645, 1320}},
    };
    for (const Geometry& row : table) {
        SCOPED_TRACE(row.dpi);
        // Each row creates its own window, so the list must be empty for index 0 to be this row's
        // request.
        requests.clear();
        VlTestEngineSetMonitorDpi(row.dpi);
        Win32Window window;
        ASSERT_TRUE(window.CreateTopLevel(L"Velmora", {10, 10}, {430, 880}));
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].x, row.expected.left);
        EXPECT_EQ(requests[0].y, row.expected.top);
        EXPECT_EQ(requests[0].width, row.expected.right);
        EXPECT_EQ(requests[0].height, row.expected.bottom);
        // Masked, so that further style bits do not fail the comparison.
        EXPECT_EQ(requests[0].style & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
        EXPECT_EQ(requests[0].title, L"Velmora");

        // The system keeps a window within its screen's track size; compare where it fits.
        RECT actual{};
        ::GetWindowRect(window.GetHandle(), &actual);
        EXPECT_EQ(actual.left, row.expected.left);
        EXPECT_EQ(actual.top, row.expected.top);
        EXPECT_EQ(actual.right - actual.left, row.expected.right);
        // 1320 pixels at 144 DPI can be taller than the screen allows. The requested height was
        // already checked above, so nothing is lost by skipping this.
        if (row.expected.bottom <= ::GetSystemMetrics(SM_CYMAXTRACK)) {
            EXPECT_EQ(actual.bottom - actual.top, row.expected.bottom);
        }
        EXPECT_FALSE(::IsWindowVisible(window.GetHandle())) << "created hidden";
    }
}

TEST_F(Win32WindowTest, DpiChangeAppliesSuggestedRectangle) {
    Win32Window window;
    ASSERT_TRUE(window.CreateTopLevel(L"Velmora", {10, 10}, {430, 880}));
    // Here the RECT holds real edges: 577 on the right and 1130 at the bottom.
    RECT suggested{40, 30, 40 + 537, 30 + 1100};
    ::SendMessageW(window.GetHandle(), WM_DPICHANGED, MAKEWPARAM(120, 120), reinterpret_cast<LPARAM>(&suggested));
    RECT actual{};
    ::GetWindowRect(window.GetHandle(), &actual);
    EXPECT_EQ(actual.left, 40);
    EXPECT_EQ(actual.top, 30);
    EXPECT_EQ(actual.right, 40 + 537);
    EXPECT_EQ(actual.bottom, 30 + 1100);
}

TEST_F(Win32WindowTest, TitleBarFollowsAppThemeAndItsChanges) {
    vl::host::test::SetAppsUseLightTheme(0);
    Win32Window window;
    ASSERT_TRUE(window.CreateTopLevel(L"Velmora", {10, 10}, {430, 880}));
    HWND handle = window.GetHandle();
    // Creation alone must make exactly one attribute call, before any theme message arrives.
    ASSERT_EQ(seams_.attributes.size(), 1u);
    EXPECT_EQ(seams_.attributes[0].window, handle);
    EXPECT_EQ(seams_.attributes[0].attribute, 20u);
    EXPECT_TRUE(seams_.attributes[0].value) << "dark title bar for a dark app theme";

    vl::host::test::SetAppsUseLightTheme(1);
    ::SendMessageW(handle, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    ASSERT_EQ(seams_.attributes.size(), 2u);
    EXPECT_FALSE(seams_.attributes[1].value) << "read again without a restart";

    // An unreadable value leaves the title bar as the system has it.
    vl::host::test::SetAppsUseLightTheme(-1);
    ::SendMessageW(handle, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    // With the registry value deleted, no third call may be recorded, so the count stays at 2.
    EXPECT_EQ(seams_.attributes.size(), 2u);
}

TEST_F(Win32WindowTest, ChildContentFillsClientAreaAndFollowsResizes) {
    Win32Window window;
    ASSERT_TRUE(window.CreateTopLevel(L"Velmora", {10, 10}, {430, 880}));
    // Starts at 1 by 1, so a filled client area can only come from SetChildContent.
    HWND content = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 1, 1, window.GetHandle(), nullptr,
                                     nullptr, nullptr);
    window.SetChildContent(content);
    EXPECT_EQ(::GetParent(content), window.GetHandle());

    auto expectFilled = [&] {
        RECT client{}, child{};
        ::GetClientRect(window.GetHandle(), &client);
        ::GetClientRect(content, &child);
        // Client rectangles start at 0,0, so right and bottom are the width and height.
        EXPECT_EQ(child.right, client.right);
        EXPECT_EQ(child.bottom, client.bottom);
    };
    expectFilled();
    ::SetWindowPos(window.GetHandle(), nullptr, 0, 0, 300, 400, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    expectFilled();
}

TEST_F(Win32WindowTest, WindowClassLivesAsLongAsAnyWindowObject) {
    WNDCLASSEXW info{sizeof(info)};
    // The name is read from a live window and kept, because the last lookup happens when no window
    // is left to ask.
    wchar_t className[128] = {};
    {
        Win32Window first;
        ASSERT_TRUE(first.CreateTopLevel(L"first", {10, 10}, {100, 100}));
        ::GetClassNameW(first.GetHandle(), className, 128);
        {
            Win32Window second;
            ASSERT_TRUE(second.CreateTopLevel(L"second", {10, 10}, {100, 100}));
        }
        EXPECT_TRUE(::GetClassInfoExW(::GetModuleHandleW(nullptr), className, &info)) << "one object still alive";

        // Creating again replaces the object's window instead of adding one.
        HWND previous = first.GetHandle();
        ASSERT_TRUE(first.CreateTopLevel(L"first", {10, 10}, {100, 100}));
        EXPECT_FALSE(::IsWindow(previous));
    }
    EXPECT_FALSE(::GetClassInfoExW(::GetModuleHandleW(nullptr), className, &info)) << "unregistered with the last";
}

TEST_F(Win32WindowTest, ClosingDestroysWindowAndQuitsOnlyWhenAsked) {
    for (bool quitOnClose : {false, true}) {
        SCOPED_TRACE(quitOnClose);
        Win32Window window;
        ASSERT_TRUE(window.CreateTopLevel(L"Velmora", {10, 10}, {100, 100}));
        window.SetQuitOnClose(quitOnClose);
        HWND handle = window.GetHandle();
        ::SendMessageW(handle, WM_CLOSE, 0, 0);
        EXPECT_FALSE(::IsWindow(handle));
        EXPECT_EQ(window.GetHandle(), nullptr);
        MSG message;
        // Takes the quit message off the queue, so that it cannot reach a later test's message
        // loop.
        const bool quit = ::PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0;
        EXPECT_EQ(quit, quitOnClose);
        if (quit) {
            EXPECT_EQ(message.wParam, 0u);
        }
    }
}

} // namespace
