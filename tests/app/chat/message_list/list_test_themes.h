#pragma once
// The app's light and dark themes, switched without a transition, for tests that lay out or paint the list.

#include "app/theme/app_theme.h"
#include "kit/theme/theme_manager.h"

namespace vl::test {

inline void useAppThemes() {
    auto& themes = kit::theme::ThemeManager::instance();
    themes.setTransitionMs(0);
    themes.setThemes(buildAppTheme(), buildDarkTheme());
}

} // namespace vl::test
