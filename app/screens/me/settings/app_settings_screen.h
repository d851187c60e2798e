#pragma once

#include "kit/async/subscription.h"

#include <QWidget>

#include <array>
#include <functional>

class QRadioButton;

namespace vl {

namespace kit {
class ProviderContainer;
} // namespace kit

// "App Settings" at "/me/settings/app": theme and language, applied to the whole window at once, and a
// note on notification preferences. Object names: "appSettingsScreen", "themeOption-light",
// "themeOption-dark", "themeOption-system", "localeOption-ko", "localeOption-en", "localeOption-ja",
// "localeOption-zh", "notificationPrefsNotice".
class AppSettingsScreen : public QWidget {
    Q_OBJECT
public:
    // Embedded, it is the desktop settings' Display pane: no back button.
    enum class Shown { ownPage, embedded };

    AppSettingsScreen(kit::ProviderContainer& container, std::function<void()> back, Shown shown = Shown::ownPage,
                      QWidget* parent = nullptr);
    ~AppSettingsScreen() override;

private:
    void present();

    kit::ProviderContainer& container_;
    std::array<QRadioButton*, 3> themes_{};
    std::array<QRadioButton*, 4> locales_{};
    bool presenting_ = false; // the state is being shown, not chosen
    kit::Subscription subscription_;
};

} // namespace vl
