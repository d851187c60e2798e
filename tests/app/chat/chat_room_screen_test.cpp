// The chat room against a scripted service: a failed first load, failed sends, the file limit and the looks.
#include "app/chat/chat_errors.h"
#include "app/chat/chat_media_format.h"
#include "app/l10n/app_localizations.h"
#include "kit/http/http_error.h"

#include <boost/json.hpp>
#include "app/chat/message_list/message_list_view.h"
#include "app/l10n/localization_scope.h"
#include "app/screens/dm/chat_room_screen.h"
#include "app/theme/app_theme.h"
#include "kit/prefs/prefs_store.h"
#include "kit/theme/theme_manager.h"
#include "tests/app/chat/chat_messages_fakes.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace vl {
namespace {

using namespace test;

// The limit is inclusive: 25 * 1024 * 1024 = 26214400 bytes still fits and one byte more does not.
// The total, not the position, picks the playback format: 7 s of a 120 s clip would need no hour,
// but 7 s of 3907 s prints as 0:00:07, since 3907 = 3600 + 5 * 60 + 7 gives a total of 1:05:07.
TEST(ChatMediaFormat, FileLimitAndPlaybackTimes) {
    EXPECT_TRUE(chatFileFits(26214400));
    EXPECT_FALSE(chatFileFits(26214401));
    EXPECT_EQ(formatPlaybackTime(65000, 120000), QStringLiteral("01:05"));
    EXPECT_EQ(formatPlaybackTime(0, 0), QStringLiteral("00:00"));
    EXPECT_EQ(formatPlaybackTime(3907000, 3907000), QStringLiteral("1:05:07"));
    EXPECT_EQ(formatPlaybackTime(7000, 3907000), QStringLiteral("0:00:07"));
}

TEST(ChatErrors, CodesFromTheServiceAnswer) {
    const AppLocalizationsEn l10n;
    // Wraps a JSON body in the exception that a 400 answer raises. Its own message is "refused",
    // so a lookup that leaked that text instead of using the fallback would fail the cases below.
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
    // Only a known string code in "error" selects a localized text. An unknown code, a value of
    // another type and an exception that is not an HttpError all end at the caller's fallback.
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

// Gives each test its own preferences file, provider container and scripted fakes. A test fills
// the fake API first, then calls open(), and polls the widgets until the asynchronous work shows.
class ChatRoomScreenTest : public ::testing::Test {
protected:
    // The theme manager is shared by the whole process, so one setup serves the suite. With a zero
    // transition, a mode switch has no in-between colours for a picture to catch.
    static void SetUpTestSuite() {
        auto& themes = kit::theme::ThemeManager::instance();
        themes.setTransitionMs(0);
        themes.setThemes(buildAppTheme(), buildDarkTheme());
    }
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        kit::prefs::PrefsStore::setSharedPath(dir.filePath(QStringLiteral("prefs.json")));
        l10n.setLocale(QStringLiteral("en"));
        // Both factories hand out the fixture's own fakes, so every room opened in a test talks to
        // the same scripted objects. They have to be in place before open().
        messengerRealtimeFactoryForTesting() = [this] { return realtime; };
        chatMessagesApiFactoryForTesting() = [this] { return api; };
    }
    void TearDown() override {
        // The room goes first, while everything it uses still exists. The factories capture this
        // fixture and would be left with a dangling pointer if they outlived it.
        room.reset();
        messengerRealtimeFactoryForTesting() = nullptr;
        chatMessagesApiFactoryForTesting() = nullptr;
    }
    void open() {
        // The router pointer is empty, so the room has nothing to navigate with. The container
        // belongs to the fixture: a second open() finds the state that the first room left behind.
        room = std::make_unique<ChatRoomScreen>(container, std::make_shared<QPointer<kit::router::Router>>(),
                                                QStringLiteral("c"));
        room->resize(420, 560);
        // Children of a window that is not shown report isVisible() as false, so the visibility
        // checks depend on this call.
        room->show();
    }
    template <class W>
    W* find(const QString& name) {
        return room->findChild<W*>(name);
    }
    MessageListView* list() { return room->findChild<MessageListView*>(); }
    // Asks the model, not the pixels, and answers false while there is no list yet, which lets
    // qWaitFor poll it right after open().
    bool shows(const QString& messageId) { return list() && list()->messageModel()->rowOfMessage(messageId) >= 0; }
    // The error button of the first failed pending row, in the list's viewport; none while there is none.
    std::optional<QPoint> retryButton() {
        MessageListView* view = list();
        if (!view)
            return std::nullopt;
        const auto& rows = view->messageModel()->rows();
        for (int i = 0; i < int(rows.size()); ++i)
            if (rows[std::size_t(i)].kind == MessageRowKind::Pending && rows[std::size_t(i)].pending.failed) {
                // Scrolling moves the rows within the viewport, so it has to come before rowRect()
                // is read, or the click would miss by the distance scrolled.
                view->scrollToBottom();
                // The button's rectangle is relative to its row: a row at (0, 400) with a button
                // centre at (20, 15) gives (20, 415).
                return view->rowRect(i).topLeft() + view->layoutOf(i).pendingLead.center();
            }
        return std::nullopt;
    }
    static void savePng(QWidget& widget, const QString& name) {
        const QString out = qEnvironmentVariable("VL_TEST_OUTPUT");
        // Pictures are optional output; without the variable the tests run the same checks and
        // write nothing.
        if (out.isEmpty())
            return;
        const QString folder = QDir(out).filePath(QStringLiteral("screens"));
        QDir().mkpath(folder);
        widget.grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }

    QTemporaryDir dir;
    LocalizationScope l10n;
    kit::ProviderContainer container;
    std::shared_ptr<FakeApi> api = std::make_shared<FakeApi>(kit::defaultClock());
    std::shared_ptr<SocketRealtime> realtime = std::make_shared<SocketRealtime>();
    // Declared last and so destroyed first, ahead of the container and fakes it works with.
    std::unique_ptr<ChatRoomScreen> room;
};

TEST_F(ChatRoomScreenTest, AFailedFirstLoadOffersRetry) {
    // An entry without a page scripts a failed load. It is queued before open() because the room
    // starts loading by itself.
    api->pages.push_back(std::nullopt);
    open();
    auto* retry = find<QPushButton>(QStringLiteral("chat_load_retry"));
    ASSERT_TRUE(retry);
    ASSERT_TRUE(QTest::qWaitFor([&] { return retry->isVisible(); }, 5000));
    // The next page must be queued before the click, since the retry asks for it.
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
    auto* field = find<QLineEdit>(QStringLiteral("chat_field"));
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("hello there"));
    QTest::keyClick(field, Qt::Key_Return);
    // The field empties at once, before the outcome of the send is known; from then on the text
    // lives in the pending row.
    EXPECT_TRUE(field->text().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return retryButton().has_value(); }, 5000));
    savePng(*room, QStringLiteral("chat_room_failed_send_light"));

    room.reset(); // closed while the message is undelivered
    QTest::qWait(50);
    // The new widget shares only the container with the closed one, so a failed row here proves
    // that the undelivered message is kept outside the screen.
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return retryButton().has_value(); }, 5000));
    api->failSends = false;
    QApplication::processEvents();
    // The position is worked out again, because the button now belongs to a different list.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, *retryButton());
    const auto state = [&] { return container.read(chatMessagesProvider(QStringLiteral("c"))); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return state().pending.isEmpty(); }, 5000));
    const QString clientId = state().messages.back().clientMsgId.value_or(QString());
    // One failed call plus one retry makes two with the same client id. A retry under a fresh id
    // would leave just one match.
    EXPECT_EQ(api->calls.filter(QStringLiteral("rest text hello there ") + clientId).size(), 2);
    EXPECT_TRUE(shows(state().messages.back().id));
}

TEST_F(ChatRoomScreenTest, FilesAboveTwentyFiveMebibytesAreRefusedBeforeReading) {
    api->pages.push_back(page(1, 1, false));
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(QStringLiteral("1")); }, 5000));
    // Sets the length without writing any content, so a file of 25 MiB costs next to nothing to
    // make.
    const auto sparse = [&](const char* name, qint64 size) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.resize(size);
        return f.fileName();
    };
    QString notice;
    // Armed before the send, because the notice is modal and holds up sendPickedPath() until it is
    // closed. The timer fires inside the box's own event loop, reads the text and accepts it. If
    // no box appears, the notice stays empty and the check fails.
    QTimer::singleShot(100, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            notice = box->text();
            box->accept();
        }
    });
    room->sendPickedPath(sparse("big.bin", 26214401));
    EXPECT_EQ(notice, QStringLiteral("File is too large (max 25MB)"));
    EXPECT_TRUE(api->calls.filter(QStringLiteral("upload")).isEmpty());

    room->sendPickedPath(sparse("exact.bin", 26214400));
    // The accepted file is uploaded asynchronously, so the call has to be waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !api->calls.filter(QStringLiteral("upload")).isEmpty(); }, 5000));
    const QString upload = api->calls.filter(QStringLiteral("upload")).front();
    EXPECT_TRUE(upload.startsWith(QStringLiteral("upload exact.bin ")));
    // The spaces on both sides make the size match as a whole number, not as part of a longer one.
    EXPECT_TRUE(upload.contains(QStringLiteral(" 26214400 ")));
    QTest::qWait(200);
    savePng(*room, QStringLiteral("chat_room_light"));
    kit::theme::ThemeManager::instance().setMode(kit::theme::ThemeMode::Dark);
    QApplication::processEvents();
    savePng(*room, QStringLiteral("chat_room_dark"));
    // The mode outlives this test in the shared theme manager, so light is put back for the tests
    // that follow.
    kit::theme::ThemeManager::instance().setMode(kit::theme::ThemeMode::Light);
}

} // namespace
} // namespace vl
