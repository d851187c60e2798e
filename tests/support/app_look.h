#pragma once
// The application's look for screen tests: the icon font, both app themes without the fade between
// them, and shots of a widget in light and dark.

#include "app/theme/app_theme.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/icon_font.h"
#include "tests/support/screen_shot.h"

#include <QApplication>

namespace vl::test {

inline void loadAppLook() {
    kit::ui::IconFont::instance().load(QStringLiteral(VL_ICON_ASSET_DIR));
    auto& themes = kit::theme::ThemeManager::instance();
    themes.setTransitionMs(0); // a shot is of the new theme, not of the fade from the old one
    themes.setThemes(buildAppTheme(), buildDarkTheme());
}

inline void setDarkLook(bool dark) {
    kit::theme::ThemeManager::instance().setMode(dark ? kit::theme::ThemeMode::Dark : kit::theme::ThemeMode::Light);
    QApplication::processEvents();
}

// Saves <name>_light and <name>_dark, ending light; `prepare` runs after each switch, for widgets that
// re-read colours or need to settle.
template <class Prepare>
void saveBothLooks(QWidget& widget, const QString& name, Prepare prepare) {
    for (const bool dark : {false, true}) {
        setDarkLook(dark);
        prepare();
        saveShot(widget, name + (dark ? QStringLiteral("_dark") : QStringLiteral("_light")));
    }
    setDarkLook(false);
    prepare();
}
inline void saveBothLooks(QWidget& widget, const QString& name) {
    saveBothLooks(widget, name, [] {});
}

} // namespace vl::test
