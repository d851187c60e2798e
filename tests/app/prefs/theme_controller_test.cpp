/*
 * Checks how the theme controller loads the stored mode and language, publishes changes and
 * behaves when the store fails. Each controller test has a preferences file of its own in a
 * temporary folder and hands the controller an opener for it. The load happens in build(), and a
 * setter changes the published state only once its write has succeeded. A second controller on the
 * same opener plays the next start of the application.
 */
#include "app/state/theme_controller.h"

#include "prefs_fixture.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

using namespace vl;

TEST(ThemeMode, OnlyExactLowerCaseNamesSelectAMode) {
    const std::pair<std::optional<QString>, ThemeMode> cases[] = {
        {QStringLiteral("light"), ThemeMode::Light}, {QStringLiteral("dark"), ThemeMode::Dark},
        {QStringLiteral("system"), ThemeMode::System}, {QStringLiteral("Dark"), ThemeMode::System},
        {QStringLiteral(" dark"), ThemeMode::System}, {QStringLiteral(""), ThemeMode::System},
        {std::nullopt, ThemeMode::System},
    };
    for (const auto& [stored, mode] : cases)
        EXPECT_EQ(parseThemeMode(stored), mode) << stored.value_or(QStringLiteral("<none>")).toStdString();
    // Each name that is written must read back as the same mode, or a stored choice would be lost
    // at the next start.
    for (ThemeMode mode : {ThemeMode::System, ThemeMode::Light, ThemeMode::Dark})
        EXPECT_EQ(parseThemeMode(themeModeName(mode)), mode);
}

TEST(ThemeController, EmptyStoreOnAJapaneseSystemGivesSystemModeAndJapanese) {
    PrefsFixture prefs;
    ThemeController controller(prefs.opener());
    // Constructing the controller loads nothing; the state stays loading until build(), which has
    // its result ready when it returns.
    EXPECT_TRUE(controller.state().isLoading());
    controller.build();
    ASSERT_TRUE(controller.state().hasValue());
    EXPECT_EQ(controller.state().value(), (AppPrefsState{ThemeMode::System, QStringLiteral("ja")}));
}

TEST(ThemeController, LoadsStoredChoicesAndNormalisesTheLanguage) {
    PrefsFixture prefs;
    // The capital letter makes this an unknown name, so the mode falls back to System, while en_US
    // is reduced to en.
    prefs.store()->setString(QStringLiteral("theme_mode"), QStringLiteral("Dark"));
    prefs.store()->setString(QStringLiteral("locale"), QStringLiteral("en_US"));
    ThemeController controller(prefs.opener());
    controller.build();
    EXPECT_EQ(controller.state().value(), (AppPrefsState{ThemeMode::System, QStringLiteral("en")}));
}

TEST(ThemeController, NonTextStoredValueMakesTheLoadFail) {
    PrefsFixture prefs;
    // A value of the wrong type is an error for the whole load, unlike an unknown text, which only
    // falls back to System.
    prefs.store()->setBool(QStringLiteral("theme_mode"), true);
    ThemeController controller(prefs.opener());
    controller.build();
    EXPECT_TRUE(controller.state().hasError());
    EXPECT_FALSE(controller.state().hasValue());
}

TEST(ThemeController, SetLocaleStoresAppliesDefaultLocaleAndPublishes) {
    PrefsFixture prefs;
    prefs.store()->setString(QStringLiteral("locale"), QStringLiteral("ko"));
    ThemeController controller(prefs.opener());
    controller.build();
    int published = 0;
    // Connected after build(), so that only the setter's change is counted.
    QObject::connect(&controller, &ThemeController::stateChanged, [&] { ++published; });

    runTask(controller.setLocale(QStringLiteral("en")));
    EXPECT_EQ(controller.state().value().locale, QStringLiteral("en"));
    EXPECT_EQ(published, 1);
    EXPECT_EQ(QLocale().language(), QLocale::English);
    EXPECT_EQ(prefs.store()->getString(QStringLiteral("locale")), QStringLiteral("en"));
    // The default locale belongs to the whole process, so it is put back for the tests that
    // follow.
    QLocale::setDefault(QLocale::c());
}

TEST(ThemeController, SetThemeModeBeforeLoadOnlyStoresTheChoice) {
    PrefsFixture prefs;
    ThemeController early(prefs.opener());
    runTask(early.setThemeMode(ThemeMode::Dark));
    // With no loaded value to change, the setter writes the file and leaves the state loading.
    EXPECT_TRUE(early.state().isLoading());
    EXPECT_FALSE(early.state().hasValue());
    EXPECT_EQ(prefs.store()->getString(QStringLiteral("theme_mode")), QStringLiteral("dark"));

    ThemeController nextStart(prefs.opener());
    nextStart.build();
    EXPECT_EQ(nextStart.state().value().themeMode, ThemeMode::Dark);
}

TEST(ThemeController, FailedWriteEndsTheSetterAndChangesNothing) {
    PrefsFixture prefs;
    ThemeController controller(prefs.opener());
    controller.build();
    const AppPrefsState before = controller.state().value();
    // Set to a known value first, so the last check can tell that the failed setLocale did not
    // touch it.
    QLocale::setDefault(QLocale::c());
    // The folder can only take the file's name while no file is there, so this test stores nothing
    // beforehand.
    prefs.breakWrites();
    EXPECT_THROW(runTask(controller.setThemeMode(ThemeMode::Light)), kit::prefs::PrefsError);
    EXPECT_THROW(runTask(controller.setLocale(QStringLiteral("zh"))), kit::prefs::PrefsError);
    EXPECT_EQ(controller.state().value(), before);
    EXPECT_EQ(QLocale().language(), QLocale::C);
}
