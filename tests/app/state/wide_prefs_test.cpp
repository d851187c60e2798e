/*
 * Exercises three stored preferences (automatic login, link preview and download folder) through
 * their provider and controller, on top of a preference file. The setters run to completion
 * through runTask, after which the provider's state, the separate autoLoginPref() read and the
 * stored keys are compared. A second ProviderContainer plays the next start of the app: it shares
 * nothing with the first but the store, so it has to load again. The remaining tests damage one
 * value, the whole file or the writes, and check what state is left.
 */
#include "app/state/wide_prefs_controller.h"

#include "prefs_fixture.h"

#include <QFile>

#include <boost/json/array.hpp>
#include <boost/json/serialize.hpp>

#include <gtest/gtest.h>

using namespace vl;

namespace {

// Needs no container, so it checks the stored setting independently of the controller's state.
// waitFor blocks until the coroutine has finished.
bool autoLoginPref() { return QCoro::waitFor(readAutoLoginPref()); }

class WidePrefsTest : public ::testing::Test {
protected:
    kit::AsyncValue<WidePrefs> state() { return container.read(widePrefsProvider); }
    WidePrefsController& controller() { return container.notifier(widePrefsProvider); }

    // Members are built in this order and destroyed in reverse, so the preference file is set up
    // before the container and outlives it.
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
    // Looks for the key itself, since an empty text left under it would still count as contained.
    EXPECT_FALSE(prefs.disk()->contains(QStringLiteral("wide_download_dir")));
    kit::ProviderContainer nextStart;
    EXPECT_EQ(*nextStart.read(widePrefsProvider).valueOrNull(), (WidePrefs{false, false, std::nullopt}));
}

// One value of the wrong type must not fail the load (downloads wait on it): it reads as its default, and the
// other values as stored.
TEST(WidePrefsWrongTypes, AWrongTypedValueReadsAsItsDefault) {
    const QString dir = QStringLiteral("/data");
    struct Case {
        const char* key;
        boost::json::value wrong;
        // The good values stored first are false, false and "/data", each the opposite of its
        // default, so a fallback shows up. With the text "false" under wide_auto_login, only that
        // field turns to its default: true, false, "/data".
        WidePrefs expected;
    };
    const Case cases[] = {
        {"wide_auto_login", boost::json::value("false"), WidePrefs{true, false, dir}},
        {"wide_auto_login", boost::json::value(0), WidePrefs{true, false, dir}},
        {"wide_link_preview", boost::json::value(nullptr), WidePrefs{false, true, dir}},
        {"wide_link_preview", boost::json::array{false}, WidePrefs{false, true, dir}},
        {"wide_download_dir", boost::json::value(true), WidePrefs{false, false, std::nullopt}},
        {"wide_download_dir", boost::json::object{{"path", "/x"}}, WidePrefs{false, false, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + boost::json::serialize(c.wrong));
        PrefsFixture prefs;
        auto store = prefs.seed();
        store->setBool(QStringLiteral("wide_auto_login"), false);
        store->setBool(QStringLiteral("wide_link_preview"), false);
        store->setString(QStringLiteral("wide_download_dir"), dir);
        // Must come after the well-typed writes, because it replaces one of them under the same
        // key.
        store->setRaw(QString::fromUtf8(c.key), c.wrong);
        kit::ProviderContainer container;
        const auto state = container.read(widePrefsProvider);
        // Stops here when the load failed, as the next line dereferences the value.
        ASSERT_TRUE(state.valueOrNull());
        EXPECT_EQ(*state.valueOrNull(), c.expected);
        EXPECT_EQ(autoLoginPref(), c.expected.autoLogin);
        // A later change keeps the values read.
        runTask(container.notifier(widePrefsProvider).setLinkPreview(true));
        WidePrefs changed = c.expected;
        changed.linkPreview = true;
        EXPECT_EQ(*container.read(widePrefsProvider).valueOrNull(), changed);
    }
}

TEST_F(WidePrefsTest, UnopenableStoreReadsAsOnAndFailedWritesKeepTheValue) {
    {
        // The inner scope closes the file, so the broken text is on disk before a store opens it.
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
    // Writes break only after the controller has loaded, so the load succeeds and the setter alone
    // fails. The error reaches the caller and linkPreview stays true.
    other.breakWrites();
    EXPECT_THROW(runTask(ok.setLinkPreview(false)), kit::prefs::PrefsError);
    EXPECT_EQ(*fresh.read(widePrefsProvider).valueOrNull(), WidePrefs::defaults());
}
