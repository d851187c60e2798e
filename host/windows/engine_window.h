// The main window: hosts the engine's view, registers the plug-ins and shows the unread badge.
#ifndef VELMORA_HOST_WINDOWS_ENGINE_WINDOW_H_
#define VELMORA_HOST_WINDOWS_ENGINE_WINDOW_H_

#include <windows.h>
#include <shobjidl.h>

#include <cstdint>
#include <memory>

#include "engine_project.h"
#include "velmora/codec/codec.h"
#include "velmora/engine.h"
#include "velmora/method_channel.h"
#include "win32_window.h"

class EngineWindow : public Win32Window {
public:
    explicit EngineWindow(const EngineProject& project);
    ~EngineWindow() override;

protected:
    LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept override;
    bool OnWindowCreated() override;
    void OnWindowDestroyed() override;

private:
    struct ViewControllerDeleter {
        void operator()(VlViewControllerRef controller) const { VlViewControllerDestroy(controller); }
    };
    using ViewController = std::unique_ptr<VlViewController_, ViewControllerDeleter>;

    void HandleBadgeCall(const vl::codec::MethodCall& call, std::unique_ptr<vl::engine::MethodResult> result);
    void RefreshTaskbarBadge();
    void ReleaseTaskbar();
    ViewController CreateViewController(int width, int height) const;

    std::unique_ptr<EngineProject> project_;
    ViewController viewController_;
    std::unique_ptr<vl::engine::MethodChannel> badgeChannel_;
    ITaskbarList3* taskbar_ = nullptr;
    int32_t badgeCount_ = 0;
    UINT taskbarButtonCreatedMessage_ = 0;
};

#endif // VELMORA_HOST_WINDOWS_ENGINE_WINDOW_H_
