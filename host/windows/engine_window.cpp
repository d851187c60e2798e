#include "engine_window.h"

#include <string>
#include <variant>

#include "badge_icon.h"
#include "platform_seams.h"
#include "plugin_registrant.h"
#include "utils.h"

namespace {
constexpr char kBadgeChannel[] = "velmora/app_badge";
constexpr wchar_t kTaskbarButtonCreated[] = L"TaskbarButtonCreated";
} // namespace

EngineWindow::EngineWindow(const EngineProject& project) : project_(std::make_unique<EngineProject>(project)) {}

EngineWindow::~EngineWindow() {
    badgeChannel_.reset();
    viewController_.reset();
    project_.reset();
    ReleaseTaskbar();
}

EngineWindow::ViewController EngineWindow::CreateViewController(int width, int height) const {
    const std::string assets = WideToUtf8(project_->assetsPath().c_str());
    const std::string icuData = WideToUtf8(project_->icuDataPath().c_str());
    const std::string appLibrary = WideToUtf8(project_->appLibraryPath().c_str());
    std::vector<const char*> argv;
    for (const std::string& argument : project_->entrypointArguments())
        argv.push_back(argument.c_str());

    VlEngineProjectDesc desc{};
    desc.struct_size = sizeof(desc);
    desc.assets_path = assets.c_str();
    desc.icu_data_path = icuData.c_str();
    desc.app_library_path = appLibrary.c_str();
    desc.entrypoint_argc = static_cast<int>(argv.size());
    desc.entrypoint_argv = argv.empty() ? nullptr : argv.data();

    VlEngineRef engine = VlEngineCreate(&desc);
    if (engine == nullptr)
        return nullptr;
    // The controller owns the engine from here on, also when it fails.
    return ViewController(VlViewControllerCreate(width, height, engine));
}

bool EngineWindow::OnWindowCreated() {
    if (!Win32Window::OnWindowCreated())
        return false;

    RECT frame{};
    ::GetClientRect(GetHandle(), &frame);
    viewController_.reset();
    viewController_ = CreateViewController(frame.right - frame.left, frame.bottom - frame.top);
    if (!viewController_)
        return false;
    VlEngineRef engine = VlViewControllerGetEngine(viewController_.get());
    VlViewRef view = VlViewControllerGetView(viewController_.get());
    if (engine == nullptr || view == nullptr)
        return false;

    RegisterNativePlugins(engine);
    SetChildContent(static_cast<HWND>(VlViewGetNativeWindow(view)));

    taskbarButtonCreatedMessage_ = ::RegisterWindowMessageW(kTaskbarButtonCreated);
    badgeChannel_ = std::make_unique<vl::engine::MethodChannel>(VlEngineGetMessenger(engine), kBadgeChannel);
    badgeChannel_->setMethodCallHandler(
        [this](const vl::codec::MethodCall& call, std::unique_ptr<vl::engine::MethodResult> result) {
            HandleBadgeCall(call, std::move(result));
        });

    // Shown only once there is something to show.
    VlEngineSetNextFrameCallback(
        engine, [](void* window) { static_cast<EngineWindow*>(window)->Show(); }, this);
    VlViewControllerForceRedraw(viewController_.get());
    return true;
}

void EngineWindow::OnWindowDestroyed() {
    badgeChannel_.reset();
    ReleaseTaskbar();
    viewController_.reset();
    Win32Window::OnWindowDestroyed();
}

LRESULT EngineWindow::HandleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    if (viewController_) {
        intptr_t result = 0;
        if (VlViewControllerHandleTopLevelWindowProc(viewController_.get(), window, message, wparam, lparam, &result)) {
            return result;
        }
    }
    if (taskbarButtonCreatedMessage_ != 0 && message == taskbarButtonCreatedMessage_)
        RefreshTaskbarBadge();
    if (message == WM_FONTCHANGE && viewController_) {
        VlEngineReloadSystemFonts(VlViewControllerGetEngine(viewController_.get()));
    }
    return Win32Window::HandleWindowMessage(window, message, wparam, lparam);
}

void EngineWindow::HandleBadgeCall(const vl::codec::MethodCall& call,
                                   std::unique_ptr<vl::engine::MethodResult> result) {
    if (call.method != "set") {
        result->notImplemented();
        return;
    }
    int32_t count = 0;
    if (const auto* arguments = std::get_if<vl::codec::EncodableMap>(&call.arguments.variant())) {
        if (const vl::codec::EncodableValue* value = arguments->find(vl::codec::EncodableValue("count"))) {
            if (const auto* number = std::get_if<int32_t>(&value->variant()))
                count = *number;
        }
    }
    badgeCount_ = count;
    RefreshTaskbarBadge();
    result->success();
}

void EngineWindow::RefreshTaskbarBadge() {
    HWND window = GetHandle();
    if (window == nullptr)
        return;
    if (taskbar_ == nullptr) {
        ITaskbarList3* created = nullptr;
        if (FAILED(vl::host::platformSeams().createTaskbarList(&created)) || created == nullptr)
            return;
        if (FAILED(created->HrInit())) {
            created->Release();
            return;
        }
        taskbar_ = created;
    }
    if (badgeCount_ <= 0) {
        taskbar_->SetOverlayIcon(window, nullptr, L"");
        return;
    }
    HICON icon = CreateBadgeIcon(badgeCount_);
    const std::wstring description = L"Unread " + std::to_wstring(badgeCount_);
    taskbar_->SetOverlayIcon(window, icon, description.c_str());
    if (icon != nullptr)
        ::DestroyIcon(icon);
}

void EngineWindow::ReleaseTaskbar() {
    if (taskbar_ != nullptr) {
        taskbar_->Release();
        taskbar_ = nullptr;
    }
}
