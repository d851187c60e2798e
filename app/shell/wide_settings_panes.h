#pragma once

#include "app/shell/wide_settings_screen.h"
#include "app/services/launch_at_startup.h"

namespace vl {

namespace kit::ui {
class ToggleSwitch;
} // namespace kit::ui

// The start-at-login switch: off and disabled until the system has answered, disabled while a change
// runs, and always showing what the system reports afterwards.
class LaunchAtStartupSwitch : public QObject {
    Q_OBJECT
public:
    LaunchAtStartupSwitch(kit::ui::ToggleSwitch* toggle, std::shared_ptr<LaunchAtStartup> service);
    ~LaunchAtStartupSwitch() override;

    std::optional<bool> supported() const { return supported_; }
    bool busy() const { return busy_; }
    // Resolve when the load or the change has ended (tests).
    QCoro::Task<void> load();
    QCoro::Task<void> change(bool on);

private:
    void redraw();

    kit::ui::ToggleSwitch* toggle_;
    std::shared_ptr<LaunchAtStartup> service_;
    std::optional<bool> supported_;
    bool enabled_ = false;
    bool busy_ = false;
    kit::LifeGuard guard_;
};

QWidget* buildGeneralPane(kit::ProviderContainer& container, const WideSettingsActions& actions);
QWidget* buildChatPane(kit::ProviderContainer& container, const WideSettingsActions& actions);
QWidget* buildDisplayPane(kit::ProviderContainer& container);
QWidget* buildNotificationsPane(const WideSettingsActions& actions);
QWidget* buildAboutPane();

} // namespace vl
