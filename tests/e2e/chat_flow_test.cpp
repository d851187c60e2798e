// A conversation left open in the Chat tab while the member works elsewhere: what another member writes
// meanwhile stays unread (at the service, in the badge) until the member comes back to the room.
#include "tests/e2e/app_flow_fixture.h"
#include "app/chat/chat_channels.h"
#include "app/screens/dm/chat_room_screen.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace vl {
namespace {

using e2e::AppFlowTest;

// Plays both sides of one conversation: the owner works in the real window, while plain HTTP calls
// sign in and write as the other member. Three views of the same fact are compared at each stage:
// the read mark at the messenger service, the unread count in the client's channel list, and the
// app badge. The stages form one sequence, since each relies on the message ids and counts the one
// before it left behind.
const QString kChannel = QStringLiteral("c-owner-member");

class ChatFlowTest : public AppFlowTest {
protected:
    // The services' test hooks let the test play the other member; the child process inherits this.
    void SetUp() override {
        // Must come before the base SetUp, which starts the services: a child process gets its
        // environment when it starts, so a later change would not reach it.
        qputenv("VL_DEV_TEST_HOOKS", "1");
        AppFlowTest::SetUp();
    }
    void TearDown() override {
        AppFlowTest::TearDown();
        // Cleared once the base has stopped the services, so that a later test in this process
        // does not start its own with the hooks on.
        qunsetenv("VL_DEV_TEST_HOOKS");
    }

    QJsonObject call(const QString& method, const QString& url, const QJsonObject& body = {},
                     const QString& token = {}) {
        QNetworkRequest request{QUrl(url)};
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        request.setRawHeader("x-client-platform", "mobile");
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        // Any method but GET goes out as a POST, and a GET leaves the body out.
        QNetworkReply* reply = method == QLatin1String("GET")
                                   ? net_.get(request)
                                   : net_.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
        // The wait keeps the event loop turning, so the client window goes on working during the
        // call. A timeout is recorded without ending the test; an answer that is no JSON object
        // becomes an empty one, and the callers' chained lookups then end in an empty string.
        EXPECT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 10000)) << url.toStdString();
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        return answer;
    }
    // The other member's own sign-in, to read what the service holds and to write as that member.
    QString memberToken() {
        return call(QStringLiteral("POST"), services_.api() + QStringLiteral("/api/auth/signin"),
                    {{"email", "member@velmora.test"},
                     {"password", test::kDevDemoPassword},
                     {"rememberMe", true},
                     {"supportsEvictConfirm", true}})
            .value("auth")
            .toObject()
            .value("accessToken")
            .toString();
    }
    // The owner's read mark in the channel as the service holds it (what the other member sees).
    QString ownersReadMark(const QString& token) {
        const QJsonObject channel =
            call(QStringLiteral("GET"), services_.origin("messenger") + QStringLiteral("/v1/channels/") + kChannel, {},
                 token)
                .value("data")
                .toObject()
                .value("channel")
                .toObject();
        // The owner is user 1 here, as the other member is user 2 in sendAsMember.
        for (const auto& m : channel.value("members").toArray())
            if (m.toObject().value("userId").toString() == QLatin1String("1"))
                return m.toObject().value("lastReadMessageId").toString();
        return {};
    }
    // Gives back the new message's id, which the test later expects as the last message held and
    // as the owner's read mark.
    QString sendAsMember(const QString& text) {
        return call(QStringLiteral("POST"), services_.origin("messenger") + QStringLiteral("/v1/test/act"),
                    {{"userId", 2}, {"action", "message"}, {"channelId", kChannel}, {"text", text}})
            .value("data")
            .toObject()
            .value("message")
            .toObject()
            .value("id")
            .toString();
    }
    int unreadInList() {
        for (const auto& c : container().read(chatChannelsProvider))
            if (c.id == kChannel)
                return c.unreadCount;
        // A channel missing from the list must not pass for one with 0 unread, so waits for a
        // count go on until it is there.
        return -1;
    }
    int badge() { return container().read(appBadgeCountProvider); }
    void pick(const char* rail) {
        auto* button = find<QWidget>(rail);
        ASSERT_TRUE(button) << rail;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    QNetworkAccessManager net_;
};

TEST_F(ChatFlowTest, MessagesArrivingWhileTheRoomIsInAnotherTabStayUnreadUntilItIsShownAgain) {
    signInThroughTheForm(QStringLiteral("owner@velmora.test"), test::kDevDemoPassword);
    QWidget* top = window_->window();
    top->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(top));
    const QString token = memberToken();
    ASSERT_FALSE(token.isEmpty());

    pick("railChat");
    app()->router().go(QStringLiteral("/dm/") + kChannel);
    ChatRoomScreen* room = nullptr;
    // This pointer serves to the end of the test, so the room has to stay the same widget while it
    // is hidden and shown again.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (room = find<ChatRoomScreen>("chat_room")) && room->isVisible() && room->holdsConnection(); },
        20000));
    // Opening the room reads what it shows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return unreadInList() == 0; }, 20000));
    const QString openedAt = ownersReadMark(token);
    ASSERT_FALSE(openedAt.isEmpty());
    // Later badge checks are relative to this, so whatever else the badge counts drops out: from
    // 3, two new messages must give 5.
    const int badgeOpen = badge();

    pick("railHome");
    ASSERT_TRUE(reaches(QStringLiteral("/home")));
    // The route can change before the room is hidden, and a message sent in between could rightly
    // be read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !room->isVisible(); }, 5000));
    ASSERT_TRUE(room->holdsConnection()) << "the room still listens from its tab";

    const QString first = sendAsMember(QStringLiteral("Are you there?"));
    const QString second = sendAsMember(QStringLiteral("Call me back"));
    ASSERT_FALSE(second.isEmpty());
    // Without this, an unmoved read mark might only mean that nothing had arrived yet.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto& held = container().read(chatMessagesProvider(kChannel)).messages;
            return !held.isEmpty() && held.back().id == second;
        },
        10000))
        << "the live messages reach the room";
    EXPECT_TRUE(QTest::qWaitFor([&] { return unreadInList() == 2 && badge() == badgeOpen + 2; }, 10000))
        << "unread " << unreadInList() << ", badge " << badge() << " (was " << badgeOpen << ")";
    // That no read mark is sent cannot be waited for, so a short pause gives a wrong one time to
    // reach the service.
    QTest::qWait(300);
    EXPECT_EQ(ownersReadMark(token), openedAt) << "nothing the member has not seen is read";
    EXPECT_EQ(unreadInList(), 2);

    // Back to the Chat tab: the room shows them, and they are read.
    pick("railChat");
    ASSERT_TRUE(QTest::qWaitFor([&] { return room->isVisible(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ownersReadMark(token) == second; }, 10000))
        << ownersReadMark(token).toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return unreadInList() == 0 && badge() == badgeOpen; }, 10000));
    // The mark holds a single id, the newest message read, so second stands for both messages.
    Q_UNUSED(first);

    // The channel's settings pushed above the room cover it the same way, until the member comes back.
    auto* info = room->findChild<QAbstractButton*>(QStringLiteral("chat_info"));
    ASSERT_TRUE(info);
    QTest::mouseClick(info, Qt::LeftButton);
    QWidget* settings = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (settings = find("dmSettings")) && settings->isVisible() && !room->isVisible(); }, 10000));
    const QString third = sendAsMember(QStringLiteral("One more thing"));
    // 1 and not 3: the two earlier messages were read on the way back to the tab.
    ASSERT_TRUE(QTest::qWaitFor([&] { return unreadInList() == 1; }, 10000));
    QTest::qWait(300);
    EXPECT_EQ(ownersReadMark(token), second);
    // The room comes back through the router this time, with no tab change, and must catch up all
    // the same.
    app()->router().pop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return room->isVisible(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ownersReadMark(token) == third; }, 10000));
}

} // namespace
} // namespace vl
