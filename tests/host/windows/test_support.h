// Shared fixtures of the host tests: recorders behind the platform seams, a fake taskbar, message pumping,
// pixel reading.
#ifndef VELMORA_TESTS_HOST_WINDOWS_TEST_SUPPORT_H_
#define VELMORA_TESTS_HOST_WINDOWS_TEST_SUPPORT_H_

#include <windows.h>
#include <shobjidl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform_seams.h"

namespace vl::host::test {

// Top-down 32-bit pixels (0x00RRGGBB) of a bitmap.
std::vector<uint32_t> ReadPixels(HBITMAP bitmap, int width, int height);

struct IconPixels {
    std::vector<uint32_t> colour;
    std::vector<uint32_t> mask; // 0xFFFFFF transparent, 0 opaque
    int width = 0;
    int height = 0;
    uint32_t colourAt(int x, int y) const { return colour[static_cast<size_t>(y * width + x)]; }
    bool transparentAt(int x, int y) const { return mask[static_cast<size_t>(y * width + x)] != 0; }
};
IconPixels ReadIcon(HICON icon);

// Dispatches every message already queued for this thread.
void PumpMessages();

struct OverlayCall {
    HWND window;
    bool hasIcon;
    std::wstring description;
    IconPixels icon;
};

// An ITaskbarList3 that records what the host asks of it.
class FakeTaskbar : public ITaskbarList3 {
public:
    ULONG references = 1;
    int hrInitCalls = 0;
    HRESULT hrInitResult = S_OK;
    std::vector<OverlayCall> overlays;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    HRESULT STDMETHODCALLTYPE HrInit() override {
        ++hrInitCalls;
        return hrInitResult;
    }
    HRESULT STDMETHODCALLTYPE AddTab(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DeleteTab(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ActivateTab(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND, WINBOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetProgressValue(HWND, ULONGLONG, ULONGLONG) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetProgressState(HWND, TBPFLAG) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RegisterTab(HWND, HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE UnregisterTab(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetTabOrder(HWND, HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetTabActive(HWND, HWND, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND, UINT, LPTHUMBBUTTON) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND, UINT, LPTHUMBBUTTON) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND, HIMAGELIST) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND window, HICON icon, LPCWSTR description) override;
    HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND, RECT*) override { return S_OK; }
};

struct AttributeCall {
    HWND window;
    DWORD attribute;
    BOOL value;
};

// Installs recorders behind the platform seams for its lifetime; the system's calls come back afterwards.
class RecordingSeams {
public:
    RecordingSeams();
    ~RecordingSeams();
    RecordingSeams(const RecordingSeams&) = delete;
    RecordingSeams& operator=(const RecordingSeams&) = delete;

    static RecordingSeams& current();

    FakeTaskbar taskbar;
    int taskbarCreations = 0;
    int taskbarFailuresLeft = 0; // creations that fail before one succeeds
    std::vector<AttributeCall> attributes;
    // GDI objects that were deleted while still selected into a device context.
    std::vector<HGDIOBJ> deletedWhileSelected;
    int deletions = 0;

private:
    std::vector<HDC> contexts_;
    friend struct SeamHooks;
};

// Writes (or with a negative value deletes) HKCU "AppsUseLightTheme".
void SetAppsUseLightTheme(int value);

} // namespace vl::host::test

#endif // VELMORA_TESTS_HOST_WINDOWS_TEST_SUPPORT_H_
