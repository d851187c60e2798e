/*
 * Builds the JSON answers of a small messenger world and a test fixture that brings the app's
 * providers into a signed-in, loaded state against them. SetUp() replaces the process-wide
 * services first, then registers the routes, and only then starts the providers, because these
 * begin to use the clients and the clock once they are watched. After it returns, the channel list
 * and the user directory are loaded and stay subscribed. TearDown() undoes this in the opposite
 * direction, letting go of the providers before the globals they use.
 */
#pragma once
// The messenger screens against a loopback messenger and API service: member "1" signed in, a small
// company directory and three channels; the live connection only delivers what a test sends.

#include "app/api/api_client.h"
#include "app/api/platform_auth.h"
#include "app/chat/chat_channels.h"
#include "app/chat/chat_connection.h"
#include "app/config/app_config.h"
#include "app/config/platform_services.h"
#include "app/auth/auth_controller.h"
#include "app/util/route_context.h"
#include "kit/async/clock.h"
#include "kit/prefs/prefs_store.h"
#include "kit/ui/snack_bar_host.h"
#include "tests/app/api/fake_secure_storage.h"
#include "tests/app/api/memory_cookie_storage.h"
#include "tests/app/chat/chat_test_support.h"
#include "tests/app/shell/screen_fixture.h"
#include "tests/support/await.h"
#include "tests/support/http/test_http_server.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

namespace vl::test {

// Holds the awkward cases on purpose-shaped rows: ids 2 and 5 share a name and differ by email, id
// 3 starts in lower case, id 4 is marked deleted, and ids 3 to 6 have no roleName.
inline QByteArray dmUsersJson() {
    return R"({"data":{"users":[)"
           R"({"id":1,"name":"Mina Park","email":"mina@velmora.test","roleName":"Lead"},)"
           R"({"id":2,"name":"Bora Kim","email":"bora@velmora.test","roleName":"Designer"},)"
           R"({"id":3,"name":"alex Lee","email":"alex@velmora.test"},)"
           R"({"id":4,"name":"Gone Person","email":"gone@velmora.test","isDeleted":true},)"
           R"({"id":5,"name":"Bora Kim","email":"bora2@velmora.test"},)"
           R"({"id":6,"name":"Chris Oh","email":"chris@velmora.test"}]}})";
}

// The members argument is a comma-joined run of objects without brackets. Strings are pasted in
// unescaped, so a quote or backslash in a name would break the JSON.
inline QByteArray dmChannelJson(const char* id, const char* type, const char* myRole, const QByteArray& members,
                                const QByteArray& last, int unread, bool frozen = false, const char* name = nullptr) {
    QByteArray json = QByteArray(R"({"id":")") + id + R"(","type":")" + type + R"(","myRole":")" + myRole +
                      R"(","isFrozen":)" + (frozen ? "true" : "false") + R"(,"members":[)" + members + "]";
    // A missing name or last message leaves its key out altogether instead of sending null, which
    // is how the channel "self" gets no lastMessage.
    if (name)
        json += QByteArray(R"(,"name":")") + name + "\"";
    if (!last.isEmpty())
        json += R"(,"lastMessage":)" + last;
    json += R"(,"unreadCount":)" + QByteArray::number(unread) + R"(,"createdAt":"2026-03-01T08:00:00Z"})";
    return json;
}

// Each member has read up to message "0", whatever the channel holds; the unread count is passed
// to dmChannelJson() separately and is not worked out from this.
inline QByteArray dmMember(const char* userId, const char* role = "member") {
    return QByteArray(R"({"userId":")") + userId + R"(","role":")" + role + R"(","lastReadMessageId":"0"})";
}

inline QByteArray dmMessage(const char* id, const char* channelId, const char* sender, const char* text,
                            const char* at = "2026-03-01T09:00:00Z") {
    return QByteArray(R"({"id":")") + id + R"(","channelId":")" + channelId + R"(","senderId":")" + sender +
           R"(","type":"text","text":")" + text + R"(","createdAt":")" + at + R"(","reactions":[]})";
}

class DmScreenTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        ASSERT_TRUE(prefsDir.isValid());
        ASSERT_TRUE(server.listen());
        kit::prefs::PrefsStore::setSharedPath(prefsDir.filePath(QStringLiteral("prefs.json")));
        // All four addresses lead to the one server, so the routes of the different services share
        // a single path space: /api/user stands beside /v1/channels.
        urls.emplace(BaseUrls{server.baseUrl(), server.baseUrl(), server.baseUrl(), server.baseUrl()});
        // Clients left from an earlier test are dropped before the fakes go in, and
        // initApiClients() runs after them so that the new clients start with the fake storage and
        // cookie jar in place.
        resetApiClientsForTesting();
        PlatformServices::setSecureStorage(&store);
        setCookieJarForTesting(std::make_unique<PersistentCookieJar>(std::make_shared<MemoryCookieStorage>()));
        initApiClients();
        server.route("GET", "/api/user", Answer::json(200, dmUsersJson()));
        answerChannels();
        // The factory captures this fixture and hands out the same FakeRealtime on each call, so a
        // test can send through fake. TearDown() must clear it before the fixture is gone.
        messengerRealtimeFactoryForTesting() = [this] { return fake; };
        AuthState in;
        in.isAuthenticated = true;
        in.user = UserInfoDto{};
        in.user->id = 1;
        channels = container.watch(chatChannelsProvider, [](const ChatChannelList&) {});
        directory = container.watch(userDirectoryProvider, [](const kit::AsyncValue<UserDirectory>&) {});
        // The clock is virtual, so the minimum restore time passes only by advancing it here.
        // Loading has to end before setData(), or the restore could still replace the signed-in
        // state.
        clock.advance(AuthController::kMinimumRestoreMs);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !container.read(authControllerProvider).isLoading(); }, 5000));
        container.notifier(authControllerProvider).setData(in);
        ASSERT_EQ(container.read(currentChatUserIdProvider), QStringLiteral("1"));
        // The list may have been asked for before anyone was signed in, so it is fetched again now
        // that the current user is "1".
        test::await(container.notifier(chatChannelsProvider).refreshNow());
        ASSERT_TRUE(waitFor([&] { return container.read(userDirectoryProvider).hasValue(); }));
    }
    // The subscriptions go first, and the event loop then runs for 50 ms so that work already
    // queued can finish while the server and the fakes still exist. The storage pointer is cleared
    // because store dies with the fixture.
    void TearDown() override {
        channels.reset();
        directory.reset();
        QTest::qWait(50);
        messengerRealtimeFactoryForTesting() = nullptr;
        resetApiClientsForTesting();
        setCookieJarForTesting(nullptr);
        PlatformServices::setSecureStorage(nullptr);
        ScreenTest::TearDown();
    }

    // g1: a group I operate with Bora and alex; d2: Bora and me; self: only me, nothing written yet.
    void answerChannels() {
        const QByteArray g1 = dmChannelJson("g1", "group", "operator",
                                            dmMember("1", "operator") + "," + dmMember("2") + "," + dmMember("3"),
                                            dmMessage("30", "g1", "2", "Draft is ready"), 3, false, "Launch");
        // The last message is half an hour older than the one in g1, which uses the default 09:00,
        // so the two channels have a definite order by activity.
        const QByteArray d2 = dmChannelJson("d2", "direct", "member", dmMember("1") + "," + dmMember("2"),
                                            dmMessage("20", "d2", "2", "See you", "2026-03-01T08:30:00Z"), 120);
        const QByteArray self = dmChannelJson("self", "direct", "member", dmMember("1"), {}, 0);
        server.route("GET", "/v1/channels",
                     Answer::json(200, R"({"data":{"channels":[)" + g1 + "," + d2 + "," + self + "]}}"));
        // Only g1 and d2 can also be fetched singly; self appears in the list alone.
        server.route("GET", "/v1/channels/g1", Answer::json(200, R"({"data":{"channel":)" + g1 + "}}"));
        server.route("GET", "/v1/channels/d2", Answer::json(200, R"({"data":{"channel":)" + d2 + "}}"));
    }

    bool waitFor(const std::function<bool()>& done, int ms = 5000) { return QTest::qWaitFor(done, ms); }
    // Counts by prefix, so "/v1/channels" also counts requests to "/v1/channels/g1".
    int requestsTo(const QByteArray& method, const QByteArray& pathPrefix) const {
        int n = 0;
        for (const auto& r : server.requests())
            if (r.method == method && r.path.startsWith(pathPrefix))
                ++n;
        return n;
    }
    // The texts of snack bars and dialogs shown in the window.
    static bool shows(QWidget* window, const QString& text) {
        // Both searches need the exact text. A label must be visible as well, while a snack bar
        // host is matched by its current text alone.
        for (auto* host : window->findChildren<kit::ui::SnackBarHost*>())
            if (host->currentText() == text)
                return true;
        for (auto* label : window->findChildren<QLabel*>())
            if (label->isVisible() && label->text() == text)
                return true;
        return false;
    }
    // The slot itself is valid but the pointer in it is null, so a screen can hold it and find no
    // router there.
    RouterSlot noRouter() const { return std::make_shared<QPointer<kit::router::Router>>(); }

    QTemporaryDir prefsDir;
    TestHttpServer server;
    // Optional because the addresses are known only once the server listens.
    std::optional<ScopedBaseUrlsForTesting> urls;
    FakeSecureStorage store;
    kit::VirtualClock clock;
    // Members are destroyed in reverse order, so this must stay below clock, which it refers to,
    // and container below both, so that the providers go while the clock is still there.
    kit::ScopedDefaultClock scopedClock{clock};
    std::shared_ptr<FakeRealtime> fake = std::make_shared<FakeRealtime>();
    kit::ProviderContainer container;
    kit::Subscription channels;
    kit::Subscription directory;
};

} // namespace vl::test
