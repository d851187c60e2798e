/*
 * Follows an appearance choice from its sources to the places that use it. A fake desktop setting
 * and the stored preferences feed the theme controller and AppearanceBinding, which set the mode
 * and brightness of the ThemeManager and the language of the localization scope. Separate tests
 * cover how the desktop portal's value is decoded and how bindStyle repeats a style callback. The
 * ThemeManager is one shared instance, so its mode and themes carry over from test to test, and
 * each test sets what it depends on.
 */
#include "app/l10n/localization_scope.h"
#include "app/state/theme_controller.h"
#include "app/theme/appearance_binding.h"
#include "app/theme/app_theme.h"
#include "app/theme/bind_style.h"
#include "app/theme/system_appearance.h"
#include "kit/theme/theme_manager.h"

#include "tests/app/state/prefs_fixture.h"

#include <QApplication>
#include <QDBusVariant>
#include <QWidget>

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <memory>

using namespace vl;
using kit::theme::ThemeManager;

namespace {

// Stores the new value before emitting, so a handler that calls isDark() already sees it. The
// signal goes out on every set(), even when the value is the same.
class FakeAppearance : public SystemAppearance {
public:
    bool isDark() const override { return dark; }
    void set(bool d) {
        dark = d;
        emit darkChanged(d);
    }
    bool dark = false;
};

} // namespace

TEST(PortalColorScheme, OnlyTheDarkPreferenceIsDark) {
    // The u suffix makes the variant hold an unsigned integer. Of the values 0, 1 and 2 only 1
    // means dark; a text or an empty variant counts as not dark.
    EXPECT_TRUE(portalColorSchemeIsDark(QVariant::fromValue(1u)));
    EXPECT_FALSE(portalColorSchemeIsDark(QVariant::fromValue(2u)));
    EXPECT_FALSE(portalColorSchemeIsDark(QVariant::fromValue(0u)));
    // Older portals wrap the value once more.
    EXPECT_TRUE(portalColorSchemeIsDark(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(1u))))));
    EXPECT_FALSE(portalColorSchemeIsDark(QVariant(QStringLiteral("dark"))));
    EXPECT_FALSE(portalColorSchemeIsDark(QVariant()));
}

// "system" follows the desktop's setting as it changes; an explicit mode ignores it. The controller's
// language reaches the localization scope.
TEST(AppearanceBinding, SystemModeFollowsThePortalAndChoicesApplyAtOnce) {
    PrefsFixture prefs;
    // A stored language keeps the first locale check independent of the machine's own language.
    prefs.seed()->setString(QStringLiteral("locale"), QStringLiteral("en"));
    auto& manager = ThemeManager::instance();
    manager.setTransitionMs(0);
    FakeAppearance system;
    LocalizationScope scope;
    kit::ProviderContainer container;
    // Declared last and so destroyed first, while the container, appearance, scope and manager it
    // was given still exist.
    AppearanceBinding binding(container, system, scope, manager);
    auto& controller = container.notifier(themeControllerProvider);

    EXPECT_EQ(manager.mode(), ThemeMode::System);
    EXPECT_EQ(scope.localeCode(), QStringLiteral("en"));
    EXPECT_FALSE(manager.isDark());

    system.set(true);
    EXPECT_TRUE(manager.isDark());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window).rgba(), 0xFF1E293Bu);

    runTask(controller.setThemeMode(ThemeMode::Light));
    EXPECT_FALSE(manager.isDark());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window).rgba(), 0xFFFFFFFFu);
    // Going to false and back to true makes sure real changes arrive while the mode is Light. It
    // also leaves the desktop dark, which the return to System below relies on.
    system.set(false);
    system.set(true);
    EXPECT_FALSE(manager.isDark());

    runTask(controller.setThemeMode(ThemeMode::System));
    // The dark setting applies right after the switch to System, without waiting for another
    // change signal.
    EXPECT_TRUE(manager.isDark());

    runTask(controller.setLocale(QStringLiteral("zh")));
    EXPECT_EQ(scope.localeCode(), QStringLiteral("zh"));
    // The default locale is process-wide, so it is put back to C for the tests that run later.
    QLocale::setDefault(QLocale::c());
}

// A saved language of the wrong type counts as absent: the system language (Japanese here) applies.
TEST(AppearanceBinding, WrongTypedLanguageCountsAsAbsent) {
    PrefsFixture prefs;
    prefs.seed()->setBool(QStringLiteral("locale"), true);
    auto& manager = ThemeManager::instance();
    // Dark here and "zh" below both differ from the expected results, so System and "ja" can only
    // come from the binding.
    manager.setMode(ThemeMode::Dark);
    FakeAppearance system;
    LocalizationScope scope;
    scope.setLocale(QStringLiteral("zh"));
    kit::ProviderContainer container;
    AppearanceBinding binding(container, system, scope, manager);
    EXPECT_FALSE(container.read(themeControllerProvider).hasError());
    EXPECT_EQ(manager.mode(), ThemeMode::System);
    EXPECT_EQ(scope.localeCode(), QStringLiteral("ja"));
}

// A style binding gets the theme now in effect on each change, and none once its widget is gone.
TEST(BindStyle, ReRunsWithTheCurrentThemeUntilItsWidgetGoes) {
    auto& manager = ThemeManager::instance();
    manager.setTransitionMs(0);
    manager.setThemes(buildAppTheme(), buildDarkTheme());
    manager.setMode(ThemeMode::Light);
    QList<bool> seen;
    auto widget = std::make_unique<QWidget>();
    // The callback runs once at binding and then on each real change: light gives false, dark
    // gives true, the repeated dark adds nothing, and light gives false again.
    bindStyle(widget.get(), [&seen](const kit::theme::ThemeData& theme) { seen << theme.isDark(); });
    manager.setMode(ThemeMode::Dark);
    manager.setMode(ThemeMode::Dark); // no change, no run
    manager.setMode(ThemeMode::Light);
    EXPECT_EQ(seen, (QList<bool>{false, true, false}));

    widget.reset();
    manager.setMode(ThemeMode::Dark);
    // Still three entries: the change to dark after the widget was deleted did not reach the
    // callback.
    EXPECT_EQ(seen.size(), 3);
    manager.setMode(ThemeMode::System);
}
