#pragma once

#include <QObject>
#include <QPointer>

namespace vl::kit::theme {
class ThemeManager;
}

namespace vl {

class LocalizationScope;
class SystemAppearance;
class ThemeController;

// Hands the controller's theme mode and language to the whole application as they change: the themes and
// mode to the theme manager (with the system's dark setting for "system"), the language to the
// localization scope. While the controller has no value the mode is "system" and the language "ko".
class AppearanceBinding : public QObject {
    Q_OBJECT
public:
    AppearanceBinding(ThemeController& controller, SystemAppearance& system, LocalizationScope& scope,
                      kit::theme::ThemeManager& themes, QObject* parent = nullptr);

private:
    void apply();

    QPointer<ThemeController> controller_;
    QPointer<LocalizationScope> scope_;
    kit::theme::ThemeManager& themes_;
};

} // namespace vl
