// The messenger connection and the channel list against the local dev services: real sign-in, real
// Socket.IO, other members played through the services' test hooks.
#include "tests/support/dev_services_signin.h"
#include "app/api/api_client.h"
#include "app/api/platform_auth.h"
#include "app/chat/chat_channels.h"
#include "app/chat/chat_connection.h"
#include "app/chat/chat_files.h"
#include "app/screens/dm/widgets/chat_file_download.h"
#include "app/chat/chat_messages.h"
#include "app/screens/dm/message_list/message_list_view.h"
#include "app/screens/dm/chat_composer.h"
#include "app/screens/dm/chat_room_screen.h"
#include "app/config/app_config.h"
#include "app/config/platform_services.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/bind_text.h"
#include "app/auth/auth_controller.h"
#include "app/state/wide_prefs_controller.h"
#include "app/storage/token_storage.h"
#include "app/shell/velmora_app.h"
#include "kit/prefs/prefs_store.h"
#include "kit/ui/snack_bar_host.h"
#include "tests/app/api/fake_secure_storage.h"
#include "tests/app/api/memory_cookie_storage.h"
#include "tests/support/await.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace vl {
namespace {

// The services start with this as their demo password and startAs signs in with it, so both uses
// must stay the same constant.
constexpr const char* kPassword = "chat-live-pw-1";
// An upper limit rather than a pause: qWaitFor returns as soon as its condition holds, so the full
// 15 seconds pass only when a wait fails.
constexpr int kWaitMs = 15000;

// Each test has its own services, preferences folder, token store and provider container. A test
// calls startAs first, since the other helpers need the services' address and the watched
// providers; TearDown undoes the process-wide settings made there.
class ChatLiveTest : public ::testing::Test {
protected:
    // The order matters. The services start first because their addresses go into the client
    // settings, storage and preferences are redirected before a provider is watched, and sign-in
    // comes last so that the watched providers see it happen. It returns void because the ASSERT
    // macros need that.
    void startAs(const QString& email, int accessTokenTtlSeconds = 120) {
        ASSERT_TRUE(services.start({{"VL_DEV_ACCESS_TOKEN_TTL", QString::number(accessTokenTtlSeconds)},
                                    {"VL_DEV_DEMO_PASSWORD", QString::fromLatin1(kPassword)},
                                    {"VL_DEV_TEST_HOOKS", QStringLiteral("1")}}))
            << "the dev services did not start";
        ASSERT_TRUE(prefsDir.isValid());
        kit::prefs::PrefsStore::setSharedPath(prefsDir.filePath(QStringLiteral("prefs.json")));
        // Handed over as a raw pointer to a fixture member, so TearDown has to clear it before the
        // fixture is destroyed.
        PlatformServices::setSecureStorage(&store);
        test::connectToDevServices(services, urls, std::make_shared<test::MemoryCookieStorage>());
        // The token storage is a singleton that outlives a test, so the test starts signed out
        // whatever ran before it.
        TokenStorage::instance().setAccessToken(std::nullopt);

        // The callbacks are empty because the tests poll the values with container.read. What
        // counts is that the subscriptions are held in fields until TearDown.
        wiring = container.watch(chatConnectionProvider, [](const ChatConnection&) {});
        channels = container.watch(chatChannelsProvider, [](const ChatChannelList&) {});
        badge = container.watch(appBadgeCountProvider, [](const int&) {});
        ASSERT_TRUE(test::signInToDevServices(container, email, QString::fromLatin1(kPassword)));
    }
    // The subscriptions end first, in the reverse of the order they were made, while services and
    // clients are still there. Clients and cookie jar go only after the services have stopped and
    // the event loop has run.
    void TearDown() override {
        badge.reset();
        channels.reset();
        wiring.reset();
        // Requests still on their way end while the clients and the cookie jar they use still exist.
        services.stop();
        // This runs the event loop, so replies cut off by the stop are delivered; a plain sleep
        // would leave them queued.
        QTest::qWait(300);
        resetApiClientsForTesting();
        setCookieJarForTesting(nullptr);
        PlatformServices::setSecureStorage(nullptr);
        TokenStorage::instance().setAccessToken(std::nullopt);
    }

    // What the services' test hooks answer.
    QJsonObject hook(const char* path, const QJsonObject& body) {
        // A manager of its own with no token set on the request: the "act" calls name their member
        // by userId in the body, whoever is signed in.
        QNetworkAccessManager manager;
        QNetworkRequest request(QUrl(services.origin("messenger") + QString::fromLatin1(path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        // A reply is a child of its manager. Declared after it, the pointer deletes the reply
        // first, so it is not deleted twice.
        std::unique_ptr<QNetworkReply> reply(manager.post(request, QJsonDocument(body).toJson()));
        // The event loop runs during this wait, so socket events caused by the hook may already be
        // handled when it returns. Read any value to compare with before calling hook().
        EXPECT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, kWaitMs));
        EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
        // An unreadable answer, or one without "data", becomes an empty object. The callers'
        // toInt() then gives 0 and toString() an empty string.
        return QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("data")).toObject();
    }

    MessengerRealtime& realtime() { return *container.read(messengerRealtimeProvider); }
    ChatRefCountController& holders() { return container.notifier(chatRefCountProvider); }
    int epoch() { return container.read(chatConnectionEpochProvider); }
    // Returned by value, so an element such as list().front() belongs to a temporary; use it
    // within the same expression and do not keep a reference.
    const ChatChannelList list() { return container.read(chatChannelsProvider); }
    bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, kWaitMs); }
    // Empty both while the list is not loaded and when it lacks the channel, so the tests wait for
    // has_value() once before they write find(id)->.
    std::optional<ChannelDto> find(const QString& id) {
        for (const auto& c : list())
            if (c.id == id)
                return c;
        return std::nullopt;
    }

    // Members are destroyed in reverse order: the subscriptions first, then the container, and
    // only then the storage, addresses, folder and services the providers may use.
    test::DevServices services;
    QTemporaryDir prefsDir;
    // Empty until startAs, as the addresses to use are known only once the services run.
    std::optional<ScopedBaseUrlsForTesting> urls;
    test::FakeSecureStorage store;
    kit::ProviderContainer container;
    kit::Subscription wiring;
    kit::Subscription channels;
    kit::Subscription badge;
};

// The epoch counts connections made: 1 after the first, 2 after the transport drop, 3 after the
// namespace drop. Each wait names the exact number, so an extra reconnect would fail the test as
// well.
TEST_F(ChatLiveTest, AHeldConnectionFollowsOtherMembersAndComesBackAfterDrops) {
    startAs(QStringLiteral("owner@velmora.test"));
    // Counts one holder of the connection; the release() near the end is its counterpart.
    holders().acquire();
    ASSERT_TRUE(waitFor([&] { return realtime().isConnected() && epoch() == 1; }));
    ASSERT_TRUE(waitFor([&] { return find(QStringLiteral("c-owner-member")).has_value(); }));
    // The demo data may already hold unread messages, so the checks compare with this number
    // instead of a fixed one.
    const int unread = container.read(chatUnreadCountProvider);

    // The member writes: the channel moves to the top and the totals count one more.
    const QJsonObject sent =
        hook("/v1/test/act",
             {{"userId", 2}, {"action", "message"}, {"channelId", "c-owner-member"}, {"text", "Are you there?"}});
    const QString id = sent.value("message").toObject().value("id").toString();
    ASSERT_TRUE(waitFor([&] { return container.read(chatUnreadCountProvider) == unread + 1; }));
    EXPECT_EQ(list().front().id, QStringLiteral("c-owner-member"));
    EXPECT_EQ(list().front().lastMessage->id, id);
    EXPECT_EQ(container.read(appBadgeCountProvider), unread + 1);

    // Reading it by REST is applied at once; the service's own event agrees.
    auto api = container.read(messengerApiProvider);
    const QString mark = test::await(api->markRead(QStringLiteral("c-owner-member"), id));
    // "1" is the signed-in owner's user id. The mark passed on is the one the service answered
    // with, and the count is checked without a wait because the change is made within this call.
    container.notifier(chatChannelsProvider).applyLocalRead("c-owner-member", "1", mark);
    EXPECT_EQ(find("c-owner-member")->unreadCount, 0);

    // Own messages are acknowledged with the stored message; refusals carry the service's code.
    const MessageDto mine = test::await(realtime().sendText("c-owner-member", "cm-live-1", id, "On my way"));
    EXPECT_EQ(mine.clientMsgId, QStringLiteral("cm-live-1"));
    // The acknowledgement does not show that the list has changed yet, so the new last message has
    // to be waited for.
    ASSERT_TRUE(waitFor([&] { return find("c-owner-member")->lastMessage->id == mine.id; }));
    // The owner's own message must not count as unread: the count stays at the 0 set by the local
    // read above.
    EXPECT_EQ(find("c-owner-member")->unreadCount, 0);
    // The await throws the refusal into the test. ADD_FAILURE is reached only if the send
    // succeeds, and an exception of another type leaves the body and fails the test too.
    try {
        test::await(realtime().sendText("c-sales", "cm-live-2", std::nullopt, "Not mine"));
        ADD_FAILURE() << "sent into a channel of others";
    } catch (const SendAckException& error) {
        EXPECT_EQ(error.code(), QStringLiteral("CHANNEL_NOT_FOUND"));
    }

    // A drop like a restart: the socket comes back by itself, the epoch rises and the list reloads.
    const int refreshes = container.notifier(chatChannelsProvider).refreshCount();
    // A count of 0 would mean that the hook found no live socket, and the waits below could then
    // only time out.
    EXPECT_GE(hook("/v1/test/drop", {{"mode", "transport"}}).value("dropped").toInt(), 1);
    // Being connected is not proof by itself, since the old connection may not have noticed the
    // drop yet; epoch 2 shows that a new one was made.
    ASSERT_TRUE(waitFor([&] { return epoch() == 2 && realtime().isConnected(); }));
    ASSERT_TRUE(waitFor([&] { return container.notifier(chatChannelsProvider).refreshCount() > refreshes; }));

    // Ended by the server on purpose: onto the ladder, and back after its first step.
    hook("/v1/test/drop", {{"mode", "namespace"}});
    ASSERT_TRUE(waitFor([&] { return !realtime().isConnected(); }));
    // True only until the retry fires, so this check has to follow the wait that saw the drop
    // directly.
    EXPECT_TRUE(holders().retryPending());
    ASSERT_TRUE(waitFor([&] { return epoch() == 3 && realtime().isConnected(); }));

    // Released: closed five seconds later.
    holders().release();
    EXPECT_TRUE(realtime().isConnected());
    // Checks that the socket is given up altogether, not merely offline as after the drops. The 15
    // second limit leaves room for the delay of five.
    ASSERT_TRUE(waitFor([&] { return !realtime().hasSocket(); }));
}

TEST_F(ChatLiveTest, AnExpiredTokenIsRefreshedAndTheConnectionRebuilt) {
    startAs(QStringLiteral("owner@velmora.test"), 2);
    const QString first = TokenStorage::instance().accessToken().value_or(QString());
    // Half a second more than the 2 second lifetime given to startAs, so the token is already
    // invalid when the holder asks for the connection.
    QTest::qWait(2500); // the access token runs out
    holders().acquire();
    // Still epoch 1: a try refused for the old token is not counted as a connection.
    ASSERT_TRUE(waitFor([&] { return realtime().isConnected() && epoch() == 1; }));
    // A different token in the storage is the proof that a refresh took place, and attempt 0 below
    // shows that no retry step is left counted.
    EXPECT_NE(TokenStorage::instance().accessToken().value_or(QString()), first);
    EXPECT_EQ(holders().retryAttempt(), 0);
}

TEST_F(ChatLiveTest, AnUnknownTokenIsRefusedForGood) {
    startAs(QStringLiteral("member@velmora.test"));
    // Replaced after a successful sign-in, so the member is known to the app and only the token is
    // wrong.
    TokenStorage::instance().setAccessToken(QStringLiteral("made-up"));
    holders().acquire();
    ASSERT_TRUE(waitFor([&] { return !holders().isActive(); }));
    EXPECT_FALSE(realtime().hasSocket());
    EXPECT_FALSE(holders().retryPending());
    EXPECT_EQ(epoch(), 0);
    // Giving up does not remove the holder: it is still counted until it calls release().
    EXPECT_EQ(container.read(chatRefCountProvider), 1);
}

TEST_F(ChatLiveTest, AChatFileIsSavedIntoTheChosenFolderUnderAFreeName) {
    startAs(QStringLiteral("member@velmora.test"));
    QTemporaryDir downloads;
    ASSERT_TRUE(downloads.isValid());
    // Awaited so that the folder is set before the first download asks for it.
    test::await(container.notifier(widePrefsProvider).setDownloadDir(downloads.path()));
    auto api = container.read(messengerApiProvider);
    const MessagePageDto page = test::await(api->listMessages(QStringLiteral("c-sales"), 50));
    const auto file = std::find_if(page.messages.begin(), page.messages.end(), [](const MessageDto& m) {
        return m.isFile() && m.file && m.file->name == QLatin1String("q3-pipeline.csv");
    });
    // `file` points into `page`, which is const and lives to the end of the test, so it stays
    // valid through the loop below.
    ASSERT_NE(file, page.messages.end());

    QWidget screen;
    screen.resize(400, 300);
    screen.show();
    auto* snackBars = new kit::ui::SnackBarHost(&screen);
    // The same file is fetched twice. The first copy takes the plain name; the second must not
    // overwrite it and gets " (1)" before the extension.
    for (const char* expected : {"q3-pipeline.csv", "q3-pipeline (1).csv"}) {
        SCOPED_TRACE(expected);
        // Without this the second round's wait would be met at once by the bar of the first.
        snackBars->hideCurrent();
        launchChatFileDownload(&screen, container, file->id, QStringLiteral("Cannot open the file."));
        ASSERT_TRUE(waitFor([&] { return snackBars->isShowing(); }));
        // In the member's own language.
        EXPECT_EQ(snackBars->currentText(), currentLocalizations().chatFileSaved(QString::fromLatin1(expected)));
        QFile saved(QDir(downloads.path()).filePath(QString::fromLatin1(expected)));
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        EXPECT_TRUE(saved.readAll().startsWith("stage,deals,value"));
    }
    // Hidden files are listed too, so a partial or temporary file left behind would raise the
    // count above 2.
    EXPECT_EQ(QDir(downloads.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);

    // A file that is not there: the caller's text.
    snackBars->hideCurrent();
    launchChatFileDownload(&screen, container, QStringLiteral("999999"), QStringLiteral("Cannot open the file."));
    ASSERT_TRUE(waitFor([&] { return snackBars->isShowing(); }));
    EXPECT_EQ(snackBars->currentText(), QStringLiteral("Cannot open the file."));
}

// The room as a member uses it: typing and Enter, the other member's answers and typing, a file of exactly
// 25 MiB uploaded and fetched back, one byte more refused before anything is read or sent.
TEST_F(ChatLiveTest, TwoMembersChatInTheRoomAndAFileGoesBothWays) {
    startAs(QStringLiteral("owner@velmora.test"));
    const QString channelId = QStringLiteral("c-owner-member");
    // Unread before the room opens: the divider sits above the member's new message.
    ASSERT_TRUE(waitFor([&] { return find(channelId).has_value(); }));
    const QString unread =
        hook("/v1/test/act",
             {{"userId", 2}, {"action", "message"}, {"channelId", channelId}, {"text", "New numbers are in"}})
            .value("message")
            .toObject()
            .value("id")
            .toString();
    ASSERT_TRUE(waitFor([&] { return find(channelId)->unreadCount > 0; }));

    // The router holder contains a null pointer; this test never navigates.
    ChatRoomScreen room(container, std::make_shared<QPointer<kit::router::Router>>(), channelId);
    room.resize(420, 640);
    room.show();
    room.activateWindow();
    // Messages are marked read only in the active window, so the unread checks below mean nothing
    // unless the window gets there.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&room));
    // Gives a new snapshot on each call. Conditions that look at several fields keep one in `s`,
    // so that all of them belong to the same moment.
    const auto state = [&] { return container.read(chatMessagesProvider(channelId)); };
    ASSERT_TRUE(waitFor([&] { return realtime().isConnected() && !state().isLoading && !state().messages.isEmpty(); }));
    ASSERT_TRUE(waitFor([&] { return room.findChild<QLabel*>(QStringLiteral("chat_title"))->text() != "Chat"; }));
    const auto rows = [&] { return room.findChild<MessageListView*>()->messageModel()->rows(); };
    const auto hasDivider = [&] {
        // Kept in a local because begin and end must come from one container; two rows() calls
        // could return two copies.
        const auto all = rows();
        return std::any_of(all.begin(), all.end(), [](const MessageRow& r) { return r.divider; });
    };
    ASSERT_TRUE(room.readMarkId().has_value());
    ASSERT_TRUE(room.firstUnreadId().has_value());
    // Not an exact match, because the channel may hold older unread messages: the first unread one
    // is the message just sent or one before it.
    EXPECT_LE(compareMessageIds(*room.firstUnreadId(), unread), 0);
    EXPECT_TRUE(hasDivider());
    // Shown in the active window: read at once.
    ASSERT_TRUE(waitFor([&] { return find(channelId)->unreadCount == 0; }));

    // The owner writes with the keyboard.
    auto* field = room.findChild<ComposerField*>(QStringLiteral("chat_field"));
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("Lunch at noon?"));
    QTest::keyClick(field, Qt::Key_Return);
    // An empty pending list is not enough, as it is also empty before anything is sent; text and
    // sender "1", the owner, identify the stored message.
    ASSERT_TRUE(waitFor([&] {
        const auto s = state();
        return s.pending.isEmpty() && s.messages.back().text == QStringLiteral("Lunch at noon?") &&
               s.messages.back().senderId == QStringLiteral("1");
    }));
    // Sending removes the divider for good.
    EXPECT_FALSE(room.readMarkId().has_value());
    EXPECT_FALSE(hasDivider());

    // The member types, then answers; both show in the room.
    hook("/v1/test/act", {{"userId", 2}, {"action", "typing"}, {"channelId", channelId}});
    auto* typing = room.findChild<QLabel*>(QStringLiteral("chat_typing"));
    ASSERT_TRUE(waitFor([&] { return typing->isVisible(); }));
    EXPECT_FALSE(typing->text().isEmpty());
    const QString answer =
        hook("/v1/test/act",
             {{"userId", 2}, {"action", "message"}, {"channelId", channelId}, {"text", "Sure, see you there"}})
            .value("message")
            .toObject()
            .value("id")
            .toString();
    ASSERT_TRUE(waitFor([&] { return room.findChild<MessageListView*>()->messageModel()->rowOfMessage(answer) >= 0; }));

    // Exactly 25 MiB goes up and comes back whole.
    QTemporaryDir files;
    // resize() sets the length without the test building the data in memory. The file is closed
    // when the lambda returns, before the room opens the path.
    const auto sized = [&](const char* name, qint64 size) {
        QFile f(files.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.resize(size);
        return f.fileName();
    };
    // 25 × 1024 × 1024 = 26214400 bytes, the largest size accepted.
    room.sendPickedPath(sized("limit.bin", 26214400));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto s = state();
            return s.pending.isEmpty() && s.messages.back().isFile() && s.messages.back().file &&
                   s.messages.back().file->name == QStringLiteral("limit.bin");
        },
        60000));
    auto api = container.read(messengerApiProvider);
    const ChatFileUrlDto address = test::await(api->fileUrl(state().messages.back().id, true, false));
    QNetworkAccessManager manager;
    // Fetched outside the app's API client with no header set, so the address alone must be enough
    // to get the file.
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(address.url))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 60000));
    EXPECT_EQ(reply->readAll().size(), 26214400);

    // One byte more: the notice, and nothing is sent.
    const qsizetype held = state().messages.size();
    room.sendPickedPath(sized("over.bin", 26214401));
    QWidget* notice = nullptr;
    ASSERT_TRUE(waitFor(
        [&] { return (notice = room.findChild<QWidget*>(QStringLiteral("noticeDialog"))) && notice->isVisible(); }));
    EXPECT_EQ(notice->findChild<QLabel*>(QStringLiteral("dialogMessage"))->text(),
              currentLocalizations().chatFileTooLarge());
    QTest::mouseClick(notice->findChild<QPushButton*>(QStringLiteral("dialogConfirmButton")), Qt::LeftButton);
    // A fixed wait, since there is no condition to poll for a send that must not happen.
    // Afterwards both the pending list and the message count have to be unchanged.
    QTest::qWait(300);
    EXPECT_TRUE(state().pending.isEmpty());
    EXPECT_EQ(state().messages.size(), held);
}

} // namespace
} // namespace vl
