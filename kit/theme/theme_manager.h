#pragma once

#include "kit/theme/theme_data.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QWidget;

namespace vl::kit::theme {

enum class ThemeMode { System, Light, Dark };

// Applies one of two themes to the whole application: palette, default font and the generated style
// sheet. The active one follows the mode; "System" follows setSystemDark(). Screens listen to
// themeChanged() for colours they paint themselves.
class ThemeManager : public QObject {
    Q_OBJECT
public:
    static ThemeManager& instance();

    using ThemeBuilder = std::function<ThemeData()>;

    // Both themes at once, as the root hands them over; applies the active one.
    void setThemes(ThemeData light, ThemeData dark);
    // The same, built when first needed: generating a theme's colours costs start time, and most runs
    // never show the other brightness.
    void setThemeBuilders(ThemeBuilder light, ThemeBuilder dark);
    void setMode(ThemeMode mode);
    void setSystemDark(bool dark);
    // Cross-fade of visible windows on a change after the first; 0 switches at once.
    void setTransitionMs(int ms) { transitionMs_ = ms; }

    ThemeMode mode() const { return mode_; }
    bool systemDark() const { return systemDark_; }
    bool isDark() const;
    const ThemeData& current() const { return theme(isDark()); }

signals:
    void themeChanged(const vl::kit::theme::ThemeData& theme);

private:
    ThemeManager() = default;
    void applyIfChanged(bool force);
    void fadeWindows();
    const ThemeData& theme(bool dark) const;

    // Built on first use from the builders; the manager is never const itself.
    mutable std::optional<ThemeData> light_;
    mutable std::optional<ThemeData> dark_;
    ThemeBuilder lightBuilder_;
    ThemeBuilder darkBuilder_;
    ThemeMode mode_ = ThemeMode::System;
    bool systemDark_ = false;
    bool haveThemes_ = false;
    bool applied_ = false;
    bool appliedDark_ = false;
    int transitionMs_ = 200;
};

// The theme in force now, for code that paints.
inline const ThemeData& currentTheme() { return ThemeManager::instance().current(); }

} // namespace vl::kit::theme
