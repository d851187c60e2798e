#include "app/state/theme_controller.h"

#include "prefs_fixture.h"

#include <QLocale>

#include <gtest/gtest.h>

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
    for (ThemeMode mode : {ThemeMode::System, ThemeMode::Light, ThemeMode::Dark})
        EXPECT_EQ(parseThemeMode(themeModeName(mode)), mode);
}

class ThemeControllerTest : public ::testing::Test {
protected:
    ~ThemeControllerTest() override { QLocale::setDefault(QLocale::c()); }
    kit::AsyncValue<AppPrefsState> state() { return container.read(themeControllerProvider); }
    ThemeController& controller() { return container.notifier(themeControllerProvider); }

    PrefsFixture prefs;
    kit::ProviderContainer container;
};

TEST_F(ThemeControllerTest, EmptyStoreOnAJapaneseSystemGivesSystemModeAndJapanese) {
    ASSERT_TRUE(state().hasValue());
    EXPECT_EQ(*state().valueOrNull(), (AppPrefsState{ThemeMode::System, QStringLiteral("ja")}));
}

TEST_F(ThemeControllerTest, LoadsStoredChoicesAndNormalisesTheLanguage) {
    auto store = prefs.seed();
    store->setString(QStringLiteral("theme_mode"), QStringLiteral("Dark"));
    store->setString(QStringLiteral("locale"), QStringLiteral("en_US"));
    EXPECT_EQ(*state().valueOrNull(), (AppPrefsState{ThemeMode::System, QStringLiteral("en")}));
}

TEST_F(ThemeControllerTest, SetLocaleStoresAppliesDefaultLocaleAndPublishes) {
    prefs.seed()->setString(QStringLiteral("locale"), QStringLiteral("ko"));
    QStringList seen;
    auto sub = container.watch(themeControllerProvider, [&](const kit::AsyncValue<AppPrefsState>& v) {
        if (v.valueOrNull())
            seen << v.valueOrNull()->locale;
    });
    runTask(controller().setLocale(QStringLiteral("en")));
    EXPECT_EQ(state().valueOrNull()->locale, QStringLiteral("en"));
    EXPECT_EQ(seen.last(), QStringLiteral("en"));
    EXPECT_EQ(QLocale().language(), QLocale::English);
    EXPECT_EQ(prefs.disk()->getString(QStringLiteral("locale")), QStringLiteral("en"));
}

// Without a value (here the load failed on a stored bool) only the stored choice changes; the next start
// uses it.
TEST_F(ThemeControllerTest, NonTextValueFailsTheLoadAndSettersOnlyStore) {
    prefs.seed()->setBool(QStringLiteral("theme_mode"), true);
    EXPECT_TRUE(state().hasError());
    runTask(controller().setThemeMode(ThemeMode::Dark));
    EXPECT_TRUE(state().hasError());
    EXPECT_EQ(prefs.disk()->getString(QStringLiteral("theme_mode")), QStringLiteral("dark"));

    kit::ProviderContainer nextStart;
    EXPECT_EQ(nextStart.read(themeControllerProvider).valueOrNull()->themeMode, ThemeMode::Dark);
}

TEST_F(ThemeControllerTest, FailedWriteEndsTheSetterAndChangesNothing) {
    const AppPrefsState before = *state().valueOrNull();
    QLocale::setDefault(QLocale::c());
    prefs.breakWrites();
    EXPECT_THROW(runTask(controller().setThemeMode(ThemeMode::Light)), kit::prefs::PrefsError);
    EXPECT_THROW(runTask(controller().setLocale(QStringLiteral("zh"))), kit::prefs::PrefsError);
    EXPECT_EQ(*state().valueOrNull(), before);
    EXPECT_EQ(QLocale().language(), QLocale::C);
}
