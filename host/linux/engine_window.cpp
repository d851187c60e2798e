#include "host/linux/engine_window.h"

#include <QVBoxLayout>
#include <QWidget>

#include "host/linux/badge_icon.h"
#include "host/linux/launcher_badge.h"

namespace vl::host {

EngineWindow::EngineWindow(EngineProject project, PluginRegistration registerPlugins)
    : project_(std::move(project)), registerPlugins_(std::move(registerPlugins)) {}

EngineWindow::~EngineWindow() { destroyTopLevel(); }

VlEngineRef EngineWindow::engine() const { return controller_ ? VlViewControllerGetEngine(controller_) : nullptr; }

bool EngineWindow::createTopLevel(const QString& title, QPoint origin, QSize size) {
    destroyTopLevel();

    std::vector<const char*> argv;
    for (const auto& argument : project_.arguments)
        argv.push_back(argument.c_str());
    VlEngineProjectDesc desc{};
    desc.struct_size = sizeof(desc);
    desc.assets_path = project_.assetsPath.c_str();
    desc.icu_data_path = project_.icuDataPath.c_str();
    desc.app_library_path = project_.appLibraryPath.c_str();
    desc.entrypoint_argc = static_cast<int>(argv.size());
    desc.entrypoint_argv = argv.empty() ? nullptr : argv.data();
    // The engine owns the toolkit, so it comes before the first widget.
    VlEngineRef engine = VlEngineCreate(&desc);
    if (engine == nullptr)
        return false;

    window_ = new QWidget();
    window_->setWindowTitle(title);
    window_->setWindowIcon(badgedAppIcon(0));
    window_->setAttribute(Qt::WA_QuitOnClose, quitOnClose_);
    auto* layout = new QVBoxLayout(window_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    window_->move(origin); // the frame's position, as with a native top-level window
    window_->resize(size);

    controller_ = VlViewControllerCreate(window_->width(), window_->height(), engine);
    if (controller_ == nullptr) { // the engine is gone with the failed controller
        destroyTopLevel();
        return false;
    }
    if (!onWindowCreated()) {
        destroyTopLevel();
        return false;
    }
    return true;
}

bool EngineWindow::onWindowCreated() {
    VlEngineRef engine = VlViewControllerGetEngine(controller_);
    VlViewRef view = VlViewControllerGetView(controller_);
    if (engine == nullptr || view == nullptr)
        return false;
    if (registerPlugins_)
        registerPlugins_(engine);

    auto* content = static_cast<QWidget*>(VlViewGetNativeWindow(view));
    window_->layout()->addWidget(content);
    content->setFocus();

    badgeChannel_ = std::make_unique<engine::MethodChannel>(VlEngineGetMessenger(engine), kBadgeChannel);
    badgeChannel_->setMethodCallHandler(
        [this](const codec::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
            handleBadgeCall(call, std::move(result));
        });

    VlEngineSetNextFrameCallback(engine, &EngineWindow::onFirstFrame, this);
    VlViewControllerForceRedraw(controller_);
    return true;
}

void EngineWindow::onFirstFrame(void* self) {
    auto* window = static_cast<EngineWindow*>(self);
    window->show();
    if (window->shownObserver_)
        window->shownObserver_();
}

void EngineWindow::destroyTopLevel() {
    onWindowDestroyed();
    if (window_)
        delete window_.data();
    window_ = nullptr;
}

void EngineWindow::onWindowDestroyed() {
    badgeChannel_.reset();
    if (controller_) {
        VlViewControllerDestroy(controller_);
        controller_ = nullptr;
    }
}

void EngineWindow::setQuitOnClose(bool quitOnClose) {
    quitOnClose_ = quitOnClose;
    if (window_)
        window_->setAttribute(Qt::WA_QuitOnClose, quitOnClose);
}

void EngineWindow::show() {
    if (window_)
        window_->showNormal();
}

int32_t EngineWindow::badgeCountFrom(const codec::EncodableValue& arguments) {
    const auto* map = std::get_if<codec::EncodableMap>(&arguments.variant());
    if (map == nullptr)
        return 0;
    const codec::EncodableValue* count = map->find(codec::EncodableValue("count"));
    if (count == nullptr)
        return 0;
    const auto* value = std::get_if<int32_t>(&count->variant());
    return value ? *value : 0;
}

void EngineWindow::handleBadgeCall(const codec::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
    if (call.method != "set") {
        result->notImplemented();
        return;
    }
    badgeCount_ = badgeCountFrom(call.arguments);
    refreshTaskbarBadge();
    result->success();
}

void EngineWindow::refreshTaskbarBadge() {
    if (!window_)
        return;
    window_->setWindowIcon(badgedAppIcon(badgeCount_));
    publishLauncherCount(badgeCount_);
}

} // namespace vl::host
