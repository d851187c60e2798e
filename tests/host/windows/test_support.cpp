/*
 * Gives the Windows tests their shared tools: reading an icon's pixels, emptying the message
 * queue, a fake taskbar and recorders in place of some system calls. A RecordingSeams object
 * installs the SeamHooks functions in platformSeams, and these find their recorder through the
 * pointer `active`. So one recorder may live at a time, and host code that uses the hooks must run
 * within its life. The two GDI hooks also do the real work, so icons are still drawn.
 */
#include "test_support.h"

#include <algorithm>
#include <stdexcept>

namespace vl::host::test {

// Returns rows from top to bottom as 0xRRGGBB values, whatever the bitmap's own depth. A one-bit
// mask thus comes back as black or white pixels.
std::vector<uint32_t> ReadPixels(HBITMAP bitmap, int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<uint32_t> pixels(static_cast<size_t>(width * height));
    HDC screen = ::GetDC(nullptr);
    const int lines = ::GetDIBits(screen, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
    ::ReleaseDC(nullptr, screen);
    // Checked after the device context is released, so the exception does not leak it.
    if (lines != height)
        throw std::runtime_error("GetDIBits failed");
    // The top byte carries no colour in this format and may hold alpha, which would spoil
    // comparisons with plain colour constants.
    for (uint32_t& pixel : pixels)
        pixel &= 0xFFFFFF;
    return pixels;
}

// A null icon gives an empty result and no error, because taking an overlay away passes null
// through here. GetIconInfo makes copies of both bitmaps, which belong to the caller and are
// deleted below.
IconPixels ReadIcon(HICON icon) {
    IconPixels result;
    ICONINFO info{};
    if (icon == nullptr || !::GetIconInfo(icon, &info))
        return result;
    BITMAP colour{};
    ::GetObjectW(info.hbmColor, sizeof(colour), &colour);
    result.width = colour.bmWidth;
    result.height = colour.bmHeight;
    result.colour = ReadPixels(info.hbmColor, result.width, result.height);
    result.mask = ReadPixels(info.hbmMask, result.width, result.height);
    ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);
    return result;
}

// Returns as soon as the queue is empty and does not wait for new messages. Those posted while it
// dispatches are handled as well.
void PumpMessages() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

HRESULT FakeTaskbar::QueryInterface(REFIID, void** object) {
    *object = this;
    // COM expects a reference on each pointer handed out, and the tests count them.
    AddRef();
    return S_OK;
}

HRESULT FakeTaskbar::SetOverlayIcon(HWND window, HICON icon, LPCWSTR description) {
    // The host destroys the icon right after this call, so its pixels are read now.
    overlays.push_back({window, icon != nullptr, description != nullptr ? description : L"", ReadIcon(icon)});
    return S_OK;
}

namespace {
// Set and cleared by RecordingSeams; the hooks use it without a null check.
RecordingSeams* active = nullptr;
} // namespace

struct SeamHooks {
    static HRESULT setAttribute(HWND window, DWORD attribute, LPCVOID value, DWORD size) {
        BOOL flag = FALSE;
        // The value is read only when its size is that of a BOOL; for other sizes FALSE is
        // recorded.
        if (size == sizeof(BOOL))
            flag = *static_cast<const BOOL*>(value);
        active->attributes.push_back({window, attribute, flag});
        return S_OK;
    }
    static HRESULT createTaskbar(ITaskbarList3** taskbar) {
        ++active->taskbarCreations;
        // The attempt is counted before this check. With one failure left, the first call fails,
        // the second succeeds and the count is 2.
        if (active->taskbarFailuresLeft > 0) {
            --active->taskbarFailuresLeft;
            *taskbar = nullptr;
            return REGDB_E_CLASSNOTREG;
        }
        // The caller receives its own reference and has to release it, as with a real COM object.
        active->taskbar.AddRef();
        *taskbar = &active->taskbar;
        return S_OK;
    }
    static HGDIOBJ select(HDC dc, HGDIOBJ object) {
        // Remembers each context once, so that `remove` can later ask what is selected in it.
        if (std::find(active->contexts_.begin(), active->contexts_.end(), dc) == active->contexts_.end()) {
            active->contexts_.push_back(dc);
        }
        return ::SelectObject(dc, object);
    }
    static BOOL remove(HGDIOBJ object) {
        ++active->deletions;
        // The type has to be read before the deletion, as the handle is no longer valid
        // afterwards. It also tells which of a context's selected objects to compare with.
        const DWORD type = ::GetObjectType(object);
        for (HDC dc : active->contexts_) {
            if (::GetObjectType(dc) == 0)
                continue; // already deleted
            if (type != 0 && ::GetCurrentObject(dc, type) == object)
                active->deletedWhileSelected.push_back(object);
        }
        return ::DeleteObject(object);
    }
};

RecordingSeams::RecordingSeams() {
    active = this;
    platformSeams() =
        PlatformSeams{&SeamHooks::setAttribute, &SeamHooks::createTaskbar, &SeamHooks::select, &SeamHooks::remove};
}

RecordingSeams::~RecordingSeams() {
    // The system functions go back in before `active` is cleared, so no installed hook is left
    // with a null recorder.
    platformSeams() = systemPlatformSeams();
    active = nullptr;
}

RecordingSeams& RecordingSeams::current() { return *active; }

// Writes to the real registry of the current user. A negative value removes the setting, which
// lets a test cover the case where it is absent.
void SetAppsUseLightTheme(int value) {
    const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    if (value < 0) {
        ::RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme");
        return;
    }
    const DWORD data = static_cast<DWORD>(value);
    ::RegSetKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme", REG_DWORD, &data, sizeof(data));
}

} // namespace vl::host::test
