#pragma once

#include "kit/async/async_value.h"
#include "kit/prefs/pref.h"
#include "kit/prefs/prefs_store.h"
#include "kit/state/notifier.h"
#include "kit/theme/theme_manager.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace vl {

using ThemeMode = kit::theme::ThemeMode;

// "light" and "dark" exactly; anything else, absent included, is System.
ThemeMode parseThemeMode(const std::optional<QString>& stored);
QString themeModeName(ThemeMode mode);

struct AppPrefsState {
    ThemeMode themeMode = ThemeMode::System;
    QString locale;

    AppPrefsState copyWith(std::optional<ThemeMode> themeMode = std::nullopt,
                           std::optional<QString> locale = std::nullopt) const {
        return {themeMode.value_or(this->themeMode), locale.value_or(this->locale)};
    }
    friend bool operator==(const AppPrefsState&, const AppPrefsState&) = default;
};

using PrefsStoreOpener = std::function<std::shared_ptr<kit::prefs::PrefsStore>()>;

// The theme mode and interface language of the whole application, kept in the preferences store. It lives
// for the process: the choices belong to the computer, not to the signed-in user.
class ThemeController : public kit::AsyncNotifier<AppPrefsState> {
public:
    // Absent reads as none: the mode is then System and the language the system's.
    static inline const kit::prefs::Pref<std::optional<QString>> themeModePref{"theme_mode", std::nullopt};
    static inline const kit::prefs::Pref<std::optional<QString>> localePref{"locale", std::nullopt};

    explicit ThemeController(PrefsStoreOpener openStore = &kit::prefs::PrefsStore::shared)
        : openStore_(std::move(openStore)) {}

    // Loads the stored choices; a store that cannot be opened or a stored value that is not a text fails
    // the load, and the error becomes the state.
    QCoro::Task<AppPrefsState> build() override;
    // Store first; only then change what is shown. A failed write throws and changes nothing.
    QCoro::Task<void> setThemeMode(ThemeMode mode);
    QCoro::Task<void> setLocale(QString code);

private:
    std::optional<AppPrefsState> currentValue() const;

    PrefsStoreOpener openStore_;
};

inline const auto themeControllerProvider =
    kit::makeNotifierProvider<ThemeController>({QStringLiteral("themeControllerProvider")});

} // namespace vl
