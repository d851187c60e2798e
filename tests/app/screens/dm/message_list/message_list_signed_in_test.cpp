// The conversation of a signed-in member: own bubbles, unread counts, the divider, the notice banner,
// reactions the service refuses and announcements posted to a loopback messenger service.
#include "app/api/api_client.h"
#include "app/api/platform_auth.h"
#include "app/chat/chat_channels.h"
#include "app/chat/chat_media_format.h"
#include "app/screens/dm/message_list/channel_notice.h"
#include "app/screens/dm/message_list/message_list_pane.h"
#include "app/config/app_config.h"
#include "app/config/platform_services.h"
#include "app/l10n/bind_text.h"
#include "app/l10n/localization_scope.h"
#include "app/auth/auth_controller.h"
#include "app/theme/app_theme.h"
#include "kit/prefs/prefs_store.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/snack_bar_host.h"
#include "tests/app/api/fake_secure_storage.h"
#include "tests/app/api/memory_cookie_storage.h"
#include "tests/app/chat/chat_messages_fakes.h"
#include "tests/app/screens/dm/message_list/list_test_support.h"
#include "tests/app/screens/dm/message_list/fake_first_frames.h"
#include "tests/support/http/test_http_server.h"
#include "tests/support/image_bytes.h"
#include "tests/support/png_text_chunk.h"
#include "tests/support/screen_shot.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "app/images/auth_image.h"
#include "kit/theme/theme_manager.h"

namespace vl {
namespace {

using test::msg;
using test::page;

// Runs the message pane as signed-in member 1. Message pages and reactions come from a fake chat
// API, while the channel list, announcements and files go over HTTP to a loopback server whose
// routes the tests set. The fixture signs in and puts channel "c" in place before a pane exists; a
// test then queues pages, calls open() and waits on provider state, snack bar text, request counts
// or painted pixels. The announcement tests lose the answer to a post and check when it may be
// posted again, and the picture tests follow a file from its signed address to the paint.
ChannelMemberDto member(const char* userId, const char* lastRead) {
    ChannelMemberDto m;
    m.userId = QString::fromLatin1(userId);
    m.lastReadMessageId = QString::fromLatin1(lastRead);
    return m;
}

// SetUp depends on its order: the server has to listen before the addresses are known, the
// addresses come before the clients, and the sign-in comes before the channel is set by hand.
class SignedInListTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::loadAppLook();
        ASSERT_TRUE(prefsDir.isValid());
        ASSERT_TRUE(server.listen());
        kit::prefs::PrefsStore::setSharedPath(prefsDir.filePath(QStringLiteral("prefs.json")));
        l10n.setLocale(QStringLiteral("en"));
        urls.emplace(BaseUrls{server.baseUrl(), server.baseUrl(), server.baseUrl(), server.baseUrl()});
        // Earlier clients are dropped before storage and cookie jar are exchanged.
        // initApiClients() comes last, so the new ones start with the addresses, storage and jar
        // of this test.
        resetApiClientsForTesting();
        PlatformServices::setSecureStorage(&store);
        setCookieJarForTesting(std::make_unique<PersistentCookieJar>(std::make_shared<test::MemoryCookieStorage>()));
        initApiClients();
        // The channel list is made to fail on purpose. Its load then ends in an error that can be
        // waited for, and no answer can arrive later and replace the channel set at the end of
        // SetUp.
        server.route("GET", "/v1/channels", test::Answer::json(500, R"({"error":"INTERNAL"})"));
        messengerRealtimeFactoryForTesting() = [this] { return realtime; };
        chatMessagesApiFactoryForTesting() = [this] { return api; };
        AuthState in;
        in.isAuthenticated = true;
        in.user = UserInfoDto{};
        in.user->id = 1;
        // The callback does nothing. What counts is the subscription, which keeps the channel list
        // in use until TearDown.
        watch = container.watch(chatChannelsProvider, [](const ChatChannelList&) {});
        {
            // Restoring a session takes a minimum time. The virtual clock is moved past it so the
            // wait costs nothing, and the scope ends with this block, so what follows runs on the
            // usual clock again.
            kit::VirtualClock clock;
            kit::ScopedDefaultClock scoped(clock);
            clock.advance(AuthController::kMinimumRestoreMs);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !container.read(authControllerProvider).isLoading(); }, 5000));
        }
        // Set only after the restore has ended, so that its outcome cannot overwrite the signed-in
        // state.
        container.notifier(authControllerProvider).setData(in);
        ASSERT_EQ(container.read(currentChatUserIdProvider), QStringLiteral("1"));
        // The failing load must be over before the channel is set, or its error could still
        // replace it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return container.read(chatChannelsErrorProvider).has_value(); }, 5000));
        ChannelDto c;
        c.id = QStringLiteral("c");
        c.unreadCount = 1;
        // The second value is the read mark. Member 1 has read up to message 2 and member 2
        // nothing yet; the divider and the unread count in the first test follow from these two
        // marks.
        c.members = {member("1", "2"), member("2", "0")};
        c.notice = QStringLiteral("Team lunch at noon on Friday");
        c.myRole = QStringLiteral("operator");
        container.notifier(chatChannelsProvider).setState({c});
    }
    void TearDown() override {
        // The window and the subscription go first, while the fakes, clients and storage behind
        // them are still in place.
        window.reset();
        watch.reset();
        messengerRealtimeFactoryForTesting() = nullptr;
        chatMessagesApiFactoryForTesting() = nullptr;
        resetApiClientsForTesting();
        setCookieJarForTesting(nullptr);
        // The platform services were given a pointer to a member of this fixture, so it is taken
        // back before the fixture is destroyed.
        PlatformServices::setSecureStorage(nullptr);
    }
    // A test may call this again to close the room and enter it anew: assigning the new window
    // destroys the old one with its pane, while the container and its providers live on.
    // `beforeShown` gets the new pane before it is shown, for settings the first paint already
    // needs.
    void open(const std::function<void(MessageListPane*)>& beforeShown = {}) {
        window = std::make_unique<QWidget>();
        window->resize(420, 640);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        pane = new MessageListPane(container, QStringLiteral("c"), window.get());
        if (beforeShown)
            beforeShown(pane);
        layout->addWidget(pane);
        host = new kit::ui::SnackBarHost(window.get());
        window->show();
    }
    ChatMessagesState state() { return container.read(chatMessagesProvider(QStringLiteral("c"))); }
    // A static function with plain parameters, so the coroutine's own frame holds both pointers
    // and depends on neither `this` nor a lambda. The flag behind `done` must live until the
    // dialog has its outcome.
    static QCoro::Task<> announceInto(MessageListPane* pane, bool* done) {
        co_await pane->showAdminMessageDialog();
        *done = true;
    }
    // Submits "Office closed Friday" through the title bar's dialog, as the member does; `done` turns true at the
    // press's outcome.
    QCoro::Task<> submitAnnouncement(bool* done) {
        // Runs as far as the open dialog. This function is itself no coroutine: it fills in the
        // dialog and hands the running task to the caller, who keeps it while waiting for the
        // flag.
        auto task = announceInto(pane, done);
        QApplication::processEvents();
        auto* field = window->findChild<QPlainTextEdit*>(QStringLiteral("notice_field"));
        // ASSERT cannot be used here, as its bare return does not compile in a function that
        // returns a value. Hence the EXPECT followed by a check before the field is used.
        EXPECT_TRUE(field);
        if (field) {
            field->setPlainText(QStringLiteral("Office closed Friday"));
            QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("notice_submit")), Qt::LeftButton);
        }
        return task;
    }
    // Posts the announcement and waits for the outcome.
    void announce() {
        bool done = false;
        auto task = submitAnnouncement(&done);
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
    }
    // Chat file `id` (no thumbnail) at a signed address that `answer` serves.
    void serveImageFile(int id, test::Answer answer) {
        // A picture takes two requests. This one returns JSON with an address on the same server,
        // "/signed/5.png" for file 5, and the route below serves the bytes there. The expiry lies
        // far ahead so the address does not run out during a test.
        server.route("GET", "/v1/files/" + QByteArray::number(id),
                     test::Answer::json(200, QStringLiteral(R"({"data":{"url":"%1/signed/%2.png?sig=x",)"
                                                            R"("expiresAt":"2099-01-01T00:00:00Z"}})")
                                                 .arg(server.baseUrl())
                                                 .arg(id)
                                                 .toUtf8()));
        server.route("GET", "/signed/" + QByteArray::number(id) + ".png", std::move(answer));
    }
    static MessageDto imageMessage(int id) {
        MessageDto image = msg(id, QStringLiteral("1"));
        image.type = QStringLiteral("file");
        // The false says that no thumbnail exists, so the list goes for the file itself. That is
        // why tests using this message ask for Source::ChatFile and not ChatThumb.
        image.file = ChatFileInfoDto{QStringLiteral("photo.png"), QStringLiteral("image/png"), 2048, false};
        return image;
    }
    // The image bubble of message `id` in the list's viewport.
    QRect bubbleOf(int id) {
        MessageListView* list = pane->list();
        const int at = list->messageModel()->rowOfMessage(QString::number(id));
        // Moves the bubble from its place within the row to its place in the viewport, so it can
        // be used on the pictures from shotOfList().
        return list->layoutOf(at).bubble.translated(list->rowRect(at).topLeft());
    }
    QImage shotOfList() {
        // repaint() paints at once, and a paint is what makes the list ask for pictures it lacks.
        // Calling this inside a wait therefore also keeps the loads going.
        pane->list()->viewport()->repaint();
        return pane->list()->viewport()->grab().toImage();
    }
    // Comes out null for a message the list does not show, which the tests use to check that one
    // is absent. The row belongs to the model, so look it up again after the state has changed.
    const MessageRow* row(const QString& id) {
        auto* model = pane->list()->messageModel();
        return model->rowAt(model->rowOfMessage(id));
    }

    QTemporaryDir prefsDir;
    test::TestHttpServer server;
    // Optional because the addresses are known only once the server listens, which happens in
    // SetUp.
    std::optional<ScopedBaseUrlsForTesting> urls;
    test::FakeSecureStorage store;
    LocalizationScope l10n;
    std::shared_ptr<test::FakeApi> api = std::make_shared<test::FakeApi>(kit::defaultClock());
    std::shared_ptr<test::SocketRealtime> realtime = std::make_shared<test::SocketRealtime>();
    kit::ProviderContainer container;
    kit::Subscription watch;
    std::unique_ptr<QWidget> window;
    MessageListPane* pane = nullptr;
    kit::ui::SnackBarHost* host = nullptr;
};

TEST_F(SignedInListTest, OwnBubblesUnreadCountsTheDividerAndARefusedReaction) {
    MessagePageDto first;
    first.messages = {msg(1, QStringLiteral("1")), msg(2), msg(3)};
    api->pages.push_back(first);
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state().messages.size() == 3; }, 5000));
    QApplication::processEvents();

    auto* banner = pane->noticeBanner();
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->findChild<QLabel*>(QStringLiteral("notice_text"))->text(),
              QStringLiteral("Team lunch at noon on Friday"));
    ASSERT_TRUE(row(QStringLiteral("1")));
    EXPECT_TRUE(row(QStringLiteral("1"))->mine);
    EXPECT_EQ(row(QStringLiteral("1"))->unread, 1); // member 2 has read nothing
    EXPECT_FALSE(row(QStringLiteral("2"))->divider);
    EXPECT_TRUE(row(QStringLiteral("3"))->divider) << "the first message after the member's read mark";

    // The service refuses the reaction: the snack bar says so and the reaction goes away again.
    api->failReactions = true;
    MessageListView* list = pane->list();
    const int index = list->messageModel()->rowOfMessage(QStringLiteral("2"));
    QTest::mouseClick(list->viewport(), Qt::RightButton, {},
                      list->rowRect(index).topLeft() + list->layoutOf(index).bubble.center());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window->findChild<QToolButton*>(QStringLiteral("reaction_pick_👍")); }, 2000));
    QTest::mouseClick(window->findChild<QToolButton*>(QStringLiteral("reaction_pick_👍")), Qt::LeftButton);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return host->currentText() == QStringLiteral("Couldn't add the reaction"); }, 5000));
    // One request and no more: a refusal is reported to the member and not tried again.
    EXPECT_EQ(api->calls.filter(QStringLiteral("react 2")).size(), 1);
    EXPECT_TRUE(state().messages[1].reactions.isEmpty());

    // By keyboard: the arrows reach a message's reaction chips, Enter toggles one.
    api->failReactions = false;
    auto withReaction = state().messages[0];
    // The only reaction is member 2's, so toggling the chip adds the viewer's own. That is why the
    // request expected at the end says "add".
    withReaction.reactions = {ReactionDto{QStringLiteral("🔥"), {QStringLiteral("2")}}};
    // Puts the changed message straight into the provider's state, so it has a chip without any
    // request having been made.
    container.notifier(chatMessagesProvider(QStringLiteral("c"))).acceptLocal(withReaction);
    QApplication::processEvents();
    list->setFocus();
    list->setCurrentIndex(list->messageModel()->index(list->messageModel()->rowOfMessage(QStringLiteral("1"))));
    QTest::keyClick(list, Qt::Key_Right);
    // The first Right moves from the row to its first part, counted from 0. For this message that
    // is the single chip.
    EXPECT_EQ(list->keyboardPart(), 0);
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !api->calls.filter(QStringLiteral("react 1 🔥 add")).isEmpty(); }, 5000));
}

TEST_F(SignedInListTest, AnAnnouncementIsPostedAndShownAsACard) {
    api->pages.push_back(page(1, 2, false));
    // Before posting, the channel's messages are read to see whether the announcement is already
    // there, and nothing is posted if that read fails. Even a first post needs this route to
    // answer.
    server.route("GET", "/v1/channels/c/messages", test::Answer::json(200, R"({"data":{"messages":[]}})"));
    server.route("POST", "/v1/channels/c/notice",
                 test::Answer::json(200, R"({"data":{"message":{"id":"9","channelId":"c","senderId":"1",)"
                                         R"("type":"admin","text":"Office closed Friday",)"
                                         R"("createdAt":"2026-03-02T09:00:00Z","reactions":[]}}})"));
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state().messages.size() == 2; }, 5000));

    bool done = false;
    // Written out here, hiding the fixture's announce(), because this test looks at the dialog's
    // prefilled text before submitting.
    auto announce = [&]() -> QCoro::Task<> {
        co_await pane->showAdminMessageDialog();
        done = true;
    };
    auto task = announce();
    QApplication::processEvents();
    auto* field = window->findChild<QPlainTextEdit*>(QStringLiteral("notice_field"));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->toPlainText(), QStringLiteral("Team lunch at noon on Friday")) << "prefilled with the notice";
    field->setPlainText(QStringLiteral("Office closed Friday"));
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("notice_submit")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
    EXPECT_EQ(host->currentText(), QStringLiteral("Announcement sent."));
    // Two messages came with the page and the third is the posted one, taken from the service's
    // answer.
    ASSERT_EQ(state().messages.size(), 3);
    ASSERT_TRUE(row(QStringLiteral("9")));
    EXPECT_EQ(row(QStringLiteral("9"))->kind, MessageRowKind::Admin);
    bool posted = false;
    for (const auto& r : server.requests())
        posted = posted || (r.path == "/v1/channels/c/notice" && r.body.contains("Office closed Friday"));
    EXPECT_TRUE(posted);

    // The same path now fails, while the list route still answers, so the second press gets as far
    // as the post itself.
    server.route("POST", "/v1/channels/c/notice", test::Answer::json(500, R"({"error":"INTERNAL"})"));
    // Cleared before the second run; otherwise the wait below would end at once on the first run's
    // result.
    done = false;
    auto again = announce();
    QApplication::processEvents();
    // The prefilled text is submitted as it stands, since only the service's answer matters this
    // time.
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("notice_submit")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
    // A 500 is an answer, so the member is told plainly that it failed. The tests below cover a
    // connection that breaks without one.
    EXPECT_EQ(host->currentText(), QStringLiteral("Failed to send announcement."));
    EXPECT_EQ(state().messages.size(), 3);
}

// An announcement whose answer is lost is looked for before it is posted again, also from a room closed and
// opened again; while the service cannot list the channel's messages nothing is posted and the member is told
// why, however often they press. Once the list answers, the one posted is shown and nobody gets it twice.
TEST_F(SignedInListTest, AnAnnouncementWhoseAnswerIsLostIsPostedOnce) {
    api->pages.push_back(page(1, 2, false));
    const QByteArray posted = R"({"id":"9","channelId":"c","senderId":"1","type":"admin",)"
                              R"("text":"Office closed Friday","createdAt":"2026-03-02T09:00:00Z","reactions":[]})";
    bool stored = false;
    bool listable = true;
    int posts = 0;
    // The route reads the locals by reference at each request, so changing `listable` or `stored`
    // changes the next answer without setting a new route.
    server.route("GET", "/v1/channels/c/messages", [&](const test::RecordedRequest&) {
        if (!listable)
            return test::Answer::json(503, R"({"error":"UNAVAILABLE"})");
        return test::Answer::json(200, R"({"data":{"messages":[)" + (stored ? posted : QByteArray()) + "]}}");
    });
    server.route("POST", "/v1/channels/c/notice", [&](const test::RecordedRequest&) {
        ++posts;
        stored = true;
        listable = false; // the read-back gets a 503
        // The post was counted and stored, yet the connection closes without a reply. To the
        // client this looks the same as a post that never arrived.
        return test::Answer{.closeWithoutAnswer = true};
    });
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state().messages.size() == 2; }, 5000));

    const AppLocalizations& l = currentLocalizations();
    // Nothing listed before the first post: nothing goes, and no "failed to send" for what never left.
    listable = false;
    announce();
    EXPECT_EQ(host->currentText(), l.createNotSentUnchecked());
    // The look before the post got a 503, so the request never left and the count stays at 0.
    EXPECT_EQ(posts, 0);
    listable = true;
    // The cut says the connection was lost.
    announce();
    EXPECT_EQ(host->currentText(), l.writeMayHaveBeenSentCut());
    EXPECT_EQ(posts, 1);
    // Two rounds, because one refused press must not clear the doubt for the next.
    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(press);
        // The room closed and opened again keeps the doubt; the look's instant 503 is no "did not answer".
        open();
        QApplication::processEvents();
        announce();
        EXPECT_EQ(host->currentText(), l.createNotSentEarlierInDoubt());
        EXPECT_EQ(posts, 1) << "never posted again while the messages cannot be read";
    }
    // The list now answers with message 9, so the look can settle the doubt: the announcement made
    // earlier is found and shown, and reported as sent without a second post.
    listable = true;
    open();
    QApplication::processEvents();
    announce();
    EXPECT_EQ(host->currentText(), QStringLiteral("Announcement sent."));
    EXPECT_EQ(posts, 1);
    ASSERT_TRUE(row(QStringLiteral("9")));
    EXPECT_EQ(row(QStringLiteral("9"))->kind, MessageRowKind::Admin);
}

// Nothing but its sender tells the member's announcement from another operator's of the same text: a post cut
// before the service stored it, while a teammate posted the same words, is not told "sent" by the teammate's.
TEST_F(SignedInListTest, ATeammatesAnnouncementOfTheSameTextIsNeverTakenForTheMembers) {
    api->pages.push_back(page(1, 2, false));
    // Only id and sender differ between two of these, so nothing but the sender can tell them
    // apart.
    const auto announcement = [](const char* id, const char* sender) {
        return QByteArray(R"({"id":")") + id + R"(","channelId":"c","senderId":")" + sender +
               R"(","type":"admin","text":"Office closed Friday","createdAt":"2026-03-02T09:00:00Z","reactions":[]})";
    };
    QByteArrayList stored;
    int posts = 0;
    server.route("GET", "/v1/channels/c/messages", [&](const test::RecordedRequest&) {
        return test::Answer::json(200, R"({"data":{"messages":[)" + stored.join(',') + "]}}");
    });
    server.route("POST", "/v1/channels/c/notice", [&](const test::RecordedRequest&) {
        // The first post is lost before it is stored, and the list gains message 9 from teammate 2
        // instead. The second post is stored as message 10 from member 1 and answered normally.
        if (++posts == 1) {
            stored.append(announcement("9", "2"));
            return test::Answer{.closeWithoutAnswer = true};
        }
        stored.append(announcement("10", "1"));
        return test::Answer::json(200, R"({"data":{"message":)" + stored.last() + "}}");
    });
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state().messages.size() == 2; }, 5000));
    const AppLocalizations& l = currentLocalizations();

    announce();
    EXPECT_EQ(host->currentText(), l.writeMayHaveBeenSentCut());
    EXPECT_FALSE(row(QStringLiteral("9"))) << "the teammate's is not shown as the member's";
    // The list can be read but holds only the teammate's message. Its sender does not match, so
    // this press posts again and the count reaches 2.
    announce();
    EXPECT_EQ(host->currentText(), QStringLiteral("Announcement sent."));
    EXPECT_EQ(posts, 2);
    ASSERT_TRUE(row(QStringLiteral("10")));
}

// The room's messages as the service pages them: the newest `limit` older than "before", oldest first, and
// whether there are more. Teammates' texts unless given.
struct PagedRoom {
    QList<QPair<qulonglong, QByteArray>> stored; // oldest first
    bool listable = true;

    // Ids start at 1 and rise by one, so they also give the age order that list() pages by.
    qulonglong next() const { return stored.isEmpty() ? 1 : stored.last().first + 1; }
    void talk(int count) {
        for (int i = 0; i < count; ++i) {
            // The append below calls next() once more, but before the list has grown, so the
            // number stored and the id inside the JSON are the same.
            const QByteArray id = QByteArray::number(next());
            stored.append({next(), R"({"id":")" + id +
                                       R"(","channelId":"c","senderId":"2","type":"text",)"
                                       R"("text":"chat )" +
                                       id + R"(","createdAt":"2026-03-02T09:00:00Z","reactions":[]})"});
        }
    }
    // Stores a message from member 1 and returns its JSON, so a route can put the announcement in
    // the room and answer the post with it in one step. A caller that drops the result has stored
    // it without telling the client.
    QByteArray announcement() {
        const QByteArray id = QByteArray::number(next());
        stored.append({next(), R"({"id":")" + id +
                                   R"(","channelId":"c","senderId":"1","type":"admin",)"
                                   R"("text":"Office closed Friday","createdAt":"2026-03-02T09:00:00Z",)"
                                   R"("reactions":[]})"});
        return stored.last().second;
    }
    test::Answer list(const test::RecordedRequest& request) const {
        if (!listable)
            return test::Answer::json(503, R"({"error":"UNAVAILABLE"})");
        const QUrlQuery query(QString::fromLatin1(request.query));
        // Without "before" the newest page is wanted, so the bound is set above the ids in use.
        const qulonglong before = query.hasQueryItem(QStringLiteral("before"))
                                      ? query.queryItemValue(QStringLiteral("before")).toULongLong()
                                      : std::numeric_limits<qulonglong>::max();
        // A missing or unreadable limit counts as 0 and gives an empty page.
        const int limit = query.queryItemValue(QStringLiteral("limit")).toInt();
        QByteArrayList older;
        for (const auto& [id, json] : stored)
            if (id < before)
                older.append(json);
        const bool more = older.size() > limit;
        // The page is cut from the newer end. With 57 older messages and a limit of 50, mid(7)
        // leaves ids 8 to 57 and hasMore is true; with fewer messages than the limit, the max
        // keeps the start at 0.
        const QByteArrayList shown = older.mid(std::max<qsizetype>(0, older.size() - limit));
        return test::Answer::json(
            200, R"({"data":{"messages":[)" + shown.join(',') + R"(],"hasMore":)" + (more ? "true" : "false") + "}}");
    }
};

// After a lost answer the look reads back, page by page, to what the room held before the post: a teammates'
// conversation of more than a page since is no reason to post the announcement twice.
TEST_F(SignedInListTest, AnAnnouncementLookReadsBackPastAPageOfMessagesSinceThePost) {
    struct Case {
        const char* name;
        bool stored;       // the service stored the post whose answer was lost
        int postsAfter;    // posts once the same text is pressed again
        const char* shown; // the announcement shown as the member's
    };
    // The ids follow from the steps below. The room starts with 1 and 2. If the first post is
    // stored it becomes 3 and the 55 texts after it 4 to 58; if not, the texts take 3 to 57 and
    // the second post gets 58.
    for (const Case& c : {Case{"stored: found two pages back", true, 1, "3"},
                          Case{"never stored: read back to the message before it, then posted", false, 2, "58"}}) {
        SCOPED_TRACE(c.name);
        PagedRoom room;
        room.talk(2);
        int posts = 0;
        // Both routes capture this round's room and counter, so they are set anew each round.
        server.route("GET", "/v1/channels/c/messages",
                     [&](const test::RecordedRequest& request) { return room.list(request); });
        server.route("POST", "/v1/channels/c/notice", [&](const test::RecordedRequest&) {
            if (++posts == 1) {
                if (c.stored)
                    room.announcement();
                room.listable = false; // the look right after the post cannot read
                return test::Answer{.closeWithoutAnswer = true};
            }
            return test::Answer::json(200, R"({"data":{"message":)" + room.announcement() + "}}");
        });
        api->pages.push_back(page(1, 2, false));
        open();
        // At least two and not exactly two: the container lives through both rounds, so the
        // provider may still hold the first round's announcement.
        ASSERT_TRUE(QTest::qWaitFor([&] { return state().messages.size() >= 2; }, 5000));

        announce();
        EXPECT_EQ(host->currentText(), currentLocalizations().writeMayHaveBeenSentCut());
        EXPECT_EQ(posts, 1);
        room.listable = true;
        // 55 texts fill more than a page, so the newest page alone shows neither the announcement
        // nor the messages from before the post.
        room.talk(55);
        announce();
        EXPECT_EQ(host->currentText(), QStringLiteral("Announcement sent."));
        // Found on an older page, the count stays at 1. Not found by the time the look reaches the
        // messages from before the post, the text goes out again and the count is 2.
        EXPECT_EQ(posts, c.postsAfter);
        ASSERT_TRUE(row(QString::fromLatin1(c.shown)));
        EXPECT_EQ(row(QString::fromLatin1(c.shown))->kind, MessageRowKind::Admin);
    }
}

// More messages since the lost post than the look reads back: it cannot tell, so the member is asked before the
// announcement is posted again; declining posts nothing and shows nothing.
TEST_F(SignedInListTest, AnAnnouncementLookThatCannotReadBackFarEnoughAsksBeforePostingAgain) {
    PagedRoom room;
    room.talk(2);
    int posts = 0;
    server.route("GET", "/v1/channels/c/messages",
                 [&](const test::RecordedRequest& request) { return room.list(request); });
    server.route("POST", "/v1/channels/c/notice", [&](const test::RecordedRequest&) {
        if (++posts == 1) {
            // Stored although the answer is lost. Posting again would therefore give the channel
            // the text twice, which is why the member has to decide.
            room.announcement();
            room.listable = false;
            return test::Answer{.closeWithoutAnswer = true};
        }
        return test::Answer::json(200, R"({"data":{"message":)" + room.announcement() + "}}");
    });
    api->pages.push_back(page(1, 2, false));
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state().messages.size() == 2; }, 5000));
    announce();
    EXPECT_EQ(host->currentText(), currentLocalizations().writeMayHaveBeenSentCut());
    room.listable = true;
    // With a thousand texts on top, the look gives up before it reaches the announcement or the
    // two messages from before it.
    room.talk(1000);

    // Declining comes first, because it must leave the doubt as it was: the second round has to be
    // asked again before it can confirm.
    for (const bool again : {false, true}) {
        SCOPED_TRACE(again ? "posted again" : "declined");
        // Takes away the message left from the step before, so that the empty text expected after
        // declining is not confused with it.
        host->hideCurrent();
        bool done = false;
        auto task = submitAnnouncement(&done);
        QWidget* ask = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                ask = window->findChild<QWidget*>(QStringLiteral("confirmDialog"));
                // The wait also ends when the task finishes, so a run that never asks fails at the
                // next check and does not use up the ten seconds. The dialog must be visible too,
                // since one closed in the round before might still exist.
                return (ask && ask->isVisible()) || done;
            },
            10000));
        ASSERT_FALSE(done) << "finished without asking";
        EXPECT_EQ(posts, 1) << "nothing posted before the member answers";
        QTest::mouseClick(ask->findChild<QPushButton*>(again ? QStringLiteral("dialogConfirmButton")
                                                             : QStringLiteral("dialogCancelButton")),
                          Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
        // Declining leaves the count at 1; confirming brings the second post.
        EXPECT_EQ(posts, again ? 2 : 1);
        EXPECT_EQ(host->currentText(), again ? QStringLiteral("Announcement sent.") : QString());
    }
}

TEST_F(SignedInListTest, ChatImagesComeFromTheirSignedAddressThroughTheImageCache) {
    const QByteArray bytes = test::pngBytes(8, 6, Qt::blue);
    server.route("GET", "/v1/files/5",
                 test::Answer::json(200, QStringLiteral(R"({"data":{"url":"%1/signed/5.png?sig=x",)"
                                                        R"("expiresAt":"2099-01-01T00:00:00Z"}})")
                                             .arg(server.baseUrl())
                                             .toUtf8()));
    server.route("GET", "/signed/5.png", test::Answer::text(200, bytes, "image/png"));
    MessageDto image = msg(5);
    image.type = QStringLiteral("file");
    // The true says a thumbnail exists, which sends the list to Source::ChatThumb and to the
    // thumbnail variant of the file.
    image.file = ChatFileInfoDto{QStringLiteral("board.png"), QStringLiteral("image/png"), 2048, true};
    MessagePageDto first;
    first.messages = {image};
    api->pages.push_back(first);
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state().messages.size() == 1; }, 5000));
    QApplication::processEvents();
    MessageImages& images = pane->list()->images();
    const QSize box(400, 400);
    // image() returns a null picture until the load and the decode are through, so it is polled.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !images.image(MessageImages::Source::ChatThumb, QStringLiteral("5"), box).isNull(); }, 5000));
    EXPECT_EQ(images.image(MessageImages::Source::ChatThumb, QStringLiteral("5"), box).size(), QSize(8, 6))
        << "never decoded larger than the picture";
    // The route gives the same address whatever variant is asked for, so the picture cannot show
    // which one was requested. The recorded query can.
    bool askedForThumbnail = false;
    for (const auto& r : server.requests())
        askedForThumbnail = askedForThumbnail || (r.path == "/v1/files/5" && r.query.contains("variant=thumbnail"));
    EXPECT_TRUE(askedForThumbnail);
}

// No file a member can send is larger than the largest sendable file: an answer past it is refused, and the
// row shows what it shows for a picture that failed.
TEST_F(SignedInListTest, AChatImagePastTheLargestFileIsRefused) {
    for (const char* id : {"5", "6"})
        server.route("GET", "/v1/files/" + QByteArray(id),
                     test::Answer::json(200, QStringLiteral(R"({"data":{"url":"%1/signed/%2.png?sig=x",)"
                                                            R"("expiresAt":"2099-01-01T00:00:00Z"}})")
                                                 .arg(server.baseUrl(), QString::fromLatin1(id))
                                                 .toUtf8()));
    // Still a readable picture: a reader ignores what follows its end.
    const QByteArray png = test::pngBytes(8, 6, Qt::blue);
    // The padding alone is as long as the limit, so file 5 is over it by the size of the picture
    // in front.
    server.route("GET", "/signed/5.png",
                 test::Answer::text(200, png + QByteArray(kMaxChatFileBytes, '\0'), "image/png"));
    // Here the padding is shortened by the picture's size, so file 6 is exactly as long as the
    // limit and has to pass.
    server.route("GET", "/signed/6.png",
                 test::Answer::text(200, png + QByteArray(kMaxChatFileBytes - png.size(), '\0'), "image/png"));
    MessagePageDto first;
    for (int id : {5, 6}) {
        MessageDto image = msg(id);
        image.type = QStringLiteral("file");
        // Both messages claim 2048 bytes, far below the limit, so the refusal has to come from the
        // bytes that arrive and not from the size the message states.
        image.file = ChatFileInfoDto{QStringLiteral("board.png"), QStringLiteral("image/png"), 2048, false};
        first.messages.push_back(image);
    }
    api->pages.push_back(first);
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state().messages.size() == 2; }, 5000));
    MessageImages& images = pane->list()->images();
    const QSize box(200, 200);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Both outcomes are waited for together, as the refusal of 5 and the picture of 6 may
            // come in either order.
            return images.unusable(MessageImages::Source::ChatFile, QStringLiteral("5")) &&
                   !images.image(MessageImages::Source::ChatFile, QStringLiteral("6"), box).isNull();
        },
        20000));
    EXPECT_TRUE(images.image(MessageImages::Source::ChatFile, QStringLiteral("5"), box).isNull());
    EXPECT_FALSE(images.unusable(MessageImages::Source::ChatFile, QStringLiteral("6"))) << "the largest file passes";
}

// A picture's text (a few KB compressed, megabytes on the image a reader returns) is not kept with it.
TEST_F(SignedInListTest, AChatPictureIsKeptWithoutItsText) {
    // Several tests use file 5 with different bytes. The cache is emptied so that this one fetches
    // its own and cannot be served an earlier picture.
    clearAuthImageCache();
    // 4 << 20 is 4,194,304, so the text is far larger than the 8 by 6 picture it travels with.
    serveImageFile(
        5, test::Answer::text(200, test::pngWithTextChunk(test::pngBytes(8, 6, Qt::blue), 4 << 20), "image/png"));
    MessagePageDto first;
    first.messages = {imageMessage(5)};
    api->pages.push_back(first);
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state().messages.size() == 1; }, 5000));
    MessageImages& images = pane->list()->images();
    const QSize box(200, 200);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !images.image(MessageImages::Source::ChatFile, QStringLiteral("5"), box).isNull(); }, 10000));
    const QImage kept = images.image(MessageImages::Source::ChatFile, QStringLiteral("5"), box);
    // The colour shows that the picture itself came through whole, so the missing text below is
    // not just the sign of a failed read.
    EXPECT_EQ(kept.pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_TRUE(kept.textKeys().isEmpty());
}

// Compares red, green and blue one by one and leaves alpha out. With the default of 24, (14, 165,
// 233) matches (30, 150, 220), but not (40, 165, 233), whose red is 26 away.
bool closeTo(QColor a, QColor b, int tolerance = 24) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// A picture whose whole decode is larger than the list keeps is decoded once for the size shown, and shown.
TEST_F(SignedInListTest, APictureLargerThanTheListKeepsIsDecodedOnceAndShown) {
    clearAuthImageCache();
    // Has to be the colour plainPngBytes() fills its picture with, since the painted bubble is
    // compared to it.
    const QColor sky(0x0E, 0xA5, 0xE9);
    // 100,000 x 130: within the pixel bound, 52 MB decoded whole, so a box 160 high covers it at its own size.
    serveImageFile(5, test::Answer::text(200, test::plainPngBytes(100000, 130), "image/png"));
    MessagePageDto first;
    first.messages = {imageMessage(5)};
    api->pages.push_back(first);
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state().messages.size() == 1; }, 5000));
    MessageImages& images = pane->list()->images();
    // Each call paints the list again, so the wait both drives the load and looks at its result.
    const auto shownAtCentre = [&] { return shotOfList().pixelColor(bubbleOf(5).center()); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return closeTo(shownAtCentre(), sky); }, 30000))
        << shownAtCentre().name().toStdString();
    // A paint asks for a decode at once when the picture is not held, so paints after it was shown would start
    // another.
    for (int i = 0; i < 10; ++i) {
        shotOfList();
        QApplication::processEvents();
    }
    // One decode covers the wait above and the ten paints after it. A second would mean that the
    // decoded picture was not kept for the next paint.
    EXPECT_EQ(images.decodesStarted(), 1);
    EXPECT_TRUE(closeTo(shownAtCentre(), sky)) << shownAtCentre().name().toStdString();
}

// While its address or bytes are on their way a picture shows a box with a small ring; once either failed, the
// same box with the broken-picture icon.
TEST_F(SignedInListTest, ALoadingPictureAndAFailedOneLookDifferent) {
    clearAuthImageCache();
    // A hanging answer leaves the request open, so picture 5 stays in its loading state for the
    // whole test.
    test::Answer hang = test::Answer::text(200, {}, "image/png");
    hang.hang = true;
    serveImageFile(5, hang);                                                                // the bytes never come
    serveImageFile(6, test::Answer::text(404, "gone"));                                     // the bytes fail
    server.route("GET", "/v1/files/7", test::Answer::json(500, R"({"error":"INTERNAL"})")); // no address
    MessagePageDto first;
    first.messages = {imageMessage(5), imageMessage(6), imageMessage(7)};
    api->pages.push_back(first);
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state().messages.size() == 3; }, 5000));
    MessageImages& images = pane->list()->images();
    // Painting inside the wait makes the list ask for the pictures. The wait ends when 6 has
    // failed on its bytes and 7 on its address.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            shotOfList();
            return images.unusable(MessageImages::Source::ChatFile, QStringLiteral("6")) &&
                   images.unusable(MessageImages::Source::ChatFile, QStringLiteral("7"));
        },
        10000));
    // Picture 5 must still be loading, or there would be three failed pictures and no ring to
    // compare.
    ASSERT_FALSE(images.unusable(MessageImages::Source::ChatFile, QStringLiteral("5")));
    const auto& colours = kit::theme::ThemeManager::instance().current().colors;
    const QColor box = QColor::fromRgba(colours.surfaceContainerHighest);
    const QColor ring = QColor::fromRgba(colours.primary);
    const QColor icon = QColor::fromRgba(colours.outline);
    // Ring and icon are told apart by colour alone, with a tolerance of 40. If the theme's two
    // colours were that close, one pixel could count as both.
    ASSERT_FALSE(closeTo(ring, icon, 40));
    const QImage shot = shotOfList();
    for (const int id : {5, 6, 7}) {
        SCOPED_TRACE(id);
        const QRect bubble = bubbleOf(id);
        // Pixels are read all over the bubble, so it has to lie entirely inside the picture of the
        // viewport.
        ASSERT_TRUE(shot.rect().contains(bubble));
        // 20 pixels in from the corner lies past the rounding and short of the mark in the middle,
        // so this reads the plain box.
        EXPECT_TRUE(closeTo(shot.pixelColor(bubble.topLeft() + QPoint(20, 20)), box, 4))
            << shot.pixelColor(bubble.topLeft() + QPoint(20, 20)).name().toStdString();
        bool ringShown = false;
        bool iconShown = false;
        // A square of 29 by 29 pixels round the centre is searched, because a ring is open in the
        // middle and the icon need not cover the centre pixel either.
        for (int y = -14; y <= 14; ++y)
            for (int x = -14; x <= 14; ++x) {
                const QColor seen = shot.pixelColor(bubble.center() + QPoint(x, y));
                ringShown = ringShown || closeTo(seen, ring, 40);
                iconShown = iconShown || closeTo(seen, icon, 40);
            }
        EXPECT_EQ(ringShown, id == 5);
        EXPECT_EQ(iconShown, id != 5);
    }
    test::saveShot(*window, QStringLiteral("message_list_picture_faces"));
}

// The list does not hold on to the bytes of every picture it painted.
TEST_F(SignedInListTest, TheListLetsGoOfPictureBytesAndFetchesThemAgain) {
    clearAuthImageCache();
    // Each picture is padded by 1 MiB, so 30 of them come to a little over 30 MiB, nearly twice
    // the 16 MiB allowed at the end.
    constexpr int kPictures = 30;
    MessagePageDto first;
    for (int i = 0; i < kPictures; ++i) {
        const int id = 100 + i;
        // A readable picture of 1 MiB: a reader ignores what follows its end.
        const QByteArray png = test::pngBytes(8, 6, QColor::fromHsv(i * 12, 200, 220));
        serveImageFile(id, test::Answer::text(200, png + QByteArray(1024 * 1024, '\0'), "image/png"));
        first.messages.push_back(imageMessage(id));
    }
    api->pages.push_back(first);
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return int(state().messages.size()) == kPictures; }, 5000));
    MessageListView* list = pane->list();
    MessageImages& images = list->images();
    // Brings one message into view, paints, and compares the middle of its bubble with that
    // picture's own colour. It is false until the bytes have arrived and been decoded, so it is
    // meant to be polled.
    const auto shows = [&](int i) {
        const int id = 100 + i;
        list->bringTo30(QString::number(id), false);
        const QColor seen = shotOfList().pixelColor(bubbleOf(id).center());
        // Hues are 12 degrees apart, from 0 to 348, which changes one colour channel by about 35
        // between neighbours. A tolerance of 8 therefore cannot take one picture for the next.
        return closeTo(seen, QColor::fromHsv(i * 12, 200, 220), 8);
    };
    for (int i = 0; i < kPictures; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shows(i); }, 10000));
    }
    // Each of the 30 pictures has been shown by now, so a total within 16 MiB means that bytes of
    // some of them were let go on the way.
    EXPECT_LE(images.heldBytes(), qint64(16) * 1024 * 1024);
}

TEST_F(SignedInListTest, AVideoShowsTheServiceStillElseItsFirstFrame) {
    const QByteArray png = test::pngBytes(8, 6, Qt::blue);
    // 7 has no still, 8's still is gone from the store, 9's still is there.
    server.route("GET", "/v1/files/7",
                 test::Answer::json(200, QStringLiteral(R"({"data":{"url":"%1/signed/7.mp4",)"
                                                        R"("expiresAt":"2099-01-01T00:00:00Z"}})")
                                             .arg(server.baseUrl())
                                             .toUtf8()));
    for (const char* id : {"8", "9"}) {
        const QString base = server.baseUrl();
        const QString file = QString::fromLatin1(id);
        // The answer depends on the query, so this route is a function. It copies the address and
        // the file name because it is called long after this loop round has ended.
        server.route("GET", "/v1/files/" + QByteArray(id), [base, file](const test::RecordedRequest& r) {
            const QString name = r.query.contains("variant=thumbnail") ? file + QStringLiteral("-still.png")
                                                                       : file + QStringLiteral(".mp4");
            return test::Answer::json(200, QStringLiteral(R"({"data":{"url":"%1/signed/%2",)"
                                                          R"("expiresAt":"2099-01-01T00:00:00Z"}})")
                                               .arg(base, name)
                                               .toUtf8());
        });
    }
    // The service promises a still for 8 and gives its address, but the bytes are missing, so the
    // row has to go on to the video's first frame.
    server.route("GET", "/signed/8-still.png", test::Answer::text(404, "gone"));
    server.route("GET", "/signed/9-still.png", test::Answer::text(200, png, "image/png"));
    MessagePageDto first;
    // The flag is what the message says about a still: 7 has none, while 8 and 9 claim one, and
    // only 9's can be fetched.
    for (const auto& [id, still] : {std::pair{7, false}, std::pair{8, true}, std::pair{9, true}}) {
        MessageDto video = msg(id);
        video.type = QStringLiteral("file");
        video.file = ChatFileInfoDto{QStringLiteral("clip-%1.mp4").arg(id), QStringLiteral("video/mp4"), 4096, still};
        first.messages.push_back(video);
    }
    api->pages.push_back(first);

    test::Grabs grabs;
    // The factory is set before the pane is shown, so that already the first paint takes its frame
    // grabs from the fake.
    open([&](MessageListPane* p) { p->list()->images().setFirstFrameFactory(grabs.factory()); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return state().messages.size() == 3; }, 5000));
    MessageListView* list = pane->list();
    auto videoRect = [&](const char* id) {
        const int row = list->messageModel()->rowOfMessage(QString::fromLatin1(id));
        return list->layoutOf(row).bubble.translated(list->rowRect(row).topLeft());
    };
    auto colourIn = [&](const char* id) {
        list->viewport()->repaint();
        const QImage shot = list->viewport()->grab().toImage();
        // Read near the corner and not in the middle, where a mark could lie over the frame.
        return shot.pixelColor(videoRect(id).topLeft() + QPoint(12, 12));
    };
    const QString seven = server.baseUrl() + QStringLiteral("/signed/7.mp4");
    const QString eight = server.baseUrl() + QStringLiteral("/signed/8.mp4");
    // 7 can ask for a frame at once, 8 only after its still came back as 404. Repainting in the
    // wait gives the list the chance to ask.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            list->viewport()->repaint();
            return grabs.find(seven) && grabs.find(eight);
        },
        5000));
    QImage frame(64, 36, QImage::Format_RGB32);
    // Frames are green and the still is blue, so a single pixel tells which of the two a row
    // shows.
    frame.fill(Qt::green);
    grabs.find(seven)->answer(frame);
    grabs.find(eight)->answer(frame);
    ASSERT_TRUE(QTest::qWaitFor([&] { return colourIn("7") == QColor(Qt::green); }, 5000));
    EXPECT_EQ(colourIn("8"), QColor(Qt::green)) << "a still that cannot be fetched falls back to the frame";
    ASSERT_TRUE(QTest::qWaitFor([&] { return colourIn("9") == QColor(Qt::blue); }, 5000));
    EXPECT_EQ(grabs.started, (QStringList{seven, eight})) << "the service's still needs no frame";
    EXPECT_LE(grabs.most, VideoFirstFrames::kParallel);
    window.reset(); // the list lets its grabs go before they do
}

} // namespace
} // namespace vl
