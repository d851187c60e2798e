// The main window: hosts the engine's view, registers the plug-ins and answers the badge channel.
#ifndef VELMORA_HOST_LINUX_ENGINE_WINDOW_H_
#define VELMORA_HOST_LINUX_ENGINE_WINDOW_H_

#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

#include "host/linux/engine_project.h"
#include "velmora/codec/codec.h"
#include "velmora/engine.h"
#include "velmora/method_channel.h"

namespace vl::host {

class EngineWindow {
public:
    static constexpr const char* kBadgeChannel = "velmora/app_badge";
    using PluginRegistration = std::function<void(VlEngineRef engine)>;

    explicit EngineWindow(EngineProject project, PluginRegistration registerPlugins = {});
    ~EngineWindow();
    EngineWindow(const EngineWindow&) = delete;
    EngineWindow& operator=(const EngineWindow&) = delete;

    // Starts the engine and creates the window, hidden until the engine's first frame. Qt scales the
    // logical pixels by the screen's DPI itself, so origin and size are given unscaled.
    bool createTopLevel(const QString& title, QPoint origin, QSize size);
    void destroyTopLevel();
    void setQuitOnClose(bool quitOnClose);
    void show();
    // Runs after show(), once per first frame (start-up reporting).
    void setShownObserver(std::function<void()> observer) { shownObserver_ = std::move(observer); }

    QWidget* window() const { return window_; }
    VlViewControllerRef controller() const { return controller_; }
    VlEngineRef engine() const;
    int32_t badgeCount() const { return badgeCount_; }

    // The count as the badge channel reads it: an int32 "count" in a map, 0 in every other case.
    static int32_t badgeCountFrom(const codec::EncodableValue& arguments);
    void handleBadgeCall(const codec::MethodCall& call, std::unique_ptr<engine::MethodResult> result);
    // Draws the count over the window icon and publishes it on the launcher entry.
    void refreshTaskbarBadge();

private:
    bool onWindowCreated();
    void onWindowDestroyed();
    static void onFirstFrame(void* self);

    EngineProject project_;
    PluginRegistration registerPlugins_;
    QPointer<QWidget> window_;
    VlViewControllerRef controller_ = nullptr;
    std::unique_ptr<engine::MethodChannel> badgeChannel_;
    int32_t badgeCount_ = 0;
    bool quitOnClose_ = false;
    std::function<void()> shownObserver_;
};

} // namespace vl::host

#endif // VELMORA_HOST_LINUX_ENGINE_WINDOW_H_
