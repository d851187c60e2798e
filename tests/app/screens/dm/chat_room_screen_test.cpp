// The chat room against a scripted service: a failed first load, failed sends, the file limit and the looks.
#include "app/chat/chat_errors.h"
#include "app/chat/chat_media_format.h"
#include "app/l10n/app_localizations.h"
#include "kit/http/http_error.h"

#include <boost/json.hpp>
#include "app/screens/dm/message_list/message_list_view.h"
#include "app/l10n/localization_scope.h"
#include "app/chat/chat_channels.h"
#include "app/chat/chat_connection.h"
#include "app/screens/dm/chat_composer.h"
#include "app/screens/dm/chat_room_screen.h"
#include "tests/support/app_look.h"
#include "kit/prefs/prefs_store.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/snack_bar_host.h"
#include "app/config/platform_services.h"
#include <velmora/services/file_selector.h>
#include "kit/theme/theme_manager.h"
#include "tests/app/chat/chat_messages_fakes.h"
#include "tests/app/chat/todo/chat_todo_fakes.h"
#include "app/chat/chat_read_mark.h"
#include "app/screens/dm/widgets/reply_quote.h"
#include "app/screens/dm/widgets/sticker_image.h"
#include "app/images/user_avatar.h"
#include <QAbstractButton>
#include <QPointer>
#include <QSet>
#include <QToolButton>

#include <QApplication>
#include <functional>
#include <QClipboard>
#include <QTextCursor>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace vl {
namespace {

using namespace test;

// Checks the chat's helper functions with tables of cases, then drives a real ChatRoomScreen for
// channel "c" by keyboard, mouse and realtime events. The fixture swaps the realtime link and the
// message and to-do services for fakes through their factories, so this must happen before a room
// is built. A room test queues its pages, opens the room and waits until a message is listed
// before it acts. Results are read from the widgets, from the shared container or from the fake's
// call log. They arrive through the event loop, so expected results are polled for, while things
// that must not happen are checked after a fixed wait.
TEST(ChatMediaFormat, FileLimitAndPlaybackTimes) {
    // 25 * 1024 * 1024 = 26214400 bytes is the largest size that fits; one byte more does not.
    EXPECT_TRUE(chatFileFits(26214400));
    EXPECT_FALSE(chatFileFits(26214401));
    // The total length picks the form, not the position. A total of 120000 ms is under an hour, so
    // 65 seconds read 01:05.
    EXPECT_EQ(formatPlaybackTime(65000, 120000), QStringLiteral("01:05"));
    EXPECT_EQ(formatPlaybackTime(0, 0), QStringLiteral("00:00"));
    // 3907 seconds are 1 hour, 5 minutes and 7 seconds. With such a total even the seventh second
    // is written with its hour, so the form does not change during playback.
    EXPECT_EQ(formatPlaybackTime(3907000, 3907000), QStringLiteral("1:05:07"));
    EXPECT_EQ(formatPlaybackTime(7000, 3907000), QStringLiteral("0:00:07"));
}

TEST(ChatErrors, CodesFromTheServiceAnswer) {
    const AppLocalizationsEn l10n;
    // Wraps a JSON body in the kind of HTTP error a refused request raises, with status 400
    // throughout, so the cases differ in the body alone.
    const auto answer = [](const char* body) {
        kit::http::Response response;
        response.statusCode = 400;
        response.data = boost::json::parse(body);
        return std::make_exception_ptr(
            kit::http::HttpError(kit::http::ErrorKind::badResponse, {}, response, QStringLiteral("refused")));
    };
    struct Case {
        const char* what;
        std::exception_ptr error;
        QString expected;
    };
    // A message of its own needs a known code given as text. An unknown code, a code of another
    // JSON type and an error that did not come from HTTP all end in the caller's fallback.
    const Case cases[] = {
        {"a known code", answer(R"({"error":"FILE_TOO_LARGE"})"), "The file is too large to send."},
        {"file type", answer(R"({"error":"FILE_TYPE_NOT_ALLOWED"})"), "This file type can't be sent."},
        {"operator", answer(R"({"error":"OPERATOR_MUST_TRANSFER"})"),
         "Transfer the operator role to another member before leaving."},
        {"an unknown code", answer(R"({"error":"NOPE"})"), "fallback"},
        {"a number is no code", answer(R"({"error":7})"), "fallback"},
        {"not an HTTP error", std::make_exception_ptr(std::runtime_error("x")), "fallback"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(chatErrorMessage(l10n, c.error, QStringLiteral("fallback")), c.expected);
    }
}

// Gives each test its own preferences file, container and fakes, and leaves building the room to
// open(), so that a test can script the services first.
class ChatRoomScreenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::loadAppLook(); }
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Points the preferences at the temporary folder, so nothing stored by an earlier run or
        // by the real application takes part.
        kit::prefs::PrefsStore::setSharedPath(dir.filePath(QStringLiteral("prefs.json")));
        // The expected texts below are the English ones.
        l10n.setLocale(QStringLiteral("en"));
        // The factories capture this fixture. They hand out the same fake each time, so a room
        // that is closed and opened again meets the same service and the call log carries on.
        messengerRealtimeFactoryForTesting() = [this] { return realtime; };
        chatMessagesApiFactoryForTesting() = [this] { return api; };
        chatTodoApiFactoryForTesting() = [this] { return todos; };
    }
    void TearDown() override {
        // The room goes first, while the factories still answer; after that they are cleared,
        // because their captured pointer would outlive the fixture.
        room.reset();
        messengerRealtimeFactoryForTesting() = nullptr;
        chatMessagesApiFactoryForTesting() = nullptr;
        chatTodoApiFactoryForTesting() = nullptr;
    }
    // The router pointer is empty, so the room runs without navigation. When reopening, reset the
    // room first: the assignment here builds the new room before it destroys an old one.
    void open() {
        room = std::make_unique<ChatRoomScreen>(container, std::make_shared<QPointer<kit::router::Router>>(),
                                                QStringLiteral("c"));
        room->resize(420, 560);
        room->show();
    }
    template <class W>
    W* find(const QString& name) {
        return room->findChild<W*>(name);
    }
    MessageListView* list() { return room->findChild<MessageListView*>(); }
    // Also false while the list does not exist yet, which lets a test poll it straight after
    // open().
    bool shows(const QString& messageId) { return list() && list()->messageModel()->rowOfMessage(messageId) >= 0; }
    // The error button of the first failed pending row, in the list's viewport; none while there is none.
    std::optional<QPoint> retryButton() {
        MessageListView* view = list();
        if (!view)
            return std::nullopt;
        const auto& rows = view->messageModel()->rows();
        for (int i = 0; i < int(rows.size()); ++i)
            if (rows[std::size_t(i)].kind == MessageRowKind::Pending && rows[std::size_t(i)].pending().failed) {
                // Scroll before measuring, because the row's rectangle is in viewport coordinates
                // and moves with the offset. The button's place within the row is then added to
                // the row's corner.
                view->scrollToBottom();
                return view->rowRect(i).topLeft() + view->layoutOf(i).pendingLead.center();
            }
        return std::nullopt;
    }
    static void savePng(QWidget& widget, const QString& name) {
        // Pictures are written just when an output folder is set; otherwise this returns before
        // the wait and costs nothing.
        if (qEnvironmentVariableIsEmpty("VL_TEST_OUTPUT"))
            return;
        QTest::qWait(30); // lets new rows show and the layout settle
        test::saveShot(widget, name);
    }

    QTemporaryDir dir;
    LocalizationScope l10n;
    kit::ProviderContainer container;
    std::shared_ptr<FakeApi> api = std::make_shared<FakeApi>(kit::defaultClock());
    std::shared_ptr<test::FakeTodoApi> todos = std::make_shared<test::FakeTodoApi>();
    std::shared_ptr<SocketRealtime> realtime = std::make_shared<SocketRealtime>();
    // Declared last so that it is destroyed first, ahead of the container it was built on.
    std::unique_ptr<ChatRoomScreen> room;
};

TEST_F(ChatRoomScreenTest, AFailedFirstLoadOffersRetry) {
    // An empty entry makes the first page request fail.
    api->pages.push_back(std::nullopt);
    open();
    auto* retry = find<QPushButton>(QStringLiteral("chat_load_retry"));
    ASSERT_TRUE(retry);
    ASSERT_TRUE(QTest::qWaitFor([&] { return retry->isVisible(); }, 5000));
    // The good page has to be queued before the press, since the retry takes the next entry.
    api->pages.push_back(page(1, 3, false));
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(QStringLiteral("3")); }, 5000));
    EXPECT_FALSE(retry->isVisible());
}

TEST_F(ChatRoomScreenTest, AFailedSendStaysWithRetryAndDiscardAfterTheRoomCloses) {
    api->pages.push_back(page(1, 3, false));
    api->failSends = true;
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(QStringLiteral("3")); }, 5000));
    auto* field = find<ComposerField>(QStringLiteral("chat_field"));
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("hello there"));
    QTest::keyClick(field, Qt::Key_Return);
    // The field empties at once, before the service has answered; the text lives on in the pending
    // row.
    EXPECT_TRUE(field->text().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return retryButton().has_value(); }, 5000));
    savePng(*room, QStringLiteral("chat_room_failed_send_light"));

    // The failed message is kept in the container and not in the widget, so a new room for the
    // same channel must list it again with its retry button.
    room.reset(); // closed while the message is undelivered
    QTest::qWait(50);
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return retryButton().has_value(); }, 5000));
    api->failSends = false;
    QApplication::processEvents();
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, *retryButton());
    // Reads afresh on each call; a state stored once would not show the later delivery.
    const auto state = [&] { return container.read(chatMessagesProvider(QStringLiteral("c"))); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return state().pending.isEmpty(); }, 5000));
    const QString clientId = state().messages.back().clientMsgId.value_or(QString());
    // The failed attempt and the retry are both logged, under the same client id. A retry with a
    // new id would leave one match here.
    EXPECT_EQ(api->calls.filter(QStringLiteral("rest text hello there ") + clientId).size(), 2);
    EXPECT_TRUE(shows(state().messages.back().id));
}

TEST_F(ChatRoomScreenTest, FilesAboveTwentyFiveMebibytesAreRefusedBeforeReading) {
    api->pages.push_back(page(1, 1, false));
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(QStringLiteral("1")); }, 5000));
    // Makes a file of an exact size by resizing it instead of writing its content, and returns its
    // path.
    const auto sparse = [&](const char* name, qint64 size) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.resize(size);
        return f.fileName();
    };
    // One byte over the limit.
    room->sendPickedPath(sparse("big.bin", 26214401));
    QWidget* notice = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (notice = room->findChild<QWidget*>(QStringLiteral("noticeDialog"))) && notice->isVisible(); },
        5000));
    EXPECT_EQ(notice->findChild<QLabel*>(QStringLiteral("dialogMessage"))->text(),
              QStringLiteral("File is too large (max 25MB)"));
    // The dialog may be deleted when it closes, so the wait accepts either a cleared pointer or a
    // hidden widget.
    QPointer<QWidget> open(notice);
    QTest::mouseClick(notice->findChild<QPushButton*>(QStringLiteral("dialogConfirmButton")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !open || !open->isVisible(); }, 5000));
    // The refusal came before the upload call, not from the service.
    EXPECT_TRUE(api->calls.filter(QStringLiteral("upload")).isEmpty());

    // Exactly the limit goes through, and the logged call carries the file's name and its full
    // size.
    room->sendPickedPath(sparse("exact.bin", 26214400));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !api->calls.filter(QStringLiteral("upload")).isEmpty(); }, 5000));
    const QString upload = api->calls.filter(QStringLiteral("upload")).front();
    EXPECT_TRUE(upload.startsWith(QStringLiteral("upload exact.bin ")));
    EXPECT_TRUE(upload.contains(QStringLiteral(" 26214400 ")));
    QTest::qWait(200);
    savePng(*room, QStringLiteral("chat_room_light"));
    kit::theme::ThemeManager::instance().setMode(kit::theme::ThemeMode::Dark);
    QApplication::processEvents();
    savePng(*room, QStringLiteral("chat_room_dark"));
    // The theme manager is shared by the whole process, so a dark theme left on would colour the
    // tests that follow.
    kit::theme::ThemeManager::instance().setMode(kit::theme::ThemeMode::Light);
}

TEST(ChatReadMark, TheDividerSitsAboveTheFirstUnreadMessageOfOthers) {
    // Ids are given as text and turned into numbers for msg(); the type defaults to an ordinary
    // text message.
    const auto message = [](const char* id, const char* sender, const char* type = "text") {
        MessageDto m = msg(QString::fromLatin1(id).toLongLong(), QString::fromLatin1(sender));
        m.type = QString::fromLatin1(type);
        return m;
    };
    // The reader is member "1", so 9 and 11 are their own messages, 10 is an admin message, and 8
    // and 12 come from others.
    const QList<MessageDto> list = {message("8", "2"), message("9", "1"), message("10", "2", "admin"),
                                    message("11", "1"), message("12", "3")};
    struct Case {
        const char* what;
        std::optional<QString> mark;
        std::optional<QString> expected;
    };
    // From mark 9, message 10 is skipped as admin and 11 as own, which leaves 12. Compared as
    // text, "10" to "12" would all sort before "9" and no divider would be found. From mark 7 the
    // very next message, 8, already qualifies.
    const Case cases[] = {
        {"no mark, no divider", std::nullopt, std::nullopt},
        {"numeric order: 10 and up come after 9", QStringLiteral("9"), QStringLiteral("12")},
        {"own and admin messages are skipped", QStringLiteral("8"), QStringLiteral("12")},
        {"an older mark", QStringLiteral("7"), QStringLiteral("8")},
        {"everything read", QStringLiteral("12"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(firstUnreadId(list, c.mark, QStringLiteral("1")), c.expected);
    }

    ChannelDto channel;
    channel.id = QStringLiteral("c");
    // The third value is the member's read mark, which comes back below when something is unread.
    channel.members = {ChannelMemberDto{QStringLiteral("1"), QStringLiteral("member"), QStringLiteral("41")}};
    channel.unreadCount = 0;
    EXPECT_EQ(initialReadMark(channel, QStringLiteral("1")), std::nullopt) << "nothing unread: no divider";
    channel.unreadCount = 3;
    EXPECT_EQ(initialReadMark(channel, QStringLiteral("1")), QStringLiteral("41"));
    EXPECT_EQ(initialReadMark(channel, QStringLiteral("2")), std::nullopt) << "not a member";
    // Without a known member there is nobody to look the mark up for.
    EXPECT_EQ(initialReadMark(channel, std::nullopt), std::nullopt);
}

TEST(ChatSharedViews, ReplyPreviewsInitialsAndStickerPictures) {
    const AppLocalizationsEn l;
    ReplyPreviewDto preview;
    preview.type = QStringLiteral("sticker");
    EXPECT_EQ(replyPreviewText(l, preview), QStringLiteral("(Sticker)"));
    // A file without a name falls back to the general word; once the name is set, the name wins.
    preview.type = QStringLiteral("file");
    EXPECT_EQ(replyPreviewText(l, preview), QStringLiteral("File"));
    preview.fileName = QStringLiteral("plan.pdf");
    EXPECT_EQ(replyPreviewText(l, preview), QStringLiteral("plan.pdf"));
    // The file name is still set here, yet the result is empty: the type decides which value is
    // read, and the text is missing.
    preview.type = QStringLiteral("text");
    EXPECT_EQ(replyPreviewText(l, preview), QString());
    preview.text = QStringLiteral("see you");
    EXPECT_EQ(replyPreviewText(l, preview), QStringLiteral("see you"));

    // An empty name still needs something to draw. Latin letters are raised to capitals, and a
    // Hangul syllable is used as it is.
    EXPECT_EQ(avatarInitial(QString()), QStringLiteral("?"));
    EXPECT_EQ(avatarInitial(QStringLiteral("mina")), QStringLiteral("M"));
    EXPECT_EQ(avatarInitial(QStringLiteral("김민아")), QStringLiteral("김"));

    EXPECT_EQ(stickerAsset(QStringLiteral("hello")), QStringLiteral("assets/stickers/torvely/hello.png"));
    QSet<QByteArray> pictures;
    for (const auto& sticker : kChatStickers) {
        const QImage picture = stickerPicture(QString::fromLatin1(sticker.id), 120);
        ASSERT_FALSE(picture.isNull()) << sticker.id;
        // The byte array copies the pixels, so the entry outlives the picture. Equal pictures
        // would collapse into one entry, which is what the count below relies on.
        pictures.insert(QByteArray(reinterpret_cast<const char*>(picture.constBits()), picture.sizeInBytes()));
    }
    EXPECT_EQ(pictures.size(), 16) << "every sticker has a picture of its own";
    EXPECT_TRUE(stickerPicture(QStringLiteral("nope"), 120).isNull());
    StickerImage unknown(QStringLiteral("nope"), QStringLiteral("(Sticker)"));
    // An unknown sticker takes half the height of a real one, 60 against 120, and does not fail.
    EXPECT_EQ(unknown.sizeHint(), QSize(120, 60));
    StickerImage known(QStringLiteral("thanks"), QString());
    EXPECT_EQ(known.sizeHint(), QSize(120, 120));
    // The label passed in is empty, so this name comes from the sticker's own data.
    EXPECT_EQ(known.accessibleName(), QStringLiteral("고마워요"));
}

TEST_F(ChatRoomScreenTest, TheComposerSendsWithEnterAndStickersFromThePanel) {
    api->pages.push_back(page(1, 2, false));
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(QStringLiteral("2")); }, 5000));
    auto* field = find<ComposerField>(QStringLiteral("chat_field"));
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("first line"));
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(field, QStringLiteral("second  "));
    EXPECT_EQ(field->text(), QStringLiteral("first line\nsecond  ")) << "Shift+Enter starts a new line";
    const int oneLine = find<ComposerField>(QStringLiteral("chat_field"))->height();
    EXPECT_GT(oneLine, 0);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !api->calls.filter(QStringLiteral("rest text")).isEmpty(); }, 5000));
    // The log puts the text straight after "rest text ", so the line break typed with Shift+Enter
    // is seen to reach the service.
    EXPECT_TRUE(api->calls.filter(QStringLiteral("rest text"))
                    .front()
                    .startsWith(QStringLiteral("rest text first line\nsecond ")));
    EXPECT_TRUE(field->text().isEmpty());

    // At most 5000 characters, however they arrive.
    field->insertPlainText(QString(6000, QLatin1Char('a')));
    EXPECT_EQ(field->text().size(), ComposerField::kMaxLength);
    field->clear();

    // White space alone sends nothing.
    api->calls.clear();
    QTest::keyClicks(field, QStringLiteral("   "));
    QTest::keyClick(field, Qt::Key_Return);
    // Nothing can be polled for when nothing should happen, so the test allows a fixed time for a
    // wrong send to appear.
    QTest::qWait(150);
    EXPECT_TRUE(api->calls.filter(QStringLiteral("rest text")).isEmpty());
    field->clear();

    // The sticker button opens the panel and takes the focus away; a press in the field closes it.
    auto* toggle = find<QToolButton>(QStringLiteral("sticker_toggle"));
    QTest::mouseClick(toggle, Qt::LeftButton);
    auto* panel = find<StickerPanel>(QStringLiteral("sticker_panel"));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(field->hasFocus());
    // The press goes to the viewport, the child widget that receives mouse events in a scrolling
    // text field.
    QTest::mouseClick(field->viewport(), Qt::LeftButton);
    EXPECT_FALSE(panel->isVisible());
    QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_TRUE(panel->isVisible());
    savePng(*room, QStringLiteral("chat_room_stickers_light"));
    kit::theme::ThemeManager::instance().setMode(kit::theme::ThemeMode::Dark);
    QApplication::processEvents();
    savePng(*room, QStringLiteral("chat_room_stickers_dark"));
    kit::theme::ThemeManager::instance().setMode(kit::theme::ThemeMode::Light);
    // Choosing a sticker both closes the panel and sends; no press on the send button is needed.
    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("sticker_wow")), Qt::LeftButton);
    EXPECT_FALSE(panel->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !api->calls.filter(QStringLiteral("sticker wow")).isEmpty(); }, 5000));
}

// Sending a text leaves the list where the member scrolled it; a sticker takes it to the end.
TEST_F(ChatRoomScreenTest, ASentStickerScrollsToTheEndButASentTextDoesNot) {
    // Forty messages are more than the 560-pixel room can show, so the list has somewhere to
    // scroll.
    api->pages.push_back(page(1, 40, false));
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(QStringLiteral("40")); }, 5000));
    MessageListView* view = list();
    // Each case holds the action, the start of the log entry that proves the send, and whether the
    // list must end up at the bottom.
    struct Case {
        const char* what;
        std::function<void()> send;
        QString call;
        bool toEnd;
    };
    const Case cases[] = {
        {"text",
         [&] {
             auto* field = find<ComposerField>(QStringLiteral("chat_field"));
             field->setFocus();
             QTest::keyClicks(field, QStringLiteral("hello"));
             QTest::keyClick(field, Qt::Key_Return);
         },
         QStringLiteral("rest text hello"), false},
        {"sticker",
         [&] {
             QTest::mouseClick(find<QToolButton>(QStringLiteral("sticker_toggle")), Qt::LeftButton);
             QTest::mouseClick(find<QAbstractButton>(QStringLiteral("sticker_wow")), Qt::LeftButton);
         },
         QStringLiteral("sticker wow"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTest::qWait(50);
        view->layoutNow();
        // Each case starts from the top, far from the end, so a jump to the bottom cannot be
        // missed.
        view->jumpTo(view->minExtent());
        const int scrolledTo = view->offset();
        // If everything fitted, top and bottom would be the same place and neither case would
        // prove anything.
        ASSERT_LT(scrolledTo, view->maxExtent());
        c.send();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !api->calls.filter(c.call).isEmpty(); }, 5000));
        // Gives a late scroll time to happen. The layout is then brought up to date, so that the
        // end of the list takes in the new row.
        QTest::qWait(100);
        view->layoutNow();
        if (c.toEnd)
            EXPECT_EQ(view->offset(), view->maxExtent());
        else
            EXPECT_EQ(view->offset(), scrolledTo);
    }
}

// A paste is held to the typing limit: only what fits goes in, the member is told, and what is sent is that.
TEST_F(ChatRoomScreenTest, APasteIsHeldToTheLimitAndTheMemberIsTold) {
    api->pages.push_back(page(1, 2, false));
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(QStringLiteral("2")); }, 5000));
    // The room is its parent and deletes it. The notices raised by the composer are read from this
    // host.
    auto* snackBars = new kit::ui::SnackBarHost(room.get());
    auto* field = find<ComposerField>(QStringLiteral("chat_field"));
    field->setFocus();
    const int limit = ComposerField::kMaxLength;
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 units
    struct Case {
        const char* what;
        QString before;
        int selected; // characters selected at the end before the paste
        QString pasted;
        QString after;
        bool told;
    };
    // With a limit of 5000, 4997 characters leave room for "bcd" out of "bcdef". Over a full field
    // with 4 selected, 5000 - 4 + 4 is still 5000, so nothing is cut and no notice appears. At
    // 4999 one unit is free but the emoji needs two, so none of it goes in.
    const Case cases[] = {
        {"a huge paste into an empty field",
         {},
         0,
         QString(60000, QLatin1Char('p')),
         QString(limit, QLatin1Char('p')),
         true},
        {"a paste that fits", QStringLiteral("ab"), 0, QStringLiteral("cd"), QStringLiteral("abcd"), false},
        {"a paste that overflows what is there", QString(limit - 3, QLatin1Char('a')), 0, QStringLiteral("bcdef"),
         QString(limit - 3, QLatin1Char('a')) + QStringLiteral("bcd"), true},
        {"a paste over a selection counts what it replaces", QString(limit, QLatin1Char('a')), 4,
         QStringLiteral("wxyz"), QString(limit - 4, QLatin1Char('a')) + QStringLiteral("wxyz"), false},
        {"a cut never splits a character", QString(limit - 1, QLatin1Char('a')), 0, emoji + emoji,
         QString(limit - 1, QLatin1Char('a')), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        field->setPlainText(c.before);
        QTextCursor cursor = field->textCursor();
        cursor.movePosition(QTextCursor::End);
        // Moves back from the end while the anchor stays, which selects the last characters; with
        // 0 the cursor simply stays at the end.
        cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, c.selected);
        field->setTextCursor(cursor);
        // Takes down the notice of the case before, so that one showing afterwards belongs to this
        // paste.
        snackBars->hideCurrent();
        QApplication::clipboard()->setText(c.pasted);
        field->paste();
        QApplication::processEvents();
        EXPECT_EQ(field->text().size(), c.after.size());
        EXPECT_EQ(field->text(), c.after);
        EXPECT_EQ(snackBars->isShowing(), c.told);
        if (c.told) {
            EXPECT_EQ(snackBars->currentText(), l10n.localizations().chatPasteTooLong(QString::number(limit)));
            // The notice leaves the composer's controls in sight, the field grown with the paste included.
            QApplication::processEvents();
            // Both rectangles are mapped to the room's coordinates, as the controls and the bar
            // may have different parents.
            const QRect bar(snackBars->mapTo(room.get(), QPoint()), snackBars->size());
            for (const char* name : {"chat_attach", "sticker_toggle", "chat_field", "chat_send"}) {
                auto* control = find<QWidget>(QString::fromLatin1(name));
                const QRect shown(control->mapTo(room.get(), QPoint()), control->size());
                EXPECT_FALSE(bar.intersects(shown)) << name;
            }
        }
    }
    savePng(*room, QStringLiteral("chat_room_paste_notice"));

    field->clear();
    QApplication::clipboard()->setText(QString(60000, QLatin1Char('s')));
    field->paste();
    api->calls.clear();
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !api->calls.filter(QStringLiteral("rest text")).isEmpty(); }, 5000));
    const QString sent = api->calls.filter(QStringLiteral("rest text")).front();
    // The space after the text is part of the check: it proves that exactly 5000 characters were
    // sent, since one more would stand in its place.
    EXPECT_TRUE(sent.startsWith(QStringLiteral("rest text ") + QString(limit, QLatin1Char('s')) + QLatin1Char(' ')))
        << "what is sent is what the field held";
}

TEST_F(ChatRoomScreenTest, AFrozenChannelLocksTheComposerOfMembers) {
    api->pages.push_back(page(1, 2, false));
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(QStringLiteral("2")); }, 5000));
    // The panel is opened first, so that the freeze has something to close.
    QTest::mouseClick(find<QToolButton>(QStringLiteral("sticker_toggle")), Qt::LeftButton);
    ASSERT_TRUE(find<StickerPanel>(QStringLiteral("sticker_panel"))->isVisible());

    ChannelDto channel;
    channel.id = QStringLiteral("c");
    channel.type = QStringLiteral("group");
    channel.name = QStringLiteral("Design team");
    channel.isFrozen = true;
    // The change arrives as a server update to the channel list, with no call on the room itself;
    // the room has to pick it up from the container.
    container.notifier(chatChannelsProvider).upsertFromServer(channel);
    QApplication::processEvents();
    auto* field = find<ComposerField>(QStringLiteral("chat_field"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("chat_title"))->text(), QStringLiteral("Design team"));
    EXPECT_TRUE(find<QLabel>(QStringLiteral("chat_frozen"))->isVisible());
    // No role is set on the channel, and that is treated as a plain member: the field becomes
    // read-only and its hint gives the reason.
    EXPECT_TRUE(field->isReadOnly());
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Only operators can send messages"));
    EXPECT_FALSE(find<StickerPanel>(QStringLiteral("sticker_panel"))->isVisible());
    for (const char* name : {"chat_attach", "sticker_toggle", "chat_send"})
        EXPECT_FALSE(find<QToolButton>(QString::fromLatin1(name))->isEnabled()) << name;
    savePng(*room, QStringLiteral("chat_room_frozen_light"));

    // An operator composes as usual.
    channel.myRole = QStringLiteral("operator");
    // The channel is still frozen; only the role differs from the update before.
    container.notifier(chatChannelsProvider).upsertFromServer(channel);
    QApplication::processEvents();
    EXPECT_FALSE(field->isReadOnly());
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Type a message"));
    EXPECT_TRUE(find<QToolButton>(QStringLiteral("chat_send"))->isEnabled());
}

TEST_F(ChatRoomScreenTest, AReplyGoesWithTheNextTextOrStickerButNotWithAFile) {
    api->pages.push_back(page(1, 3, false));
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(QStringLiteral("3")); }, 5000));
    // Position 1 in the loaded page is message 2, which is why the quote reads "text 2" and the
    // sent reply ends in 2.
    const auto quoted = [&] { return container.read(chatMessagesProvider(QStringLiteral("c"))).messages.at(1); };
    // Opens the sticker panel, so that starting the reply can be seen to close it.
    QTest::mouseClick(find<QToolButton>(QStringLiteral("sticker_toggle")), Qt::LeftButton);
    room->startReply(quoted());
    auto* field = find<ComposerField>(QStringLiteral("chat_field"));
    auto* row = find<QWidget>(QStringLiteral("reply_row"));
    EXPECT_TRUE(row->isVisible());
    EXPECT_FALSE(find<StickerPanel>(QStringLiteral("sticker_panel"))->isVisible()) << "a reply closes the panel";
    EXPECT_EQ(find<ReplyQuote>(QStringLiteral("reply_quote"))->text(), QStringLiteral("text 2"));
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Write a reply"));
    savePng(*room, QStringLiteral("chat_room_reply_light"));

    // A file leaves the reply where it is.
    QFile small(dir.filePath(QStringLiteral("note.txt")));
    ASSERT_TRUE(small.open(QIODevice::WriteOnly));
    small.write("hi");
    // Closing flushes the two bytes to disk before the room reads the file.
    small.close();
    room->sendPickedPath(small.fileName());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !api->calls.filter(QStringLiteral("upload note.txt")).isEmpty(); }, 5000));
    EXPECT_TRUE(row->isVisible());

    // The next text carries it and ends it.
    QTest::keyClicks(field, QStringLiteral("agreed"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !api->calls.filter(QStringLiteral("rest text agreed")).isEmpty(); }, 5000));
    // The quoted message's id travels with the send, as the last part of the log entry.
    EXPECT_TRUE(api->calls.filter(QStringLiteral("rest text agreed")).front().endsWith(QStringLiteral(" reply 2")));
    EXPECT_FALSE(row->isVisible());
    // The reply is cleared from the room's state as well as from view, so a second text would not
    // carry it again.
    EXPECT_FALSE(room->replyTo().has_value());

    // Cancel reply removes it without sending.
    room->startReply(quoted());
    QTest::mouseClick(find<QToolButton>(QStringLiteral("reply_cancel")), Qt::LeftButton);
    EXPECT_FALSE(row->isVisible());
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Type a message"));
}

TEST_F(ChatRoomScreenTest, TheConnectionIsHeldWhileShownAndGivenBackOncePausedOrClosed) {
    api->pages.push_back(page(1, 1, false));
    open();
    // Counts the holders of the shared chat connection; with a single room it is 1 or 0.
    const auto holders = [&] { return container.read(chatRefCountProvider); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return room->holdsConnection(); }, 5000));
    EXPECT_EQ(holders(), 1);
    // One pass may queue further work, so a few passes are made before the count is read.
    const auto settle = [] {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    };
    for (auto state : {Qt::ApplicationInactive, Qt::ApplicationHidden}) {
        // The signal is emitted by hand, as a test cannot put the application into these states
        // itself.
        emit qApp->applicationStateChanged(state);
        settle();
        EXPECT_EQ(holders(), 1) << "inactive and hidden change nothing";
    }
    // A desktop never suspends the application: the minimised or hidden window is what pauses the room.
    const struct {
        const char* what;
        std::function<void()> act;
        int holders;
    } steps[] = {
        {"minimised", [&] { room->showMinimized(); }, 0},
        {"suspended as well", [&] { emit qApp->applicationStateChanged(Qt::ApplicationSuspended); }, 0},
        {"restored", [&] { room->showNormal(); }, 1},
        {"active as well", [&] { emit qApp->applicationStateChanged(Qt::ApplicationActive); }, 1},
        {"hidden", [&] { room->hide(); }, 0},
        {"shown", [&] { room->show(); }, 1},
        {"minimised again", [&] { room->showMinimized(); }, 0},
    };
    // Two sources can report the same pause. Suspending a minimised room must not release a second
    // time, and becoming active after the restore must not take a second hold, so the count never
    // leaves 0 and 1. The room's own flag has to agree at each step.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        settle();
        EXPECT_EQ(holders(), step.holders);
        EXPECT_EQ(room->holdsConnection(), step.holders == 1);
    }
    room.reset(); // closed while paused: nothing is released twice
    QTest::qWait(20);
    EXPECT_EQ(holders(), 0);

    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return room->holdsConnection(); }, 5000));
    room.reset();
    // The room is already gone, yet its hold still counts; the release runs a little later from
    // the event loop.
    EXPECT_EQ(holders(), 1) << "given back after the teardown, not during it";
    QTest::qWait(20);
    EXPECT_EQ(holders(), 0);
}

TEST_F(ChatRoomScreenTest, ARemovalOfThisChannelIsToldByItsReason) {
    api->pages.push_back(page(1, 1, false));
    open();
    auto* snackBars = new kit::ui::SnackBarHost(room.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(QStringLiteral("1")); }, 5000));
    // The reason is a known one, so the channel id alone decides that nothing is shown.
    realtime->send(ChannelRemovedEvent{QStringLiteral("elsewhere"), QStringLiteral("kicked")});
    EXPECT_FALSE(snackBars->isShowing()) << "another channel changes nothing";
    struct Case {
        const char* reason;
        QString text;
    };
    const Case cases[] = {
        {"kicked", QStringLiteral("The operator removed you from this conversation.")},
        {"deleted", QStringLiteral("This conversation was deleted.")},
        {"left", QStringLiteral("You left this conversation on another device.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        // Without this the wait below could be satisfied by the notice of the previous reason.
        snackBars->hideCurrent();
        realtime->send(ChannelRemovedEvent{QStringLiteral("c"), QString::fromLatin1(c.reason)});
        ASSERT_TRUE(QTest::qWaitFor([&] { return snackBars->isShowing(); }, 2000));
        EXPECT_EQ(snackBars->currentText(), c.text);
    }
    snackBars->hideCurrent();
    // The channel is the right one but the reason has no text of its own. The fixed wait gives a
    // wrong notice time to appear.
    realtime->send(ChannelRemovedEvent{QStringLiteral("c"), QStringLiteral("archived")});
    QTest::qWait(50);
    EXPECT_FALSE(snackBars->isShowing()) << "another reason: no snack bar";
}

TEST_F(ChatRoomScreenTest, LiveMessagesAreMarkedReadOnlyWhileTheRoomsWindowIsActive) {
    api->pages.push_back(page(1, 2, false));
    open();
    room->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(room.get()));
    // Loading in an active window marks the newest loaded message as read; the live messages below
    // build on that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return api->calls.contains(QStringLiteral("rest read 2")); }, 5000));

    // Takes the activation away while the room stays open and visible, so activation is the one
    // thing that changes.
    QWidget other;
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    realtime->send(MessageNewEvent{msg(3)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(QStringLiteral("3")); }, 5000));
    // The message is already listed, so a read mark would have been sent by the end of this wait.
    QTest::qWait(200);
    EXPECT_FALSE(api->calls.contains(QStringLiteral("rest read 3"))) << "the member is in another window";

    // Coming back marks what arrived meanwhile, without a new message to set it off.
    room->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(room.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return api->calls.contains(QStringLiteral("rest read 3")); }, 5000));
    realtime->send(MessageNewEvent{msg(4)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return api->calls.contains(QStringLiteral("rest read 4")); }, 5000));
}

// In the shell the room sits in a tab that another tab covers, or in a window the member minimises; it stays
// alive and listening all the while.
TEST_F(ChatRoomScreenTest, LiveMessagesAreNotMarkedReadWhileTheRoomIsHiddenOrMinimised) {
    api->pages.push_back(page(1, 2, false));
    QWidget window;
    window.resize(420, 560);
    auto* tabs = new QStackedLayout(&window);
    // Built here instead of through open(), because it must sit inside the tabs. The window owns
    // it, so it is destroyed when the test body ends, before TearDown clears the factories.
    auto* shown = new ChatRoomScreen(container, std::make_shared<QPointer<kit::router::Router>>(), QStringLiteral("c"));
    auto* home = new QWidget;
    tabs->addWidget(shown);
    tabs->addWidget(home);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return api->calls.contains(QStringLiteral("rest read 2")); }, 5000));
    // Sends a live message and expects it to be stored but not marked read. It waits on the
    // container, since a covered list need not lay out new rows. Comparing the count with the id
    // works because ids run from 1 without gaps: after message 3 there are three messages.
    const auto arrivesUnread = [&](qint64 id) {
        realtime->send(MessageNewEvent{msg(id)});
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return container.read(chatMessagesProvider(QStringLiteral("c"))).messages.size() == id; }, 5000));
        QTest::qWait(200);
        EXPECT_FALSE(api->calls.contains(QStringLiteral("rest read %1").arg(id)));
    };
    const auto markedRead = [&](qint64 id) {
        return QTest::qWaitFor([&] { return api->calls.contains(QStringLiteral("rest read %1").arg(id)); }, 5000);
    };

    // The window itself stays active here, so activation alone must not count as reading.
    tabs->setCurrentWidget(home);
    {
        SCOPED_TRACE("another tab");
        arrivesUnread(3);
    }
    tabs->setCurrentWidget(shown);
    EXPECT_TRUE(markedRead(3)) << "shown again, what it shows is read";

    window.showMinimized();
    {
        SCOPED_TRACE("minimised");
        arrivesUnread(4);
    }
    window.showNormal();
    // Restoring alone may not make the window active again, and both are needed before messages
    // are marked.
    window.activateWindow();
    EXPECT_TRUE(markedRead(4));
}

// A picker that answers with the paths a test gives and records what it was asked for.
class PickingSelector final : public services::FileSelector {
public:
    QCoro::Task<QStringList> openFiles(services::OpenFilesOptions options) override {
        // Tells the two requests apart by their filters: the media entry passes some, the file
        // entry passes none.
        asked << (options.filters.isEmpty() ? QStringLiteral("any") : QStringLiteral("media"));
        auto copy = answer; // QCoro would move from the member
        co_return copy;
    }
    QCoro::Task<std::optional<QString>> saveFile(services::SaveFileOptions) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> pickFolder(services::PickFolderOptions) override { co_return std::nullopt; }
    QStringList answer;
    QStringList asked;
};

TEST_F(ChatRoomScreenTest, TheAttachSheetPicksMediaOrAnyFileByKeyboard) {
    PickingSelector selector;
    // The selector lives on this test's stack, so the global pointer to it is cleared at the end.
    PlatformServices::setFileSelector(&selector);
    api->pages.push_back(page(1, 1, false));
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(QStringLiteral("1")); }, 5000));
    QFile photo(dir.filePath(QStringLiteral("photo.png")));
    ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
    photo.write("png bytes");
    photo.close();
    selector.answer = {photo.fileName()};

    for (const char* entry : {"attach_media", "attach_file"}) {
        SCOPED_TRACE(entry);
        auto* attach = find<QToolButton>(QStringLiteral("chat_attach"));
        // Focus and the Space key stand in for a click, so the sheet is opened and answered
        // without the mouse.
        attach->setFocus(Qt::TabFocusReason);
        QTest::keyClick(attach, Qt::Key_Space);
        QPushButton* choice = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (choice = room->findChild<QPushButton*>(QString::fromLatin1(entry))) && choice->isVisible(); },
            2000));
        if (QString::fromLatin1(entry) == QLatin1String("attach_media"))
            savePng(*room, QStringLiteral("chat_room_attach_light"));
        choice->setFocus(Qt::TabFocusReason);
        // The button goes away with its sheet. Waiting until it is really deleted keeps the next
        // round from finding the old sheet, and shows that the sheet is gone before the test goes
        // on.
        QPointer<QWidget> chosen(choice);
        QTest::keyClick(choice, Qt::Key_Space);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !chosen || !chosen->isVisible(); }, 2000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !chosen; }, 2000)) << "the sheet closes first";
    }
    // Both entries were given the same photo, so one upload from each makes two.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return api->calls.filter(QStringLiteral("upload photo.png")).size() == 2; }, 5000));
    // The order matters: media was asked for first, then any file.
    EXPECT_EQ(selector.asked, (QStringList{QStringLiteral("media"), QStringLiteral("any")}));

    // Nothing chosen: nothing happens.
    selector.answer = {};
    room->findChild<QToolButton*>(QStringLiteral("chat_attach"))->click();
    QPushButton* file = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (file = room->findChild<QPushButton*>(QStringLiteral("attach_file"))) && file->isVisible(); },
        2000));
    file->click();
    QTest::qWait(100);
    // Still the two uploads from before; an empty choice adds none.
    EXPECT_EQ(api->calls.filter(QStringLiteral("upload")).size(), 2);
    PlatformServices::setFileSelector(nullptr);
}

} // namespace
} // namespace vl
