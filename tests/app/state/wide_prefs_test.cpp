#include "app/state/wide_prefs_controller.h"

#include "prefs_fixture.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace vl;

namespace {

bool autoLoginPref() { return QCoro::waitFor(readAutoLoginPref()); }

class WidePrefsTest : public ::testing::Test {
protected:
    kit::AsyncValue<WidePrefs> state() { return container.read(widePrefsProvider); }
    WidePrefsController& controller() { return container.notifier(widePrefsProvider); }

    PrefsFixture prefs;
    kit::ProviderContainer container;
};

} // namespace

TEST_F(WidePrefsTest, EmptyStoreGivesDefaults) {
    const WidePrefs value = *state().valueOrNull();
    EXPECT_TRUE(value.autoLogin);
    EXPECT_TRUE(value.linkPreview);
    EXPECT_EQ(value.downloadDir, std::nullopt);
    EXPECT_TRUE(autoLoginPref());
}

TEST_F(WidePrefsTest, SettersStoreAndSurviveTheNextLoad) {
    runTask(controller().setAutoLogin(false));
    runTask(controller().setLinkPreview(false));
    runTask(controller().setDownloadDir(QStringLiteral("/home/me/Chat files")));
    // Quick changes of different fields all survive.
    EXPECT_EQ(*state().valueOrNull(), (WidePrefs{false, false, QStringLiteral("/home/me/Chat files")}));
    EXPECT_FALSE(autoLoginPref());

    // None removes the key, so the next load also reads none rather than an empty text.
    runTask(controller().setDownloadDir(std::nullopt));
    EXPECT_FALSE(prefs.disk()->contains(QStringLiteral("wide_download_dir")));
    kit::ProviderContainer nextStart;
    EXPECT_EQ(*nextStart.read(widePrefsProvider).valueOrNull(), (WidePrefs{false, false, std::nullopt}));
}

TEST_F(WidePrefsTest, WrongTypedAutoLoginFailsTheLoadButReadsAsOn) {
    auto store = prefs.seed();
    store->setString(QStringLiteral("wide_auto_login"), QStringLiteral("false"));
    store->setBool(QStringLiteral("wide_link_preview"), false);
    EXPECT_TRUE(state().hasError());
    EXPECT_EQ(widePrefsOrDefaults(state()), WidePrefs::defaults());
    EXPECT_TRUE(autoLoginPref());

    // A setter that finishes while there is no value builds on the defaults for the other fields.
    runTask(controller().setDownloadDir(QStringLiteral("/data")));
    EXPECT_EQ(*state().valueOrNull(), (WidePrefs{true, true, QStringLiteral("/data")}));
}

TEST_F(WidePrefsTest, UnopenableStoreReadsAsOnAndFailedWritesKeepTheValue) {
    {
        QFile corrupt(prefs.path());
        ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
        corrupt.write("{broken");
    }
    kit::prefs::PrefsStore::setSharedPath(prefs.path()); // forget any store opened before the file broke
    EXPECT_TRUE(autoLoginPref());
    // The unreadable file is set aside: the load succeeds with the defaults.
    ASSERT_TRUE(state().valueOrNull());
    EXPECT_EQ(*state().valueOrNull(), WidePrefs::defaults());

    PrefsFixture other;
    kit::ProviderContainer fresh;
    auto& ok = fresh.notifier(widePrefsProvider);
    ASSERT_TRUE(fresh.read(widePrefsProvider).valueOrNull());
    other.breakWrites();
    EXPECT_THROW(runTask(ok.setLinkPreview(false)), kit::prefs::PrefsError);
    EXPECT_EQ(*fresh.read(widePrefsProvider).valueOrNull(), WidePrefs::defaults());
}
