// A top-level window with per-monitor DPI scaling and a title bar that follows the app theme.
#ifndef VELMORA_HOST_WINDOWS_WIN32_WINDOW_H_
#define VELMORA_HOST_WINDOWS_WIN32_WINDOW_H_

#include <windows.h>

#include <string>

// Sets the dark title bar exactly when the user's app theme is dark; leaves it alone when unreadable.
void ApplyTitleBarTheme(HWND window);

class Win32Window {
public:
    struct Point {
        unsigned int x;
        unsigned int y;
    };
    struct Size {
        unsigned int width;
        unsigned int height;
    };

    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Creates the window, hidden, at `origin` with `size` (logical pixels, scaled by the monitor's DPI).
    bool CreateTopLevel(const std::wstring& title, const Point& origin, const Size& size);
    void DestroyTopLevel();
    void SetChildContent(HWND content);
    void SetQuitOnClose(bool quitOnClose);
    void Show();

    HWND GetHandle() const { return windowHandle_; }

protected:
    virtual LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
    virtual bool OnWindowCreated();
    virtual void OnWindowDestroyed();

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
    static const wchar_t* RegisteredClassName();
    static void UnregisterWindowClass();

    static int liveObjects_;
    static bool classRegistered_;

    bool quitOnClose_ = false;
    HWND windowHandle_ = nullptr;
    HWND childContent_ = nullptr;
};

#endif // VELMORA_HOST_WINDOWS_WIN32_WINDOW_H_
