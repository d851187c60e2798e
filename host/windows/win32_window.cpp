/*
 * Wraps one top-level window and routes its messages to the object that owns it. CreateTopLevel
 * passes `this` to Windows, WindowProc stores it in the window's user data on WM_NCCREATE, and
 * later messages go from there to the virtual HandleWindowMessage. Closing runs through
 * DestroyTopLevel, whether it starts from the object or from WM_DESTROY. The objects share one
 * window class, registered on first use and unregistered once liveObjects_ is down to zero. That
 * shared state has no lock, so creation and destruction must not overlap across threads.
 */
#include "win32_window.h"

#include "platform_seams.h"
#include "resources/resource.h"
#include "velmora/engine.h"

namespace {

constexpr wchar_t kWindowClassName[] = L"VELMORA_MOBILE_WINDOW";
constexpr wchar_t kPersonalizeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t kLightThemeValue[] = L"AppsUseLightTheme";
// DWMWA_USE_IMMERSIVE_DARK_MODE; older SDK headers lack the name.
constexpr DWORD kUseImmersiveDarkMode = 20;

using EnableNonClientDpiScalingFn = BOOL(WINAPI*)(HWND);

// Scales the non-client area on per-monitor aware systems that offer it; a no-op elsewhere.
void EnableNonClientScaling(HWND window) {
    // Looked up at run time, so the program still starts where User32 does not export the
    // function.
    HMODULE user32 = ::LoadLibraryA("User32.dll");
    if (user32 == nullptr)
        return;
    auto enable = reinterpret_cast<EnableNonClientDpiScalingFn>(
        reinterpret_cast<void*>(::GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable != nullptr)
        enable(window);
    ::FreeLibrary(user32);
}

int Scale(unsigned int logical, double scale) {
    return static_cast<int>(logical * scale); // cut toward zero
}

} // namespace

void ApplyTitleBarTheme(HWND window) {
    DWORD light = 0;
    DWORD size = sizeof(light);
    const LSTATUS status =
        ::RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, kLightThemeValue, RRF_RT_REG_DWORD, nullptr, &light, &size);
    if (status != ERROR_SUCCESS)
        return;
    // A stored 0 means dark apps, so 0 gives TRUE and 1 gives FALSE.
    const BOOL dark = light == 0 ? TRUE : FALSE;
    vl::host::platformSeams().dwmSetWindowAttribute(window, kUseImmersiveDarkMode, &dark, sizeof(dark));
}

int Win32Window::liveObjects_ = 0;
bool Win32Window::classRegistered_ = false;

Win32Window::Win32Window() { ++liveObjects_; }

Win32Window::~Win32Window() {
    // Counted down first, so that DestroyTopLevel sees zero for the last object and unregisters
    // the class. The hook it calls is the base version here, because the derived part is already
    // gone; a subclass that needs its own cleanup must do it in its own destructor.
    --liveObjects_;
    DestroyTopLevel();
}

const wchar_t* Win32Window::RegisteredClassName() {
    if (!classRegistered_) {
        WNDCLASSW windowClass{};
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = &Win32Window::WindowProc;
        windowClass.cbClsExtra = 0;
        windowClass.cbWndExtra = 0;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.hIcon = ::LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(IDI_APP_ICON));
        windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hbrBackground = nullptr;
        windowClass.lpszMenuName = nullptr;
        windowClass.lpszClassName = kWindowClassName;
        ::RegisterClassW(&windowClass);
        classRegistered_ = true;
    }
    return kWindowClassName;
}

void Win32Window::UnregisterWindowClass() {
    ::UnregisterClassW(kWindowClassName, ::GetModuleHandleW(nullptr));
    classRegistered_ = false;
}

bool Win32Window::CreateTopLevel(const std::wstring& title, const Point& origin, const Size& size) {
    DestroyTopLevel();
    const wchar_t* className = RegisteredClassName();

    const POINT target{static_cast<LONG>(origin.x), static_cast<LONG>(origin.y)};
    HMONITOR monitor = ::MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
    // 96 DPI is a scale of 1: at 144 DPI the scale is 1.5 and a width of 1280 becomes 1920 pixels.
    const double scale = VlGetDpiForMonitor(monitor) / 96.0;

    HWND window = ::CreateWindowExW(0, className, title.c_str(), WS_OVERLAPPEDWINDOW, Scale(origin.x, scale),
                                    Scale(origin.y, scale), Scale(size.width, scale), Scale(size.height, scale),
                                    nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
    if (window == nullptr)
        return false;
    ApplyTitleBarTheme(window);
    // A false result from the hook fails the call but leaves the window in place until
    // DestroyTopLevel or the destructor.
    return OnWindowCreated();
}

void Win32Window::DestroyTopLevel() {
    // DestroyWindow sends WM_DESTROY before it returns, and that handler calls back into this
    // method. The hook can therefore run twice for one close, and it also runs with no window yet,
    // as CreateTopLevel calls this method first; an override must tolerate both.
    OnWindowDestroyed();
    if (windowHandle_ != nullptr) {
        ::DestroyWindow(windowHandle_);
        windowHandle_ = nullptr;
    }
    if (liveObjects_ == 0)
        UnregisterWindowClass();
}

void Win32Window::SetChildContent(HWND content) {
    childContent_ = content;
    ::SetParent(content, windowHandle_);
    RECT frame{};
    ::GetClientRect(windowHandle_, &frame);
    ::MoveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
    ::SetFocus(childContent_);
}

void Win32Window::SetQuitOnClose(bool quitOnClose) { quitOnClose_ = quitOnClose; }

void Win32Window::Show() { ::ShowWindow(windowHandle_, SW_SHOWNORMAL); }

bool Win32Window::OnWindowCreated() { return true; }

void Win32Window::OnWindowDestroyed() {}

LRESULT CALLBACK Win32Window::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        auto* self = static_cast<Win32Window*>(create->lpCreateParams);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        EnableNonClientScaling(window);
        // Set here because CreateWindowExW has not returned yet, and handlers of the messages it
        // sends meanwhile already use windowHandle_.
        self->windowHandle_ = window;
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
    if (auto* self = reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA))) {
        return self->HandleWindowMessage(window, message, wparam, lparam);
    }
    // Messages that arrive before WM_NCCREATE find no stored object.
    return ::DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleWindowMessage(HWND, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    switch (message) {
    case WM_DESTROY:
        // Cleared before the nested DestroyTopLevel, which would otherwise call DestroyWindow
        // again on a window already being destroyed.
        windowHandle_ = nullptr;
        DestroyTopLevel();
        if (quitOnClose_)
            ::PostQuitMessage(0);
        return 0;
    case WM_DPICHANGED: {
        // Windows passes a rectangle already sized for the new DPI, so no scaling is done here.
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        ::SetWindowPos(windowHandle_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE:
        if (childContent_ != nullptr) {
            RECT frame{};
            ::GetClientRect(windowHandle_, &frame);
            ::MoveWindow(childContent_, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
                         TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        // Keyboard input belongs to the embedded content, not to the frame around it.
        if (childContent_ != nullptr)
            ::SetFocus(childContent_);
        return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        ApplyTitleBarTheme(windowHandle_);
        return 0;
    default:
        return ::DefWindowProcW(windowHandle_, message, wparam, lparam);
    }
}
