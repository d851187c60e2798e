#pragma once

#include "kit/async/life_guard.h"
#include "kit/async/subscription.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QPushButton;

namespace vl {

namespace kit {
class ProviderContainer;
} // namespace kit

enum class SettingsCategory { General, Chat, Display, Notifications, Security, Version };

// What the settings screen does outside itself; the defaults act on the application.
struct WideSettingsActions {
    std::function<QCoro::Task<void>()> signOut;                                 // this client's sign-out
    std::function<std::optional<QString>(QWidget*, const QString&)> pickFolder; // none: cancelled
    std::function<void(const QString&)> push;                                   // opens a location on top
};

// The settings screen of the wide layout: categories on the left, the selected category's pane on the
// right. Object names: "settingsCategory-<name>" for the category buttons, "settingsPaneHolder".
class WideSettingsScreen : public QWidget {
    Q_OBJECT
public:
    WideSettingsScreen(kit::ProviderContainer& container, WideSettingsActions actions, QWidget* parent = nullptr);
    ~WideSettingsScreen() override;

    SettingsCategory selected() const { return selected_; }
    void select(SettingsCategory category);
    QWidget* pane() const { return pane_; }

private:
    QWidget* buildPane(SettingsCategory category);

    kit::ProviderContainer& container_;
    WideSettingsActions actions_;
    SettingsCategory selected_ = SettingsCategory::General;
    std::vector<QPushButton*> categories_;
    QWidget* holder_;
    QWidget* pane_ = nullptr;
};

// The actions over the application's own session controller, folder picker and router.
WideSettingsActions appSettingsActions(kit::ProviderContainer& container, std::function<void(const QString&)> push);

} // namespace vl
