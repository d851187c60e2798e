/*
 * Ties a style callback to the theme manager's change signal; the manager is asked for its current
 * theme on every run.
 */
#include "app/theme/bind_style.h"

#include "kit/theme/theme_manager.h"

namespace vl {

kit::ui::Binding* bindStyle(QObject* owner, std::function<void(const kit::theme::ThemeData&)> apply) {
    auto& themes = kit::theme::ThemeManager::instance();
    return kit::ui::bindStyle(owner, &themes, &kit::theme::ThemeManager::themeChanged,
                              [apply = std::move(apply), &themes] { apply(themes.current()); });
}

} // namespace vl
