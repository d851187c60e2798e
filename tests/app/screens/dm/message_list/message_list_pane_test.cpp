// The conversation in its pane against a scripted service: paging at the top, jumps across pages, and how
// every kind of row looks in both themes.
#include "app/chat/link_preview/link_preview.h"
#include "app/screens/dm/message_list/channel_notice.h"
#include "app/screens/dm/message_list/message_list_pane.h"
#include "app/screens/dm/message_list/message_list_view.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/bind_text.h"
#include "app/l10n/localization_scope.h"
#include "app/theme/app_theme.h"
#include "kit/prefs/prefs_store.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/snack_bar_host.h"
#include "tests/app/chat/chat_messages_fakes.h"
#include "tests/app/screens/dm/message_list/list_test_support.h"
#include "tests/support/await.h"
#include "tests/support/http/test_http_server.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace vl {
namespace {

using namespace test;

// No animation of the list (its scroll, its highlight's fade) is running.
bool settled(const MessageListView& list) {
    // Only animations parented directly to the list count, so those of nested widgets do not hold
    // the result back. A list without animations counts as settled, because none_of is true for an
    // empty range.
    const auto animations = list.findChildren<QVariantAnimation*>(Qt::FindDirectChildrenOnly);
    return std::none_of(animations.begin(), animations.end(),
                        [](const QVariantAnimation* a) { return a->state() == QAbstractAnimation::Running; });
}

// Shows a real pane for channel "c" in a window, with the chat API and the realtime connection
// replaced by fakes. Tests that need messages queue their pages on `api` before open(), because
// the pane starts loading from there.
class MessageListPaneTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::loadAppLook(); }
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Preferences go to a temporary folder, so the tests neither read nor change those of the
        // account they run under.
        kit::prefs::PrefsStore::setSharedPath(dir.filePath(QStringLiteral("prefs.json")));
        l10n.setLocale(QStringLiteral("en"));
        // Both factories hand out the fixture's own object on each call, so a test scripts and
        // inspects the very fake the pane talks to. They capture `this` and therefore must be
        // cleared in TearDown.
        messengerRealtimeFactoryForTesting() = [this] { return realtime; };
        chatMessagesApiFactoryForTesting() = [this] { return api; };
    }
    void TearDown() override {
        // The window goes while the container and the fakes are still there for its pane to let go
        // of. `pane` and `host` must not be used after this.
        window.reset();
        messengerRealtimeFactoryForTesting() = nullptr;
        chatMessagesApiFactoryForTesting() = nullptr;
    }
    void open() {
        window = std::make_unique<QWidget>();
        window->resize(420, 600);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The window owns the pane and the snack bar host. The raw pointers kept in the fixture
        // last as long as that window.
        pane = new MessageListPane(container, QStringLiteral("c"), window.get());
        layout->addWidget(pane);
        host = new kit::ui::SnackBarHost(window.get());
        window->show();
    }
    // Returned by value, so a test that waits has to call this again to see later changes.
    ChatMessagesState state() { return container.read(chatMessagesProvider(QStringLiteral("c"))); }
    bool holds(const QString& id) {
        for (const auto& m : state().messages)
            if (m.id == id)
                return true;
        return false;
    }
    // Counts the opening load together with the older pages: filter() matches parts of a string,
    // and "list 40 before 61" contains "list 40" too.
    int listCalls() const { return int(api->calls.filter(QStringLiteral("list 40")).size()); }
    // Where the message's row starts, as a share of the list's height.
    double shareFromTop(const QString& id) {
        MessageListView* list = pane->list();
        const int row = list->messageModel()->rowOfMessage(id);
        // The row's top is measured from the top of the viewport. 0 means the upper edge, 0.3
        // three tenths down, and a row that starts above the view gives a negative share.
        return double(list->rowRect(row).top()) / list->viewport()->height();
    }

    QTemporaryDir dir;
    LocalizationScope l10n;
    kit::ProviderContainer container;
    std::shared_ptr<FakeApi> api = std::make_shared<FakeApi>(kit::defaultClock());
    std::shared_ptr<SocketRealtime> realtime = std::make_shared<SocketRealtime>();
    // Declared after the container and the fakes, so it is destroyed before them even if TearDown
    // did not reset it.
    std::unique_ptr<QWidget> window;
    MessageListPane* pane = nullptr;
    kit::ui::SnackBarHost* host = nullptr;
};

TEST_F(MessageListPaneTest, ScrollingToTheTopLoadsAnOlderPageAndKeepsTheViewInPlace) {
    // Pages come back in the order they are queued: the newest 40 messages first, then the 40
    // before them. The final true says that older ones remain.
    api->pages.push_back(page(61, 100, true));
    api->pages.push_back(page(21, 60, true));
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return holds(QStringLiteral("100")); }, 5000));
    MessageListView* list = pane->list();
    // The offset has to be above 0 as well, since before the rows are laid out both values could
    // be 0 and pass as equal.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->offset() > 0 && list->offset() == list->maxExtent(); }, 2000))
        << "the first page opens at its end";
    EXPECT_EQ(listCalls(), 1);

    // 30 pixels from the start is near enough to the top to set off the older page, and it is the
    // distance the check on message 61 relies on.
    list->jumpTo(list->minExtent() + 30);
    ASSERT_TRUE(QTest::qWaitFor([&] { return holds(QStringLiteral("21")) && !state().isLoading; }, 5000));
    EXPECT_EQ(api->calls.filter(QStringLiteral("list 40 before 61")).size(), 1);
    QApplication::processEvents();
    // Message 61 stays where it was instead of jumping down by a page.
    const int row = list->messageModel()->rowOfMessage(QStringLiteral("61"));
    // Message 61 was the first row when the view stood 30 pixels past the start, which put its top
    // at -30. The same value with messages 21 to 60 now above it means the view moved along with
    // the content.
    EXPECT_EQ(list->rowRect(row).top(), -30);
    EXPECT_GT(list->offset(), 100);
}

TEST_F(MessageListPaneTest, JumpLoadsOlderPagesScrollsAndHighlightsForASecondAndAHalf) {
    // Message 5 is on the third page, so the jump needs two more loads: the one before 61 brings
    // 21 to 60, the one before 21 brings 1 to 20.
    api->pages.push_back(page(61, 100, true));
    api->pages.push_back(page(21, 60, true));
    api->pages.push_back(page(1, 20, false));
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return holds(QStringLiteral("100")); }, 5000));
    QTest::qWait(50);

    // The awaited task ends with the highlight set while the jump still counts as running. Whether
    // the scroll has arrived is therefore waited for separately below.
    test::await(pane->jumpToMessage(QStringLiteral("5")));
    EXPECT_EQ(api->calls.filter(QStringLiteral("list 40 before")),
              (QStringList{"list 40 before 61", "list 40 before 21"}));
    EXPECT_EQ(pane->list()->highlighted(), QStringLiteral("5"));
    EXPECT_TRUE(pane->isJumping());
    // The scroll has run to its end.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return settled(*pane->list()) && std::abs(shareFromTop(QStringLiteral("5")) - 0.3) <= 0.03; }, 10000))
        << "message 5 at " << shareFromTop(QStringLiteral("5")) << " of the height";
    // Near the top now, but paging waits while the jump shows.
    EXPECT_EQ(listCalls(), 3);

    // The highlight stays for about a second and a half, so three seconds leave room for a slow
    // machine.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->isJumping(); }, 3000));
    EXPECT_EQ(pane->list()->highlighted(), std::nullopt);

    // A loaded message on screen: no page load.
    test::await(pane->jumpToMessage(QStringLiteral("6")));
    EXPECT_EQ(listCalls(), 3);
    EXPECT_EQ(pane->list()->highlighted(), QStringLiteral("6"));
}

TEST_F(MessageListPaneTest, AMessageBeyondFivePagesIsNotFound) {
    api->pages.push_back(page(241, 280, true));
    // Six older pages follow the opening one, from 201-240 down to 1-40. Five loads get as far as
    // message 41, so message 7 exists on the service but lies one page beyond what a jump will
    // load.
    for (int p = 5; p >= 0; --p)
        api->pages.push_back(page(1 + p * 40, 40 + p * 40, true));
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return holds(QStringLiteral("280")); }, 5000));

    test::await(pane->jumpToMessage(QStringLiteral("7")));
    // The sixth older page is queued and would contain the message, so a count of 5 shows that the
    // jump stopped at its limit and not for want of pages.
    EXPECT_EQ(api->calls.filter(QStringLiteral("list 40 before")).size(), 5);
    EXPECT_FALSE(pane->isJumping());
    EXPECT_EQ(pane->list()->highlighted(), std::nullopt);
    EXPECT_EQ(host->currentText(), QStringLiteral("Couldn't find the original message"));
}

TEST_F(MessageListPaneTest, EmptyAndLoadingStates) {
    api->pages.push_back(MessagePageDto{});
    open();
    // Looked at before the event loop gets a turn, while the first load is still pending.
    EXPECT_TRUE(window->findChild<QWidget*>(QStringLiteral("message_list_loading"))->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state().isLoading; }, 5000));
    // The state changes first; this turn of the event loop lets the pane put up the widget that
    // goes with it.
    QApplication::processEvents();
    EXPECT_TRUE(window->findChild<QWidget*>(QStringLiteral("message_list_empty"))->isVisible());
}

// Every kind of row in one conversation, light and dark.
TEST(MessageListLooks, EveryBubbleKindInBothThemes) {
    test::loadAppLook();
    LocalizationScope l10n;
    l10n.setLocale(QStringLiteral("en"));
    const AppLocalizations& l = currentLocalizations();

    test::TestHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route("GET", "/post",
                 test::Answer::text(200,
                                    "<meta property=\"og:title\" content=\"Release notes for March\">"
                                    "<meta property=\"og:description\" content=\"Faster sync, calmer notifications "
                                    "and a new board view.\">",
                                    "text/html"));
    LinkPreviewApi::Options options;
    // The preview page is served from this machine, so the address rule is replaced by one that
    // accepts the IPv4 loopback address and nothing else.
    options.addressAllowed = [](const QHostAddress& a) { return a == QHostAddress(QHostAddress::LocalHost); };
    LinkPreviewStore store(std::make_shared<LinkPreviewApi>(options));
    const QString link = server.baseUrl() + QStringLiteral("/post");

    // Message n is stamped n minutes after 9:00, message 4 at 9:04 for example, so ids and times
    // run in the same order.
    auto at = [](int minutes) { return QDateTime(QDate(2026, 3, 2), QTime(9, 0)).addSecs(minutes * 60); };
    auto message = [&](qint64 id, const char* sender, const char* type, QString text) {
        MessageDto m = msg(id, QString::fromLatin1(sender));
        m.type = QString::fromLatin1(type);
        m.text = std::move(text);
        m.createdAt = at(int(id));
        return m;
    };
    ChatMessagesState state;
    // Loading stays on although messages are present, as in a room that is fetching an older page.
    state.isLoading = true;
    state.messages.push_back(message(1, "2", "admin", QStringLiteral("Quarterly all-hands is on Friday at 10:00.")));
    state.messages.push_back(message(2, "2", "text", QStringLiteral("Morning! Did everyone see the new board?")));
    // The link sits in the viewer's own bubble, message 3. That is the row whose preview card is
    // waited for before the pictures are taken.
    MessageDto mine = message(3, "1", "text", QStringLiteral("Yes, looks great. Notes: ") + link);
    mine.reactions = {ReactionDto{QStringLiteral("👍"), {QStringLiteral("2"), QStringLiteral("3")}},
                      ReactionDto{QStringLiteral("🎉"), {QStringLiteral("1")}}};
    state.messages.push_back(mine);
    MessageDto reply = message(4, "3", "text", QStringLiteral("Agreed, thanks for sharing."));
    reply.replyTo = ReplyPreviewDto{QStringLiteral("2"),
                                    QStringLiteral("2"),
                                    QStringLiteral("text"),
                                    QStringLiteral("Morning! Did everyone see the new board?"),
                                    {}};
    state.messages.push_back(reply);
    state.messages.push_back(message(5, "2", "sticker", QStringLiteral("unknown-sticker")));
    MessageDto pdf = message(6, "2", "file", {});
    pdf.file = ChatFileInfoDto{QStringLiteral("Q1 report.pdf"), QStringLiteral("application/pdf"), 1536000, false};
    state.messages.push_back(pdf);
    MessageDto image = message(7, "1", "file", {});
    // The last value says whether a thumbnail exists. It is true for this picture and false for
    // the video after it, so a file without one is painted as well.
    image.file = ChatFileInfoDto{QStringLiteral("board.png"), QStringLiteral("image/png"), 20480, true};
    state.messages.push_back(image);
    MessageDto video = message(8, "3", "file", {});
    video.file = ChatFileInfoDto{QStringLiteral("demo.mp4"), QStringLiteral("video/mp4"), 4096000, false};
    state.messages.push_back(video);
    MessageDto audio = message(9, "3", "file", {});
    audio.file = ChatFileInfoDto{QStringLiteral("memo.m4a"), QStringLiteral("audio/mp4"), 40960, false};
    state.messages.push_back(audio);
    state.pending = {pendingText(QStringLiteral("a"), QStringLiteral("Sending this now…")),
                     pendingText(QStringLiteral("b"), QStringLiteral("This one did not go through"), true)};
    ChannelDto channel;
    channel.id = QStringLiteral("c");
    // The last value is how far each member has read. Members 1 and 3 are at message 9, member 2
    // at message 1, so the viewer's messages 3 and 7 are still unread by member 2.
    channel.members = {ChannelMemberDto{QStringLiteral("1"), QStringLiteral("member"), QStringLiteral("9")},
                       ChannelMemberDto{QStringLiteral("2"), QStringLiteral("member"), QStringLiteral("1")},
                       ChannelMemberDto{QStringLiteral("3"), QStringLiteral("member"), QStringLiteral("9")}};
    UserDirectory directory;
    UserListItemDto hana;
    hana.id = 2;
    hana.name = QStringLiteral("Hana Kim");
    hana.roleName = QStringLiteral("Designer");
    directory.insert(2, hana);
    // Jun gets no role name, unlike Hana, so the pictures hold a sender with a role and one
    // without.
    UserListItemDto jun;
    jun.id = 3;
    jun.name = QStringLiteral("Jun Park");
    directory.insert(3, jun);

    MessageListView list(nullptr);
    // The list gets a plain pointer. `store` is declared before the list and so outlives it.
    list.setPreviewStore(&store);
    list.setShowPreviews(true);
    list.setMyUserId(QStringLiteral("1"));
    list.setFailureText([](const PendingMessage&) { return QStringLiteral("Couldn't send the message."); });
    // The extra height is for the pictures, which hold only what fits in the view.
    list.resize(560, 1900);
    auto rows = [&] {
        // The divider is worked out from a read mark of message 1 and not from the channel's mark
        // of 9 for this member, so it falls at message 2.
        const auto divider = firstUnreadId(state.messages, QStringLiteral("1"), QStringLiteral("1"));
        return buildMessageRows(state, &directory, QStringLiteral("1"), &channel, divider, l);
    };
    list.setRows(rows());
    list.show();
    store.status(link);
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.preview(link) != nullptr; }, 5000));
    QApplication::processEvents();
    // The preview has arrived by now, and the rows are laid out again so that message 3 has room
    // for its card before its layout is read.
    list.layoutNow();
    list.setHighlighted(QStringLiteral("4"));
    const int previewRow = list.messageModel()->rowOfMessage(QStringLiteral("3"));
    // The highlight has faded in for the pictures.
    EXPECT_TRUE(QTest::qWaitFor([&] { return settled(list) && !list.layoutOf(previewRow).preview.isNull(); }, 10000))
        << "the card shows once the page is read";
    saveShot(list, QStringLiteral("chat_message_list_light"));
    auto& themes = kit::theme::ThemeManager::instance();
    themes.setMode(kit::theme::ThemeMode::Dark);
    QApplication::processEvents();
    saveShot(list, QStringLiteral("chat_message_list_dark"));
    // The theme manager is one instance for the whole program, so light is put back for the tests
    // that run later.
    themes.setMode(kit::theme::ThemeMode::Light);
}

TEST_F(MessageListPaneTest, ARightClickOnABubbleOpensThePickerWhoseReplyStartsAReply) {
    api->pages.push_back(page(1, 3, false));
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return holds(QStringLiteral("3")); }, 5000));
    QTest::qWait(50);
    MessageListView* list = pane->list();
    const int row = list->messageModel()->rowOfMessage(QStringLiteral("3"));
    // The bubble's rectangle is relative to its row, so the row's corner is added to get a point
    // in the viewport.
    const QPoint bubble = list->rowRect(row).topLeft() + list->layoutOf(row).bubble.center();
    QSignalSpy replies(pane, &MessageListPane::replyRequested);

    // In a scroll area the viewport is what receives mouse events, so the click is sent there and
    // not to the list itself.
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, bubble);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->findChild<QPushButton*>(QStringLiteral("reply_action")); }, 2000));
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("reply_action")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return replies.size() == 1; }, 2000));
    // The signal carries the whole message, so whoever starts the reply need not look it up by id.
    EXPECT_EQ(replies[0][0].value<MessageDto>().id, QStringLiteral("3"));
    // The picker offers reactions and actions side by side; choosing reply must not send a
    // reaction along.
    EXPECT_TRUE(api->calls.filter(QStringLiteral("react")).isEmpty());

    // A right click beside the bubble opens nothing.
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, QPoint(list->viewport()->width() - 4, bubble.y()));
    // There is no event to wait for when nothing should happen, so a fixed pause gives a wrongly
    // opened picker time to appear.
    QTest::qWait(50);
    // This also needs the first picker to be gone by now, since findChild would still return its
    // button.
    EXPECT_FALSE(window->findChild<QPushButton*>(QStringLiteral("reply_action")));
}

// A room left open while the member switches the language reads in the new one, to a tool too.
TEST_F(MessageListPaneTest, AnOpenRoomsNamesFollowTheLanguage) {
    open();
    // The banner is made by hand and placed straight in the window, because no channel with a
    // notice is set up for this room.
    auto* banner = new NoticeBanner(window.get());
    banner->setNotice(QStringLiteral("Deploy on Friday"));
    banner->show();
    QApplication::processEvents();
    auto* list = window->findChild<MessageListView*>();
    ASSERT_NE(list, nullptr);
    auto* chevron = banner->findChild<QToolButton*>(QStringLiteral("notice_chevron"));
    // An object without an interface reads as an empty name, so the comparison fails with a
    // message and nothing is dereferenced.
    const auto read = [](QObject* object) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
        return face ? face->text(QAccessible::Name) : QString();
    };
    EXPECT_EQ(read(list), QStringLiteral("Messages"));
    EXPECT_EQ(read(chevron), QStringLiteral("Expand"));
    EXPECT_EQ(read(banner), QStringLiteral("Notice: Deploy on Friday"));
    l10n.setLocale(QStringLiteral("ko"));
    // Read straight after the switch with no event loop turn between, so the names must change
    // during the switch itself or be worked out when asked.
    EXPECT_EQ(read(list), QStringLiteral("메시지"));
    EXPECT_EQ(read(chevron), QStringLiteral("펼치기"));
    EXPECT_EQ(chevron->toolTip(), QStringLiteral("펼치기"));
    EXPECT_EQ(read(banner), QStringLiteral("공지: Deploy on Friday"));
    l10n.setLocale(QStringLiteral("en"));
}

TEST_F(MessageListPaneTest, NoticeBannerCollapsesAndTheEditDialogRefusesBlankText) {
    // The banner and the dialog need no more than a parent window, so open() and its pane are not
    // used here.
    window = std::make_unique<QWidget>();
    window->resize(420, 600);
    auto* banner = new NoticeBanner(window.get());
    banner->setGeometry(0, 0, 420, 200);
    const QString longNotice =
        QStringLiteral("Line one of the notice.\nLine two.\nLine three that is hidden at first.");
    banner->setNotice(longNotice);
    window->show();
    QApplication::processEvents();
    auto* text = banner->findChild<QLabel*>(QStringLiteral("notice_text"));
    auto* chevron = banner->findChild<QToolButton*>(QStringLiteral("notice_chevron"));
    // The word "hidden" stands only on the notice's third line. The collapsed label holds a
    // shortened text, so looking for that word tells the collapsed banner from the open one.
    EXPECT_FALSE(text->text().contains(QStringLiteral("hidden")));
    EXPECT_EQ(chevron->toolTip(), QStringLiteral("Expand"));
    QSignalSpy toggled(banner, &NoticeBanner::toggled);
    // The click is only checked for its signal; the test itself then opens the banner through
    // setCollapsed().
    QTest::mouseClick(banner, Qt::LeftButton, {}, QPoint(200, 10));
    EXPECT_EQ(toggled.size(), 1);
    banner->setCollapsed(false);
    EXPECT_EQ(text->text(), longNotice);
    EXPECT_EQ(chevron->toolTip(), QStringLiteral("Collapse"));
    // The bar follows the theme: light on the light one, dark on the dark one, its text legible on both.
    auto& themes = kit::theme::ThemeManager::instance();
    // Dark comes first so that the loop ends with the shared theme manager back on light.
    for (const bool dark : {true, false}) {
        themes.setMode(dark ? kit::theme::ThemeMode::Dark : kit::theme::ThemeMode::Light);
        QApplication::processEvents();
        // A point close to the corner gives the bar's fill, away from the text.
        const QColor fill = banner->grab().toImage().pixelColor(4, 4);
        const QColor ink = text->palette().color(QPalette::WindowText);
        if (dark) {
            EXPECT_LT(fill.lightnessF(), 0.35) << fill.name().toStdString();
        } else {
            EXPECT_GT(fill.lightnessF(), 0.8) << fill.name().toStdString();
        }
        // The text must stand well apart from its own background, whichever is the lighter one. On
        // a fill of 0.30 its lightness has to be above 0.75, on a fill of 0.90 below 0.45.
        EXPECT_GT(std::abs(ink.lightnessF() - fill.lightnessF()), 0.45) << ink.name().toStdString();
    }

    // The start value is not one the dialog is expected to return, so a result that was never
    // assigned cannot pass the last check.
    std::optional<QString> result = QStringLiteral("unset");
    bool done = false;
    // A coroutine made from a lambda goes on reading its captures from the lambda object after
    // each suspension. `run` therefore has a name and lives until the test ends, as do the two
    // locals it refers to.
    auto run = [&]() -> QCoro::Task<> {
        result = co_await showNoticeEditDialog(window.get(), QStringLiteral("Old notice"));
        done = true;
    };
    // Runs as far as the open dialog and then comes back here, which lets the test act as the
    // member while the task waits.
    auto task = run();
    QApplication::processEvents();
    auto* field = window->findChild<QPlainTextEdit*>(QStringLiteral("notice_field"));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->toPlainText(), QStringLiteral("Old notice"));
    field->setPlainText(QStringLiteral("   \n  "));
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("notice_submit")), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(done) << "white space only cannot be announced";
    field->setPlainText(QStringLiteral("  Office closed Friday  "));
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("notice_submit")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 2000));
    // The field held two spaces on either side, so the dialog returns the text trimmed at both
    // ends.
    EXPECT_EQ(result, QStringLiteral("Office closed Friday"));
}

} // namespace
} // namespace vl
