/*
 * Holds a light and a dark theme and puts the one that the mode selects on the whole application.
 * The setters store their values and hand over to applyIfChanged(), which compares the wanted
 * brightness with the one last applied and does nothing when they agree, unless new themes force
 * it. Until themes or builders have been given, a mode or system brightness is just remembered.
 */
#include "kit/theme/theme_manager.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QWidget>

#include <utility>

namespace vl::kit::theme {

ThemeManager& ThemeManager::instance() {
    static ThemeManager* manager = new ThemeManager(); // lives as long as the process
    return *manager;
}

bool ThemeManager::isDark() const {
    switch (mode_) {
    case ThemeMode::Light:
        return false;
    case ThemeMode::Dark:
        return true;
    case ThemeMode::System:
        break;
    }
    return systemDark_;
}

void ThemeManager::setThemes(ThemeData light, ThemeData dark) {
    light_ = std::move(light);
    dark_ = std::move(dark);
    // Old builders go, so that theme() has one source for its slots. The apply is forced because
    // new themes can differ while the brightness stays the same.
    lightBuilder_ = nullptr;
    darkBuilder_ = nullptr;
    haveThemes_ = true;
    applyIfChanged(true);
}

void ThemeManager::setThemeBuilders(ThemeBuilder light, ThemeBuilder dark) {
    light_.reset();
    dark_.reset();
    lightBuilder_ = std::move(light);
    darkBuilder_ = std::move(dark);
    haveThemes_ = true;
    applyIfChanged(true);
}

// Fills the slot on the first request for that brightness and returns the stored theme afterwards.
// The reference points into the slot, so the next setThemes() or setThemeBuilders() ends its use.
const ThemeData& ThemeManager::theme(bool dark) const {
    std::optional<ThemeData>& slot = dark ? dark_ : light_;
    if (!slot) {
        const ThemeBuilder& build = dark ? darkBuilder_ : lightBuilder_;
        slot = build ? build() : ThemeData();
    }
    return *slot;
}

void ThemeManager::setMode(ThemeMode mode) {
    mode_ = mode;
    applyIfChanged(false);
}

void ThemeManager::setSystemDark(bool dark) {
    systemDark_ = dark;
    applyIfChanged(false);
}

void ThemeManager::applyIfChanged(bool force) {
    if (!haveThemes_)
        return;
    const bool dark = isDark();
    if (applied_ && !force && dark == appliedDark_)
        return;
    // Must run before the palette and style sheet change, since the snapshots have to show the old
    // look.
    if (applied_ && dark != appliedDark_)
        fadeWindows();
    applied_ = true;
    appliedDark_ = dark;
    const ThemeData& theme = current();
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        app->setPalette(theme.palette());
        app->setFont(theme.font(TextRole::BodyMedium, QApplication::font()));
        app->setStyleSheet(theme.styleSheet());
    }
    emit themeChanged(theme);
}

// Lays a snapshot of each visible window over it and fades the snapshot out, linearly.
void ThemeManager::fadeWindows() {
    if (transitionMs_ <= 0 || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || window->width() <= 0 || window->height() <= 0)
            continue;
        auto* cover = new QLabel(window);
        cover->setAttribute(Qt::WA_TransparentForMouseEvents);
        cover->setPixmap(window->grab());
        cover->setGeometry(window->rect());
        // Effect and animation are children of the cover, so deleting it at the end of the fade
        // removes all three.
        auto* effect = new QGraphicsOpacityEffect(cover);
        cover->setGraphicsEffect(effect);
        cover->show();
        cover->raise();
        auto* fade = new QPropertyAnimation(effect, "opacity", cover);
        fade->setDuration(transitionMs_);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        fade->setEasingCurve(QEasingCurve::Linear);
        QObject::connect(fade, &QPropertyAnimation::finished, cover, &QObject::deleteLater);
        fade->start();
    }
}

} // namespace vl::kit::theme
