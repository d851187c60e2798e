// The messenger screens against the local dev services: a real sign-in and connection, with another
// member writing through the services' test hooks.
#include "tests/support/dev_services_signin.h"
#include "app/api/api_client.h"
#include "app/api/platform_auth.h"
#include "app/chat/chat_channels.h"
#include "app/chat/chat_connection.h"
#include "app/config/app_config.h"
#include "app/config/platform_services.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/dm/channel_drawer_screen.h"
#include "app/screens/dm/chat_list_screen.h"
#include "app/screens/dm/chat_split_layout.h"
#include "app/auth/auth_controller.h"
#include "app/storage/token_storage.h"
#include "kit/prefs/prefs_store.h"
#include "tests/app/api/fake_secure_storage.h"
#include "tests/app/api/memory_cookie_storage.h"
#include "tests/app/shell/screen_fixture.h"
#include "tests/support/await.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QListView>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace vl {
namespace {

// Given to the services at start and used again for the sign-in, so the two always agree.
constexpr const char* kPassword = "dm-live-pw-1";
// An upper limit only: the waits return as soon as their condition holds.
constexpr int kWaitMs = 15000;

// Each test starts its own services through startAs(), called from the test body because the
// member to sign in as differs.
class DmLiveTest : public test::ScreenTest {
protected:
    // Returns void because ASSERT_TRUE cannot be used in a function that returns a value.
    void startAs(const QString& email) {
        ASSERT_TRUE(services.start(
            {{"VL_DEV_DEMO_PASSWORD", QString::fromLatin1(kPassword)}, {"VL_DEV_TEST_HOOKS", QStringLiteral("1")}}))
            << "the dev services did not start";
        ASSERT_TRUE(prefsDir.isValid());
        kit::prefs::PrefsStore::setSharedPath(prefsDir.filePath(QStringLiteral("prefs.json")));
        PlatformServices::setSecureStorage(&store);
        test::connectToDevServices(services, urls, std::make_shared<test::MemoryCookieStorage>());
        // The token storage is a singleton that outlives a test, so it is emptied here and again
        // in TearDown(); a token from an earlier test would otherwise count as a session.
        TokenStorage::instance().setAccessToken(std::nullopt);
        // Both providers are watched before the sign-in, so they are already live when the user
        // changes and react to it as they would in the app.
        wiring = container.watch(chatConnectionProvider, [](const ChatConnection&) {});
        channels = container.watch(chatChannelsProvider, [](const ChatChannelList&) {});
        ASSERT_TRUE(test::signInToDevServices(container, email, QString::fromLatin1(kPassword)));
    }
    // Providers are released before the services stop, and the event loop then runs for 300 ms so
    // that closing connections are dealt with before the clients go. The storage pointer is
    // cleared because store belongs to this fixture.
    void TearDown() override {
        channels.reset();
        wiring.reset();
        services.stop();
        QTest::qWait(300);
        resetApiClientsForTesting();
        setCookieJarForTesting(nullptr);
        PlatformServices::setSecureStorage(nullptr);
        TokenStorage::instance().setAccessToken(std::nullopt);
        test::ScreenTest::TearDown();
    }
    // Posts the body as JSON and blocks, with the event loop running, until the reply is finished.
    // Returns the "data" object of the answer; a failed request or an answer without one gives an
    // empty object, since each parsing step falls back to empty.
    QJsonObject hook(const char* path, const QJsonObject& body) {
        QNetworkAccessManager manager;
        QNetworkRequest request(QUrl(services.origin("messenger") + QString::fromLatin1(path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        // Declared after the manager so that it is destroyed first: the manager is the reply's
        // parent and would otherwise delete it a second time.
        std::unique_ptr<QNetworkReply> reply(manager.post(request, QJsonDocument(body).toJson()));
        EXPECT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, kWaitMs));
        EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
        return QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("data")).toObject();
    }
    bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, kWaitMs); }
    RouterSlot noRouter() const { return std::make_shared<QPointer<kit::router::Router>>(); }

    test::DevServices services;
    QTemporaryDir prefsDir;
    std::optional<ScopedBaseUrlsForTesting> urls;
    test::FakeSecureStorage store;
    kit::ProviderContainer container;
    kit::Subscription wiring;
    kit::Subscription channels;
};

TEST_F(DmLiveTest, UnreadCountsInTheListFollowAnotherMemberWriting) {
    startAs(QStringLiteral("owner@velmora.test"));
    container.notifier(chatRefCountProvider).acquire(); // as the shell does while the tab is shown
    ChatListScreen list(container, noRouter());
    list.resize(420, 700);
    list.show();
    const QString channel = QStringLiteral("c-owner-member");
    ASSERT_TRUE(waitFor([&] { return list.model()->rowOf(channel) >= 0; }));
    // The connection must be up before the other member writes, so that the count can follow from
    // a live event and not just from the first fetch.
    ASSERT_TRUE(waitFor([&] { return container.read(messengerRealtimeProvider)->isConnected(); }));
    // The row is looked up anew on each call because a new message moves the channel up the list.
    // The wait above matters here, as rowOf() is negative while the channel is absent.
    const auto cell = [&] { return list.model()->item(list.model()->rowOf(channel)); };
    // The channel may already hold unread messages, so the checks count from this value: with 3
    // before, they expect 4 and then 5.
    const std::int64_t before = cell().unreadCount;

    hook("/v1/test/act", {{"userId", 2}, {"action", "message"}, {"channelId", channel}, {"text", "Lunch at one?"}});
    ASSERT_TRUE(waitFor([&] { return cell().unreadCount == before + 1; }));
    EXPECT_EQ(list.model()->rowOf(channel), 0); // newest activity first
    EXPECT_EQ(cell().preview, QStringLiteral("Lunch at one?"));
    // A second message shows that the count adds up and is not merely set once.
    hook("/v1/test/act", {{"userId", 2}, {"action", "message"}, {"channelId", channel}, {"text", "Or two."}});
    ASSERT_TRUE(waitFor([&] { return cell().unreadCount == before + 2; }));
    EXPECT_EQ(unreadBadgeText(cell().unreadCount), QString::number(before + 2));
    saveBothThemes(list, QStringLiteral("dm_live_channel_list"));

    ChatSplitLayout wide(container, noRouter(), channel);
    wide.resize(1280, 760);
    wide.show();
    // The panel may not exist yet, so it is tested for null before its rows are counted.
    ASSERT_TRUE(waitFor([&] { return wide.membersPanel() && wide.membersPanel()->rowCount() == 2; }));
    saveBothThemes(wide, QStringLiteral("dm_live_split_wide"));
    // Balances the acquire() at the start of the test.
    container.notifier(chatRefCountProvider).release();
}

TEST_F(DmLiveTest, TheDrawerListsTheFilesOfAChannel) {
    startAs(QStringLiteral("member@velmora.test"));
    ChannelDrawerScreen drawer(container, noRouter(), QStringLiteral("c-sales"));
    drawer.resize(420, 700);
    drawer.show();
    drawer.selectTab(1);
    // Not loading is not enough, as that could also hold before the fetch begins, so the wait asks
    // for items too. A channel without files would therefore run into the time limit.
    ASSERT_TRUE(
        waitFor([&] { return drawer.tab(1) && !drawer.tab(1)->isLoading() && !drawer.tab(1)->items().isEmpty(); }));
    EXPECT_FALSE(drawer.tab(1)->hasError());
    bool found = false;
    // The file is looked for anywhere in the list, so its position and other files do not matter;
    // an item without a file is passed over before its name is read.
    for (const auto& m : drawer.tab(1)->items())
        found = found || (m.file && m.file->name == QLatin1String("q3-pipeline.csv"));
    EXPECT_TRUE(found);
    saveBothThemes(drawer, QStringLiteral("dm_live_drawer_files"));
}

} // namespace
} // namespace vl
