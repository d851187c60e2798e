/*
 * Checks how stored theme and language choices become the controller's state and how the setters
 * write them back. Each fixture test has its own preferences file and container, and seeds the
 * file before the provider is first read. The setter tests then compare three places that must
 * agree: the published state, the default QLocale and the file on disk.
 */
#include "app/state/theme_controller.h"

#include "prefs_fixture.h"

#include <QLocale>

#include <functional>

#include <gtest/gtest.h>

using namespace vl;

TEST(ThemeMode, OnlyExactLowerCaseNamesSelectAMode) {
    const std::pair<std::optional<QString>, ThemeMode> cases[] = {
        {QStringLiteral("light"), ThemeMode::Light},
        {QStringLiteral("dark"), ThemeMode::Dark},
        {QStringLiteral("system"), ThemeMode::System},
        {QStringLiteral("Dark"), ThemeMode::System},
        {QStringLiteral(" dark"), ThemeMode::System},
        {QStringLiteral(""), ThemeMode::System},
        {std::nullopt, ThemeMode::System},
    };
    for (const auto& [stored, mode] : cases)
        EXPECT_EQ(parseThemeMode(stored), mode) << stored.value_or(QStringLiteral("<none>")).toStdString();
    // Each mode's name must parse back to the same mode, or a saved choice would turn into another
    // one at the next load.
    for (ThemeMode mode : {ThemeMode::System, ThemeMode::Light, ThemeMode::Dark})
        EXPECT_EQ(parseThemeMode(themeModeName(mode)), mode);
}

class ThemeControllerTest : public ::testing::Test {
protected:
    // setLocale changes the process-wide default locale, so it is put back to C after each test,
    // even one that stopped at a failed ASSERT.
    ~ThemeControllerTest() override { QLocale::setDefault(QLocale::c()); }
    kit::AsyncValue<AppPrefsState> state() { return container.read(themeControllerProvider); }
    ThemeController& controller() { return container.notifier(themeControllerProvider); }

    // Declared before container, so the container is destroyed first, while the path is still set
    // and the folder still exists.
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
    // "Dark" is not an exact mode name and falls back to System, while "en_US" is reduced to its
    // language, "en".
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
    // Reads through a separate handle, so it passes only if the write reached the file and not
    // just the shared store's memory.
    EXPECT_EQ(prefs.disk()->getString(QStringLiteral("locale")), QStringLiteral("en"));
}

// A value of another type counts as absent: it neither fails the load nor changes the other choice.
TEST_F(ThemeControllerTest, WrongTypedValuesCountAsAbsent) {
    struct Case {
        const char* what;
        std::function<void(kit::prefs::PrefsStore&)> seed;
        AppPrefsState expected;
    };
    // Each case pairs one wrong-typed value with one good value: 5 gives System while "en" is
    // kept, and true gives "ja" while Dark is kept.
    const Case cases[] = {
        {"number theme mode",
         [](auto& s) {
             s.setInt(QStringLiteral("theme_mode"), 5);
             s.setString(QStringLiteral("locale"), QStringLiteral("en"));
         },
         {ThemeMode::System, QStringLiteral("en")}},
        {"bool locale",
         [](auto& s) {
             s.setString(QStringLiteral("theme_mode"), QStringLiteral("dark"));
             s.setBool(QStringLiteral("locale"), true);
         },
         {ThemeMode::Dark, QStringLiteral("ja")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.seed(*prefs.seed());
        // A new container per case, because the fixture's own would keep the state it built for
        // the first case.
        kit::ProviderContainer start;
        const auto value = start.read(themeControllerProvider);
        ASSERT_TRUE(value.hasValue());
        EXPECT_EQ(*value.valueOrNull(), c.expected);
    }
}

TEST_F(ThemeControllerTest, FailedWriteEndsTheSetterAndChangesNothing) {
    // Reading the state here loads the controller before a folder takes the file's place, so only
    // the writes fail.
    const AppPrefsState before = *state().valueOrNull();
    // Whatever default the load applied is replaced by C, so finding C at the end shows that the
    // failed setLocale did not apply "zh".
    QLocale::setDefault(QLocale::c());
    prefs.breakWrites();
    EXPECT_THROW(runTask(controller().setThemeMode(ThemeMode::Light)), kit::prefs::PrefsError);
    EXPECT_THROW(runTask(controller().setLocale(QStringLiteral("zh"))), kit::prefs::PrefsError);
    EXPECT_EQ(*state().valueOrNull(), before);
    EXPECT_EQ(QLocale().language(), QLocale::C);
}
