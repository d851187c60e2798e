/*
 * Feeds the theme manager and the localization scope from two sources: the system's dark setting
 * and the stored theme and language. The constructor sets up the manager, applies the fallback and
 * then subscribes, after which each new controller state passes through apply().
 */
#include "app/theme/appearance_binding.h"

#include "app/l10n/localization_scope.h"
#include "app/state/theme_controller.h"
#include "app/theme/app_theme.h"
#include "app/theme/system_appearance.h"
#include "kit/state/provider_container.h"

namespace vl {

AppearanceBinding::AppearanceBinding(kit::ProviderContainer& container, SystemAppearance& system,
                                     LocalizationScope& scope, kit::theme::ThemeManager& themes, QObject* parent)
    : QObject(parent), scope_(&scope), themes_(themes) {
    // The system's setting and the builders are in place before apply() first selects System,
    // which depends on them.
    themes_.setSystemDark(system.isDark());
    themes_.setThemeBuilders(&buildAppTheme, &buildDarkTheme);
    // Having this object as the context ends the connection with it, so the captured pointer is
    // not used after destruction.
    connect(&system, &SystemAppearance::darkChanged, this, [this](bool dark) { themes_.setSystemDark(dark); });
    apply(nullptr);
    subscription_ = container.listen(
        themeControllerProvider,
        [this](const kit::AsyncValue<AppPrefsState>*, const kit::AsyncValue<AppPrefsState>& next) {
            apply(next.valueOrNull());
        },
        true);
}

void AppearanceBinding::apply(const AppPrefsState* prefs) {
    // Without a value, as before the first load, the mode is System and the language "ko". A null
    // scope_ skips only the language.
    themes_.setMode(prefs ? prefs->themeMode : ThemeMode::System);
    if (scope_)
        scope_->setLocale(prefs ? prefs->locale : QStringLiteral("ko"));
}

} // namespace vl
