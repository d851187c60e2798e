/*
 * Checks the automatic sign-in, link preview and download folder preferences: their defaults,
 * their storage and what is read when the store is damaged. The controller loads in build() and
 * its setters write through the same opener, while readAutoLoginPref reads its one value without a
 * controller. A failed load leaves the controller in error, yet both valueOrDefaults() and
 * readAutoLoginPref still give an answer.
 */
#include "app/state/wide_prefs_controller.h"

#include "prefs_fixture.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

using namespace vl;

TEST(WidePrefs, EmptyStoreGivesDefaults) {
    PrefsFixture prefs;
    WidePrefsController controller(prefs.opener());
    // Before build() there is no loaded value, so the defaults are returned.
    EXPECT_EQ(controller.valueOrDefaults(), WidePrefs::defaults());
    controller.build();
    const WidePrefs value = controller.state().value();
    EXPECT_TRUE(value.autoLogin);
    EXPECT_TRUE(value.linkPreview);
    EXPECT_EQ(value.downloadDir, std::nullopt);
    EXPECT_TRUE(QCoro::waitFor(readAutoLoginPref(prefs.opener())));
}

TEST(WidePrefs, SettersStoreAndSurviveTheNextLoad) {
    PrefsFixture prefs;
    WidePrefsController controller(prefs.opener());
    controller.build();
    runTask(controller.setAutoLogin(false));
    runTask(controller.setLinkPreview(false));
    runTask(controller.setDownloadDir(QStringLiteral("/home/me/Chat files")));
    // Two quick changes of different fields both survive.
    EXPECT_EQ(controller.state().value(), (WidePrefs{false, false, QStringLiteral("/home/me/Chat files")}));
    EXPECT_FALSE(QCoro::waitFor(readAutoLoginPref(prefs.opener())));

    // None removes the key, so the next load also reads none rather than an empty text.
    runTask(controller.setDownloadDir(std::nullopt));
    // An absent key is how "no folder chosen" is stored.
    EXPECT_FALSE(prefs.store()->contains(QStringLiteral("wide_download_dir")));
    WidePrefsController nextStart(prefs.opener());
    nextStart.build();
    EXPECT_EQ(nextStart.state().value(), (WidePrefs{false, false, std::nullopt}));
}

TEST(WidePrefs, WrongTypedAutoLoginFailsTheLoadButReadsAsOn) {
    PrefsFixture prefs;
    // The text "false" is not a boolean, so it fails the load and does not switch automatic
    // sign-in off.
    prefs.store()->setString(QStringLiteral("wide_auto_login"), QStringLiteral("false"));
    prefs.store()->setBool(QStringLiteral("wide_link_preview"), false);
    WidePrefsController controller(prefs.opener());
    controller.build();
    EXPECT_TRUE(controller.state().hasError());
    EXPECT_EQ(controller.valueOrDefaults(), WidePrefs::defaults());
    EXPECT_TRUE(QCoro::waitFor(readAutoLoginPref(prefs.opener())));

    // A setter that finishes while there is no value builds on the defaults for the other fields.
    runTask(controller.setDownloadDir(QStringLiteral("/data")));
    // The stored link preview of false is valid, but the failed load dropped it along with the
    // rest, so the state shows the default true.
    EXPECT_EQ(controller.state().value(), (WidePrefs{true, true, QStringLiteral("/data")}));
}

TEST(WidePrefs, UnopenableStoreReadsAsOnAndFailedWritesKeepTheValue) {
    PrefsFixture prefs;
    QFile corrupt(prefs.path());
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    // Not valid JSON, so opening the store already fails, before any key is read.
    corrupt.write("{broken");
    corrupt.close();
    EXPECT_TRUE(QCoro::waitFor(readAutoLoginPref(prefs.opener())));
    WidePrefsController failing(prefs.opener());
    failing.build();
    EXPECT_TRUE(failing.state().hasError());

    // A second folder is needed, because breakWrites() can only take the place of a file that does
    // not exist yet.
    PrefsFixture other;
    WidePrefsController controller(other.opener());
    controller.build();
    other.breakWrites();
    EXPECT_THROW(runTask(controller.setLinkPreview(false)), kit::prefs::PrefsError);
    EXPECT_EQ(controller.state().value(), WidePrefs::defaults());
}
