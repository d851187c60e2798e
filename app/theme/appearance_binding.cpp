#include "app/theme/appearance_binding.h"

#include "app/l10n/localization_scope.h"
#include "app/state/theme_controller.h"
#include "app/theme/app_theme.h"
#include "app/theme/system_appearance.h"

namespace vl {

AppearanceBinding::AppearanceBinding(ThemeController& controller, SystemAppearance& system, LocalizationScope& scope,
                                     kit::theme::ThemeManager& themes, QObject* parent)
    : QObject(parent), controller_(&controller), scope_(&scope), themes_(themes) {
    themes_.setSystemDark(system.isDark());
    themes_.setThemes(buildAppTheme(), buildDarkTheme());
    connect(&system, &SystemAppearance::darkChanged, this, [this](bool dark) { themes_.setSystemDark(dark); });
    connect(&controller, &ThemeController::stateChanged, this, &AppearanceBinding::apply);
    apply();
}

void AppearanceBinding::apply() {
    if (!controller_)
        return;
    const AppPrefsState* prefs = controller_->state().valueOrNull();
    themes_.setMode(prefs ? prefs->themeMode : ThemeMode::System);
    if (scope_)
        scope_->setLocale(prefs ? prefs->locale : QStringLiteral("ko"));
}

} // namespace vl
