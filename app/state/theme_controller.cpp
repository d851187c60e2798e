/*
 * Moves the theme mode and language between the preferences store and one published state value.
 * build() reads both keys; each setter writes its own key and then republishes the current value
 * with that one field replaced. The store is obtained through openStore_ on every call, so an
 * error in opening it surfaces in the call that needed it.
 */
#include "app/state/theme_controller.h"

#include "app/config/locale.h"

namespace vl {

ThemeMode parseThemeMode(const std::optional<QString>& stored) {
    if (stored == QLatin1String("light"))
        return ThemeMode::Light;
    if (stored == QLatin1String("dark"))
        return ThemeMode::Dark;
    return ThemeMode::System;
}

QString themeModeName(ThemeMode mode) {
    switch (mode) {
    case ThemeMode::Light:
        return QStringLiteral("light");
    case ThemeMode::Dark:
        return QStringLiteral("dark");
    case ThemeMode::System:
        break;
    }
    // Reached for System through the break, and for a value outside the enumerators, so every
    // input yields a name that parseThemeMode accepts.
    return QStringLiteral("system");
}

std::optional<AppPrefsState> ThemeController::currentValue() const {
    if (const AppPrefsState* value = hasState() ? state().valueOrNull() : nullptr)
        return *value;
    return std::nullopt;
}

QCoro::Task<AppPrefsState> ThemeController::build() {
    const auto store = openStore_();
    const ThemeMode mode = parseThemeMode(themeModePref.read(*store));
    const QString locale = resolveAppLocale(localePref.read(*store));
    co_return AppPrefsState{mode, locale};
}

QCoro::Task<void> ThemeController::setThemeMode(ThemeMode mode) {
    themeModePref.write(*openStore_(), themeModeName(mode));
    // With no value loaded there is no language to carry over, so only the store changes and a
    // later build() picks the mode up from there.
    if (const auto current = currentValue())
        setData(current->copyWith(mode));
    co_return;
}

QCoro::Task<void> ThemeController::setLocale(QString code) {
    localePref.write(*openStore_(), code);
    setDefaultAppLocale(code);
    // The nullopt keeps the mode: from Dark and "ko", a code of "en" publishes Dark and "en".
    if (const auto current = currentValue())
        setData(current->copyWith(std::nullopt, code));
    co_return;
}

} // namespace vl
