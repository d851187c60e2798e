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
    return QStringLiteral("system");
}

ThemeController::ThemeController(PrefsStoreOpener openStore, QObject* parent)
    : QObject(parent), openStore_(std::move(openStore)) {}

void ThemeController::publish(kit::AsyncValue<AppPrefsState> next) {
    state_ = std::move(next);
    emit stateChanged();
}

void ThemeController::build() {
    publish(state_.toLoading());
    try {
        const auto store = openStore_();
        const ThemeMode mode = parseThemeMode(store->getString(QLatin1String(kThemeModeKey)));
        const QString locale = resolveAppLocale(store->getString(QLatin1String(kLocaleKey)));
        publish(kit::AsyncValue<AppPrefsState>::data({mode, locale}));
    } catch (...) {
        qWarning("[theme] load preferences failure: %s", qPrintable(kit::exceptionText(std::current_exception())));
        publish(kit::AsyncValue<AppPrefsState>::error(std::current_exception()));
    }
}

QCoro::Task<void> ThemeController::setThemeMode(ThemeMode mode) {
    openStore_()->setString(QLatin1String(kThemeModeKey), themeModeName(mode));
    if (const AppPrefsState* current = state_.valueOrNull())
        publish(kit::AsyncValue<AppPrefsState>::data(current->copyWith(mode)));
    co_return;
}

QCoro::Task<void> ThemeController::setLocale(QString code) {
    openStore_()->setString(QLatin1String(kLocaleKey), code);
    setDefaultAppLocale(code);
    if (const AppPrefsState* current = state_.valueOrNull())
        publish(kit::AsyncValue<AppPrefsState>::data(current->copyWith(std::nullopt, code)));
    co_return;
}

} // namespace vl
