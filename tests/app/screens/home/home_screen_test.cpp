#include "app/screens/home/home_format.h"
#include "app/screens/home/home_screen.h"
#include "app/screens/home/home_sections.h"
#include "app/notifications/notification_controller.h"
#include "app/page_list/page_controller.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/pull_to_refresh.h"
#include "app/tools/torvel_tools_controller.h"
#include "app/auth/auth_controller.h"
#include "tests/app/notifications/notification_fixture.h"
#include "tests/app/screens/page/page_fixture.h"
#include "tests/support/image_bytes.h"
#include "app/images/auth_image.h"
#include "app/images/user_avatar.h"
#include "app/widgets/elided_label.h"

#include "kit/prefs/prefs_store.h"
#include "kit/theme/theme_manager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimeZone>
#include <QTest>

namespace vl {
namespace {

TEST(HomeFormat, RelativeTimeSteps) {
    const auto l = lookupAppLocalizations(QLocale(QStringLiteral("en")));
    const QDateTime now(QDate(2026, 3, 5), QTime(12, 0), QTimeZone::utc());
    struct Case {
        qint64 secondsAgo;
        const char* text;
    };
    const Case cases[] = {
        {59, "Just now"},
        {61, "1m ago"},
        {59 * 60, "59m ago"},
        {60 * 60, "1h ago"},
        {23 * 3600 + 59 * 60, "23h ago"},
        {24 * 3600, "1d ago"},
        {400LL * 86400, "400d ago"},
        {-300, "Just now"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secondsAgo);
        EXPECT_EQ(homeRelativeTime(*l, now.addSecs(-c.secondsAgo), now), QString::fromUtf8(c.text));
    }
}

TEST(HomeFormat, GreetingByHour) {
    const auto l = lookupAppLocalizations(QLocale(QStringLiteral("en")));
    struct Case {
        int hour;
        const char* text;
    };
    const Case cases[] = {{0, "Good morning, Mina"},    {11, "Good morning, Mina"}, {12, "Good afternoon, Mina"},
                          {17, "Good afternoon, Mina"}, {18, "Good evening, Mina"}, {23, "Good evening, Mina"}};
    for (const Case& c : cases)
        EXPECT_EQ(homeGreetingText(*l, QStringLiteral("Mina"), c.hour), QString::fromUtf8(c.text)) << c.hour;
    EXPECT_EQ(homeGreetingText(*l, QString(), 9), QStringLiteral("Good morning, "));
    const auto ko = lookupAppLocalizations(QLocale(QStringLiteral("ko")));
    EXPECT_TRUE(homeGreetingText(*ko, QStringLiteral("민아"), 9).contains(QStringLiteral("민아님")));
}

TEST(HomeFormat, DateInFourLanguages) {
    const QDate thursday(2026, 3, 5);
    ASSERT_EQ(thursday.dayOfWeek(), 4);
    EXPECT_EQ(homeDateLabel(QStringLiteral("en"), thursday), QStringLiteral("Thu, Mar 5"));
    EXPECT_EQ(homeDateLabel(QStringLiteral("de_DE"), thursday), QStringLiteral("Thu, Mar 5"));
    EXPECT_EQ(homeDateLabel(QStringLiteral("ko"), thursday), QStringLiteral("3월 5일 목요일"));
    EXPECT_EQ(homeDateLabel(QStringLiteral("ja_JP"), thursday), QStringLiteral("3月5日木曜日"));
    EXPECT_EQ(homeDateLabel(QStringLiteral("zh"), thursday), QStringLiteral("3月5日星期四"));
}

TEST(ToolAck, BodyListsLocationBeforePhoto) {
    LocalizationScope scope;
    scope.setLocale(QStringLiteral("en"));
    EXPECT_EQ(toolCollectLabels({QStringLiteral("photo"), QStringLiteral("location")}),
              (QStringList{QStringLiteral("Location"), QStringLiteral("Photo")}));
    EXPECT_EQ(toolAckBody({QStringLiteral("photo"), QStringLiteral("location")}),
              QStringLiteral("When you press a button, this tool also records: Location · Photo. Records are saved "
                             "to your company's data."));
    EXPECT_EQ(toolAckBody({QStringLiteral("signature")}),
              QStringLiteral("Pressing a button in this tool saves a record to your company's data."));
}

// An elided line never runs past what it can draw: cut at its contents (margins left out), again once a style
// sheet's font arrives.
TEST(ElidedLine, CutsAtItsContentsWithTheFinalFont) {
    struct Case {
        const char* what;
        QMargins margins;
        QString styleSheet;
    };
    const Case cases[] = {
        {"margins narrow the line", QMargins(0, 0, 30, 0), {}},
        {"a larger font from a style sheet set after the text", QMargins(), QStringLiteral("font-size: 22px;")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget holder;
        auto* label = new ElidedLabel(&holder);
        label->setContentsMargins(c.margins);
        label->setFixedWidth(120);
        label->setFullText(QStringLiteral("Quarterly meeting notes and recordings"));
        holder.show();
        label->setStyleSheet(c.styleSheet);
        QApplication::processEvents();
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width())
            << label->text().toStdString();
        EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
    }
}

class HomeScreenTest : public test::PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        ASSERT_TRUE(prefsDir.isValid());
        kit::prefs::PrefsStore::setSharedPath(prefsDir.filePath(QStringLiteral("prefs.json")));
        notifications = std::make_shared<test::LoopbackNotificationApi>();
        notifications->items = {test::notification(1, "approval:requested"), test::notification(2, "data:changed")};
        notifications->items[0].payload = QStringLiteral(R"({"userName":"Mina Cho"})");
        setNotificationApi(notifications);
        pages->pages = {test::page("p1", "Sales board", 1), test::page("p2", "Hiring", 2)};
        prefs->stored.insert(QStringLiteral("favoritePages"), QStringLiteral(R"(["p1"])"));
        prefs->stored.insert(
            QStringLiteral("recentPages"),
            QStringLiteral(R"([{"pageId":"p2","viewedAt":"2026-03-05T08:00:00.000"},{"pageId":"p1"}])"));
        // A member without a profile: the messenger stays out, and the tool service is unreachable.
        setTorvelToolApiFactory([](std::optional<QString> company) {
            return std::make_shared<TorvelToolApi>(
                company, [] { return std::optional<QString>(); }, []() -> QCoro::Task<bool> { co_return false; },
                [] { return std::optional<QString>(); }, QStringLiteral("http://127.0.0.1:9"));
        });
        ASSERT_TRUE(test::signInWithoutProfile(*container));
    }
    void TearDown() override {
        screen.reset();
        setNotificationApi(nullptr);
        setTorvelToolApiFactory({});
        PageTest::TearDown();
    }
    HomeScreen& open() {
        screen = std::make_unique<HomeScreen>(*container, RouterSlot{});
        screen->setClock([] { return QDateTime(QDate(2026, 3, 5), QTime(9, 15)); });
        screen->resize(430, 1100);
        screen->show();
        return *screen;
    }
    bool shown(const char* name) const {
        auto* w = screen->findChild<QWidget*>(QString::fromLatin1(name));
        return w && w->isVisibleTo(screen.get());
    }
    HomeRecentPagesSection* recent() const { return screen->findChild<HomeRecentPagesSection*>(); }
    // The ids of the recent pages listed, in order; none while the list is hidden.
    QStringList recentIds() const {
        QStringList ids;
        if (recent() && recent()->list()->isVisibleTo(screen.get()))
            for (const RecentPage& entry : recent()->model()->items())
                ids << entry.page.id;
        return ids;
    }
    QRect recentRect(const char* id) const {
        return recent()->list()->visualRect(
            recent()->model()->index(recent()->model()->rowOf(QString::fromLatin1(id))));
    }

    QTemporaryDir prefsDir;
    std::shared_ptr<test::LoopbackNotificationApi> notifications;
    std::unique_ptr<HomeScreen> screen;
};

TEST_F(HomeScreenTest, SectionsFillFromTheirSourcesAndTheSkeletonOnlyPrecedesTheFirstLoad) {
    pages->pages.clear();
    prefs->loadGate.isOpen = false;
    open();
    EXPECT_TRUE(shown("homeSkeleton"));
    prefs->loadGate.isOpen = true;
    ASSERT_TRUE(waitFor([&] { return shown("homePagesEmpty"); }));
    EXPECT_FALSE(shown("homeFavorites"));
    EXPECT_EQ(screen->findChild<QLabel*>("homeDate")->text(), QStringLiteral("Thu, Mar 5"));
    EXPECT_EQ(screen->findChild<QLabel*>("homeGreeting")->accessibleName(), QStringLiteral("Good morning, "));
    ASSERT_TRUE(waitFor([&] { return screen->findChild<QLabel*>("homeSummaryCount")->text() == "2"; }));
    EXPECT_EQ(screen->findChild<QLabel*>("homeSummaryLatest")->text(), QStringLiteral("Mina Cho requested to join."));
    EXPECT_FALSE(shown("homeTools"));            // signed out of the tool service: no tools, no header
    EXPECT_EQ(notifications->digestRequests, 0); // no member, no digest

    // A refresh reloads in place: the empty page block stays until the new list arrives.
    pages->pages = {test::page("p1", "Sales board", 1), test::page("p2", "Hiring", 2)};
    QElapsedTimer took;
    took.start();
    auto refreshing = screen->pull()->refresh();
    EXPECT_FALSE(shown("homeSkeleton"));
    test::await(std::move(refreshing));
    EXPECT_GE(took.elapsed(), 300);
    ASSERT_TRUE(waitFor([&] { return shown("homeFavorites"); }));
    EXPECT_FALSE(shown("homeSkeleton"));
    EXPECT_TRUE(shown("favoriteCard-p1"));
    EXPECT_EQ(recentIds(), (QStringList{QStringLiteral("p2"), QStringLiteral("p1")}));
    EXPECT_GT(recentRect("p2").height(), recentRect("p1").height()); // p1 has no visit time to show
    // One divider, between the two rows.
    QApplication::processEvents();
    const QImage rows = recent()->list()->viewport()->grab().toImage();
    const QColor divider = QColor::fromRgba(kit::theme::ThemeManager::instance().current().colors.outlineVariant);
    EXPECT_EQ(rows.pixelColor(4, recentRect("p2").bottom()), divider);
    EXPECT_NE(rows.pixelColor(4, recentRect("p1").bottom()), divider);
    saveBothThemes(*screen, QStringLiteral("home"));
}

// At the default width every tile title either fits or ends in an ellipsis, and no tile runs past the screen.
TEST_F(HomeScreenTest, TileTitlesFitOrEndInAnEllipsisAtTheDefaultWidth) {
    for (const char* locale : {"en", "ko", "ja"}) {
        SCOPED_TRACE(locale);
        scope_->setLocale(QString::fromLatin1(locale));
        open();
        ASSERT_TRUE(waitFor([&] { return shown("homeTile-pages"); }));
        QApplication::processEvents();
        const QList<QWidget*> tiles = screen->findChildren<QWidget*>(QRegularExpression("^homeTile-"));
        ASSERT_EQ(tiles.size(), 6);
        for (QWidget* tile : tiles) {
            SCOPED_TRACE(tile->objectName().toStdString());
            const QRect onScreen(tile->mapTo(screen.get(), QPoint(0, 0)), tile->size());
            EXPECT_LE(onScreen.right(), screen->width()) << "the tile runs past the screen";
            for (auto* label : tile->findChildren<ElidedLabel*>()) {
                const int room = label->contentsRect().width();
                EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), room)
                    << label->text().toStdString() << " is cut without an ellipsis";
                if (label->text() != label->fullText()) {
                    EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
                }
            }
        }
        screen.reset();
    }
    scope_->setLocale(QStringLiteral("en"));
}

TEST_F(HomeScreenTest, AFailedPageListOffersToTryAgain) {
    pages->fail = true;
    open();
    ASSERT_TRUE(waitFor([&] { return shown("homePagesError"); }));
    pages->fail = false;
    QTest::mouseClick(screen->findChild<QPushButton*>("homePagesRetry"), Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return shown("homeFavorites"); }));
}

// A recent page's name longer than its row is cut with an ellipsis inside the row, never clipped.
TEST_F(HomeScreenTest, ALongRecentPageNameIsElidedWithinItsRow) {
    const QString longName =
        QStringLiteral("Quarterly planning for the regional sales teams and their partners in 2026");
    pages->pages = {test::page("p1", "Sales board", 1), test::page("p2", longName.toUtf8().constData(), 2)};
    open();
    ASSERT_TRUE(waitFor([&] { return recentIds().contains(QStringLiteral("p2")); }));
    QCoreApplication::processEvents();
    QListView* list = recent()->list();
    const QModelIndex row = recent()->model()->index(recent()->model()->rowOf(QStringLiteral("p2")));
    EXPECT_EQ(row.data(Qt::AccessibleTextRole).toString(), longName);
    EXPECT_LE(list->visualRect(row).right(), list->viewport()->width());
    EXPECT_LE(list->mapTo(screen.get(), QPoint(list->width(), 0)).x(), screen->width());
    // The gap before the chevron stays clear: the name is cut short of it, not running on.
    const QImage painted = list->viewport()->grab().toImage();
    const QRect r = list->visualRect(row);
    int nameInk = 0;
    for (int y = r.top(); y < r.bottom(); ++y)
        for (int x = r.right() - 40; x < r.right() - 30; ++x)
            nameInk += painted.pixelColor(x, y) != painted.pixelColor(r.left() + 4, y);
    EXPECT_EQ(nameInk, 0);
}

// A reload with one recent page renamed keeps the focused row and the screen's scroll; the renamed row shows
// its new name and Enter opens the focused page.
TEST_F(HomeScreenTest, RecentPagesKeepTheirPlaceAcrossAReload) {
    open();
    ASSERT_TRUE(waitFor([&] { return recentIds().size() == 2; }));
    QListView* list = recent()->list();
    list->setFocus();
    list->setCurrentIndex(recent()->model()->index(1));
    auto* area = screen->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    const int scroll = area->verticalScrollBar()->value();

    pages->pages = {test::page("p1", "Sales board", 1), test::page("p2", "Hiring plan", 2)};
    test::await(screen->pull()->refresh());
    ASSERT_TRUE(waitFor([&] {
        return recent()->model()->index(0).data(Qt::AccessibleTextRole).toString() == QStringLiteral("Hiring plan");
    }));
    EXPECT_EQ(recent()->model()->item(list->currentIndex().row()).page.id, QStringLiteral("p1"));
    EXPECT_TRUE(list->hasFocus());
    EXPECT_EQ(area->verticalScrollBar()->value(), scroll);
}

// The greeting's avatar is the member's profile image, through the shared avatar; without one, the initial.
TEST_F(HomeScreenTest, TheGreetingAvatarShowsTheMembersProfileImage) {
    auto files = std::make_shared<test::FakeFileApi>();
    const QString address = QStringLiteral("/files/mina.png");
    files->images[address] = test::pngBytes(8, 8, Qt::red);
    AuthState in;
    in.isAuthenticated = true;
    in.user = UserInfoDto{};
    in.user->name = QStringLiteral("Mina Cho");
    in.user->profileImage = address;
    container->notifier(authControllerProvider).setData(in);
    // The avatar asks the one image loader, which already holds these bytes.
    auto primed = AuthImageCache::instance().bytesOf(files, address);
    ASSERT_TRUE(waitFor([&] { return primed->state() == AuthImageFetch::State::Done; }));

    HomeGreetingHeader header(*container, HomeNavigation{});
    header.resize(400, 80);
    header.show();
    auto* button = header.findChild<QWidget*>(QStringLiteral("homeAvatar"));
    ASSERT_NE(button, nullptr);
    auto* avatar = button->findChild<UserAvatar*>();
    ASSERT_NE(avatar, nullptr);
    EXPECT_EQ(avatar->name(), QStringLiteral("Mina Cho"));
    ASSERT_TRUE(waitFor([&] { return avatar->showsImage(); }));
    EXPECT_EQ(avatar->grab().toImage().pixelColor(20, 20), QColor(Qt::red));
    EXPECT_EQ(button->focusPolicy(), Qt::StrongFocus);
    EXPECT_FALSE(button->accessibleName().isEmpty());

    in.user->profileImage.reset();
    container->notifier(authControllerProvider).setData(in);
    EXPECT_TRUE(waitFor([&] { return !avatar->showsImage(); }));
}

} // namespace
} // namespace vl
