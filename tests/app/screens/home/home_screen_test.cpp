/*
 * Checks the home screen from its text helpers up to the assembled widget. The first tests call
 * formatting, tool acknowledgement and label code directly; the rest go through a fixture that
 * fills fake pages, prefs and notifications, signs in, and then builds the screen on the shared
 * container. Fake data that should shape the first load must be set before open(). Loads finish
 * through the event loop, so tests wait for a visible result before they measure focus, scroll or
 * pixels. Reload tests change the fake data, refresh or publish again, and compare against values
 * noted earlier.
 */
#include "app/screens/home/home_format.h"
#include "app/screens/home/home_screen.h"
#include "app/screens/home/home_sections.h"
#include "app/notifications/notification_controller.h"
#include "app/page_list/favorite_pages.h"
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

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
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

// Pins the points where the unit changes and shows that amounts are cut down, not rounded: 23
// hours 59 minutes is still "23h ago", and one minute more gives "1d ago".
TEST(HomeFormat, RelativeTimeSteps) {
    const auto l = lookupAppLocalizations(QLocale(QStringLiteral("en")));
    const QDateTime now(QDate(2026, 3, 5), QTime(12, 0), QTimeZone::utc());
    struct Case {
        // A negative value puts the event after now, as when two clocks disagree.
        qint64 secondsAgo;
        const char* text;
    };
    // Days are the largest unit, so 400 days stays "400d ago" and does not turn into months or
    // years. The last row lies five minutes in the future and must not show a negative amount.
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
        // Subtracting the age gives the event time: 61 seconds before 12:00:00 is 11:58:59, which
        // reads "1m ago". For -300 the sign flips and the event falls at 12:05.
        EXPECT_EQ(homeRelativeTime(*l, now.addSecs(-c.secondsAgo), now), QString::fromUtf8(c.text));
    }
}

// The greeting changes at 12 and at 18, so the rows sit on both sides of each change and at the
// two ends of the day. Hour 0 counts as morning.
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
    // An empty name leaves the comma and the space in place. The screen test for a member without
    // a profile expects this same text.
    EXPECT_EQ(homeGreetingText(*l, QString(), 9), QStringLiteral("Good morning, "));
    const auto ko = lookupAppLocalizations(QLocale(QStringLiteral("ko")));
    // Korean puts the honorific straight after the name. Looking for just that part leaves the
    // rest of the sentence free to be reworded.
    EXPECT_TRUE(homeGreetingText(*ko, QStringLiteral("민아"), 9).contains(QStringLiteral("민아님")));
}

TEST(HomeFormat, DateInFourLanguages) {
    const QDate thursday(2026, 3, 5);
    // Qt counts weekdays from Monday as 1, so 4 is Thursday. Stopping here keeps a wrong test date
    // from looking like a formatting error below.
    ASSERT_EQ(thursday.dayOfWeek(), 4);
    EXPECT_EQ(homeDateLabel(QStringLiteral("en"), thursday), QStringLiteral("Thu, Mar 5"));
    // A language without its own format gets the English one, while the ja_JP case below shows
    // that a region suffix does not hide a supported language.
    EXPECT_EQ(homeDateLabel(QStringLiteral("de_DE"), thursday), QStringLiteral("Thu, Mar 5"));
    EXPECT_EQ(homeDateLabel(QStringLiteral("ko"), thursday), QStringLiteral("3월 5일 목요일"));
    EXPECT_EQ(homeDateLabel(QStringLiteral("ja_JP"), thursday), QStringLiteral("3月5日木曜日"));
    EXPECT_EQ(homeDateLabel(QStringLiteral("zh"), thursday), QStringLiteral("3月5日星期四"));
}

TEST(ToolAck, BodyListsLocationBeforePhoto) {
    // The tool text functions take no localization argument, so the language has to be set around
    // the calls.
    LocalizationScope scope;
    scope.setLocale(QStringLiteral("en"));
    // The input is given as photo, then location, so a result that merely kept the input order
    // would fail.
    EXPECT_EQ(toolCollectLabels({QStringLiteral("photo"), QStringLiteral("location")}),
              (QStringList{QStringLiteral("Location"), QStringLiteral("Photo")}));
    EXPECT_EQ(toolAckBody({QStringLiteral("photo"), QStringLiteral("location")}),
              QStringLiteral("When you press a button, this tool also records: Location · Photo. Records are saved "
                             "to your company's data."));
    // A signature is not named in the sentence. With nothing to list, the body falls back to the
    // shorter text instead of showing an empty list.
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
        // The holder owns the label through Qt's parent link, so both go away at the end of each
        // pass.
        auto* label = new ElidedLabel(&holder);
        // In the first case a 30 pixel right margin on a 120 pixel label leaves at most 90 pixels
        // for text. Cutting at the full width would overrun that.
        label->setContentsMargins(c.margins);
        label->setFixedWidth(120);
        label->setFullText(QStringLiteral("Quarterly meeting notes and recordings"));
        holder.show();
        // Set after the text and after show(), so a cut made with the earlier, smaller font would
        // be too wide. The event pass that follows lets the font change reach the label before it
        // is measured.
        label->setStyleSheet(c.styleSheet);
        QApplication::processEvents();
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width())
            << label->text().toStdString();
        // The width check alone would also pass for an empty text or one chopped off without a
        // mark, so the cut must end in the ellipsis character.
        EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
    }
}

// Holds the screen and its fake sources for one test. The container, pages, prefs and locale scope
// come from the base fixture; the notification API and the tool factory are installed through free
// functions, so TearDown has to replace them.
class HomeScreenTest : public test::PageTest {
protected:
    // The base goes first because the container and fakes used here are inherited from it. Sign-in
    // comes last, when the data and the service hooks are already in place.
    void SetUp() override {
        PageTest::SetUp();
        // Creating a temporary directory can fail. A fatal failure in SetUp skips the test body,
        // but TearDown still runs.
        ASSERT_TRUE(prefsDir.isValid());
        kit::prefs::PrefsStore::setSharedPath(prefsDir.filePath(QStringLiteral("prefs.json")));
        notifications = std::make_shared<test::LoopbackNotificationApi>();
        // The summary tests depend on these two entries: the count shows 2, and the latest line
        // takes its name from the payload given to the first.
        notifications->items = {test::notification(1, "approval:requested"), test::notification(2, "data:changed")};
        notifications->items[0].payload = QStringLiteral(R"({"userName":"Mina Cho"})");
        setNotificationApi(notifications);
        pages->pages = {test::page("p1", "Sales board", 1), test::page("p2", "Hiring", 2)};
        // Prefs hold both lists as JSON text. A test that needs other favourites inserts the same
        // key again before open(), which replaces this value.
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
    // The screen was built on a reference to the container, so it is destroyed before the base
    // fixture is torn down. Leaving it to the member's destructor would be too late.
    void TearDown() override {
        screen.reset();
        setNotificationApi(nullptr);
        setTorvelToolApiFactory({});
        PageTest::TearDown();
    }
    // Builds the screen against a fixed clock, 9:15 on 5 March 2026, so the greeting and date do
    // not depend on when the test runs. Call it after the fakes are set up; the returned reference
    // lasts until the screen is reset or replaced.
    HomeScreen& open() {
        screen = std::make_unique<HomeScreen>(*container, RouterSlot{});
        screen->setClock([] { return QDateTime(QDate(2026, 3, 5), QTime(9, 15)); });
        screen->resize(430, 1100);
        screen->show();
        return *screen;
    }
    // Gives false both when no such widget exists and when it, or a parent below the screen, is
    // hidden. Asking relative to the screen keeps the state of the window itself out of the
    // answer.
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
    HomeFavoritesSection* favorites() const { return screen->findChild<HomeFavoritesSection*>(); }
    // Reads the model whether or not the strip is visible, unlike recentIds(). The section must
    // already exist, so call this after open().
    QStringList favoriteIds() const {
        QStringList ids;
        for (const PageDto& page : favorites()->model()->items())
            ids << page.id;
        return ids;
    }
    HomeToolsSection* tools() const { return screen->findChild<HomeToolsSection*>(); }
    // Publishes a tool list as the tool service would, once the screen's own (empty) load is in.
    void showTools(QList<TorvelToolItem> list) {
        // Waiting for the first load matters: if that empty result came in after setData, it would
        // replace the published tools.
        ASSERT_TRUE(waitFor([&] { return container->read(torvelToolsProvider).valueOrNull() != nullptr; }));
        container->notifier(torvelToolsProvider).setData(std::move(list));
    }
    // Fills in the id, name and collected kinds; other fields keep their defaults. The id is what
    // the reload test uses to tell which card is current after a rename.
    static TorvelToolItem tool(const char* id, const char* name, QStringList collects = {}) {
        TorvelToolItem item;
        item.id = QString::fromLatin1(id);
        item.name = QString::fromLatin1(name);
        item.collects = std::move(collects);
        return item;
    }
    // More tools than the strip shows at the screen's width.
    const QList<TorvelToolItem> fakeTools{
        tool("t1", "Site report", {QStringLiteral("location"), QStringLiteral("photo")}),
        tool("t2", "Daily check-in", {QStringLiteral("location")}),
        tool("t3", "Delivery proof", {QStringLiteral("photo")}),
        tool("t4", "Expense note"),
        tool("t5", "Safety walk with a name long enough to wrap onto a second line and further"),
        tool("t6", "Stock count"),
    };
    // Goes from page id to row, to index, to rectangle. The result is in viewport coordinates, so
    // it can be used directly on an image grabbed from the viewport when the device pixel ratio is
    // 1.
    QRect recentRect(const char* id) const {
        return recent()->list()->visualRect(
            recent()->model()->index(recent()->model()->rowOf(QString::fromLatin1(id))));
    }

    QTemporaryDir prefsDir;
    // Shared with the installed API hook. Keeping a pointer here lets a test read its request
    // counter after the screen has loaded.
    std::shared_ptr<test::LoopbackNotificationApi> notifications;
    std::unique_ptr<HomeScreen> screen;
};

TEST_F(HomeScreenTest, SectionsFillFromTheirSourcesAndTheSkeletonOnlyPrecedesTheFirstLoad) {
    // With no pages, the stored favourite p1 has nothing to match, so the favourites section must
    // stay hidden as well.
    pages->pages.clear();
    // The closed gate holds back the prefs load, which keeps the first load unfinished long enough
    // to see the skeleton. It has to be closed before open().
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
    // Started but not awaited yet, so the next check looks at the screen while the refresh is
    // still under way. The timer is already running by then.
    auto refreshing = screen->pull()->refresh();
    EXPECT_FALSE(shown("homeSkeleton"));
    test::await(std::move(refreshing));
    // The refresh must last at least 300 milliseconds, even when its sources answer sooner.
    EXPECT_GE(took.elapsed(), 300);
    // The end of the refresh is not taken as proof that the section is up to date, so the visible
    // result is waited for separately.
    ASSERT_TRUE(waitFor([&] { return shown("homeFavorites"); }));
    EXPECT_FALSE(shown("homeSkeleton"));
    EXPECT_EQ(favoriteIds(), QStringList{QStringLiteral("p1")});
    EXPECT_EQ(recentIds(), (QStringList{QStringLiteral("p2"), QStringLiteral("p1")}));
    EXPECT_GT(recentRect("p2").height(), recentRect("p1").height()); // p1 has no visit time to show
    // One divider, between the two rows.
    QApplication::processEvents();
    const QImage rows = recent()->list()->viewport()->grab().toImage();
    const QColor divider = QColor::fromRgba(kit::theme::ThemeManager::instance().current().colors.outlineVariant);
    // QRect::bottom() is the last pixel line inside the row, which is where the divider is
    // painted. The last row, p1, must not have one there.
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
        // The hyphen in the pattern matters: it matches the tiles but leaves out the homeTileTitle
        // labels inside them.
        const QList<QWidget*> tiles = screen->findChildren<QWidget*>(QRegularExpression("^homeTile-"));
        ASSERT_EQ(tiles.size(), 6);
        for (QWidget* tile : tiles) {
            SCOPED_TRACE(tile->objectName().toStdString());
            // A tile's own position is relative to its parent, so it is mapped to the screen
            // before its right edge is compared.
            const QRect onScreen(tile->mapTo(screen.get(), QPoint(0, 0)), tile->size());
            EXPECT_LE(onScreen.right(), screen->width()) << "the tile runs past the screen";
            for (auto* label : tile->findChildren<ElidedLabel*>()) {
                const int room = label->contentsRect().width();
                EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), room)
                    << label->text().toStdString() << " is cut without an ellipsis";
                // A text that differs from the full one has been shortened, and then it must say
                // so with an ellipsis.
                if (label->text() != label->fullText()) {
                    EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
                }
            }
        }
        // Closed before the locale changes, so the next pass builds a new screen in the new
        // language and does not reuse this one's texts.
        screen.reset();
    }
    scope_->setLocale(QStringLiteral("en"));
}

// Every tile title shows whole, in every language and both themes, at the narrow width and wider.
TEST_F(HomeScreenTest, TileTitlesShowWholeInEveryLanguageThemeAndWidth) {
    for (const char* locale : {"en", "ja", "ko", "zh"}) {
        SCOPED_TRACE(locale);
        scope_->setLocale(QString::fromLatin1(locale));
        open();
        ASSERT_TRUE(waitFor([&] { return shown("homeTile-pages"); }));
        // One screen is resized through all the widths, so the tiles must lay themselves out
        // again. Four languages, five widths and two themes make 40 layouts of six tiles.
        for (const int width : {430, 480, 560, 800, 1300}) {
            SCOPED_TRACE(width);
            screen->resize(width, 1100);
            for (const bool dark : {false, true}) {
                SCOPED_TRACE(dark ? "dark" : "light");
                // The look is set outside the screen, so it would carry over into later tests; it
                // is put back to light at the end.
                test::setDarkLook(dark);
                QApplication::processEvents();
                const QList<QWidget*> tiles = screen->findChildren<QWidget*>(QRegularExpression("^homeTile-"));
                ASSERT_EQ(tiles.size(), 6);
                for (QWidget* tile : tiles) {
                    auto* title = tile->findChild<ElidedLabel*>("homeTileTitle");
                    ASSERT_TRUE(title);
                    SCOPED_TRACE(title->fullText().toStdString());
                    // Equal texts mean the label did not shorten the title. The width check after
                    // it also catches a title left whole but too wide for its space.
                    EXPECT_EQ(title->text().toStdString(), title->fullText().toStdString()) << "elided";
                    EXPECT_LE(title->fontMetrics().horizontalAdvance(title->fullText()), title->contentsRect().width());
                    // Mapped into the tile's coordinates, so contains() rejects a title that
                    // leaves the tile on any side, top and bottom included.
                    const QRect inTile(title->mapTo(tile, QPoint(0, 0)), title->size());
                    EXPECT_TRUE(tile->rect().contains(inTile)) << "the title runs out of its tile";
                }
            }
        }
        // The loop ends at 1300 pixels, so the narrow width is restored before the pictures are
        // saved.
        screen->resize(430, 1100);
        saveBothThemes(*screen, QStringLiteral("home_tiles_430_") + QString::fromLatin1(locale));
        screen.reset();
    }
    test::setDarkLook(false);
    scope_->setLocale(QStringLiteral("en"));
}

TEST_F(HomeScreenTest, AFailedPageListOffersToTryAgain) {
    pages->fail = true;
    open();
    ASSERT_TRUE(waitFor([&] { return shown("homePagesError"); }));
    // Cleared before the click, because the retry asks the same fake again and would otherwise
    // fail once more.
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
    // The row is shortened when painted, but assistive tools still get the whole name.
    EXPECT_EQ(row.data(Qt::AccessibleTextRole).toString(), longName);
    EXPECT_LE(list->visualRect(row).right(), list->viewport()->width());
    EXPECT_LE(list->mapTo(screen.get(), QPoint(list->width(), 0)).x(), screen->width());
    // The gap before the chevron stays clear: the name is cut short of it, not running on.
    const QImage painted = list->viewport()->grab().toImage();
    const QRect r = list->visualRect(row);
    // Counts pixels in a strip 10 wide, from 40 to 31 pixels left of the row's right edge, that
    // differ from the background. The background is sampled on the same line near the left edge,
    // and the last line is left out because the divider may lie there.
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
    // Row 1 is p1, while the page renamed below is p2 in row 0. The focused row has to survive a
    // change to its neighbour.
    list->setCurrentIndex(recent()->model()->index(1));
    auto* area = screen->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    const int scroll = area->verticalScrollBar()->value();

    pages->pages = {test::page("p1", "Sales board", 1), test::page("p2", "Hiring plan", 2)};
    test::await(screen->pull()->refresh());
    // The new name proves that the reload has reached the list. Without this wait the checks below
    // could pass on the old rows.
    ASSERT_TRUE(waitFor([&] {
        return recent()->model()->index(0).data(Qt::AccessibleTextRole).toString() == QStringLiteral("Hiring plan");
    }));
    // Compared by page id, not by row number, so the check is about which page stayed current.
    EXPECT_EQ(recent()->model()->item(list->currentIndex().row()).page.id, QStringLiteral("p1"));
    EXPECT_TRUE(list->hasFocus());
    EXPECT_EQ(area->verticalScrollBar()->value(), scroll);
}

// A reload with the focused tool renamed keeps that card current and focused, the strip's scroll and the
// screen's; the card shows the new name.
TEST_F(HomeScreenTest, ToolCardsKeepTheirPlaceAcrossAReload) {
    open();
    showTools(fakeTools);
    ASSERT_TRUE(waitFor([&] { return shown("homeToolsList"); }));
    QListView* list = tools()->list();
    EXPECT_FALSE(list->accessibleName().isEmpty());
    EXPECT_EQ(tools()->model()->index(0).data(Qt::AccessibleDescriptionRole).toString(),
              QStringLiteral("Location, Photo"));
    list->setFocus();
    // Making the fifth card current also scrolls the strip to bring it into view, which gives a
    // scroll position other than zero to preserve.
    list->setCurrentIndex(tools()->model()->index(4));
    QApplication::processEvents();
    const int across = list->horizontalScrollBar()->value();
    ASSERT_GT(across, 0); // the fifth card lies past the screen's edge
    auto* area = screen->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    const int down = area->verticalScrollBar()->value();

    // A changed copy, published as a new list. The id t5 stays the same and the long name becomes
    // a short one, so the card must be recognised by more than its title.
    QList<TorvelToolItem> next = fakeTools;
    next[4].name = QStringLiteral("Safety walk");
    showTools(next);
    ASSERT_TRUE(waitFor([&] {
        return tools()->model()->index(4).data(Qt::AccessibleTextRole).toString() == QStringLiteral("Safety walk");
    }));
    QApplication::processEvents();
    EXPECT_EQ(tools()->model()->item(list->currentIndex().row()).id, QStringLiteral("t5"));
    EXPECT_TRUE(list->hasFocus());
    EXPECT_EQ(list->horizontalScrollBar()->value(), across);
    EXPECT_EQ(area->verticalScrollBar()->value(), down);

    // An empty list takes the section away.
    showTools({});
    EXPECT_TRUE(waitFor([&] { return !shown("homeTools"); }));
}

// The same for favourites, reloaded from the page list with the focused page renamed.
TEST_F(HomeScreenTest, FavoriteCardsKeepTheirPlaceAcrossAReload) {
    pages->pages = {test::page("p1", "Sales board", 1), test::page("p2", "Hiring", 2), test::page("p3", "Budget", 3),
                    test::page("p4", "Roadmap", 4), test::page("p5", "Suppliers", 5)};
    prefs->stored.insert(QStringLiteral("favoritePages"), QStringLiteral(R"(["p1","p2","p3","p4","p5"])"));
    open();
    ASSERT_TRUE(waitFor([&] { return favoriteIds().size() == 5; }));
    QListView* list = favorites()->list();
    list->setFocus();
    // The fourth of five cards lies far enough along to scroll the strip; a scroll of zero would
    // make the later comparison worthless.
    list->setCurrentIndex(favorites()->model()->index(3));
    QApplication::processEvents();
    const int across = list->horizontalScrollBar()->value();
    ASSERT_GT(across, 0);
    auto* area = screen->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    const int down = area->verticalScrollBar()->value();

    // Same id, new name. The refresh reads the list again, so the fake has to be changed first.
    pages->pages[3] = test::page("p4", "Roadmap 2027", 4);
    test::await(screen->pull()->refresh());
    ASSERT_TRUE(waitFor([&] {
        return favorites()->model()->index(3).data(Qt::AccessibleTextRole).toString() == QStringLiteral("Roadmap 2027");
    }));
    QApplication::processEvents();
    EXPECT_EQ(favorites()->model()->item(list->currentIndex().row()).id, QStringLiteral("p4"));
    EXPECT_TRUE(list->hasFocus());
    EXPECT_EQ(list->horizontalScrollBar()->value(), across);
    EXPECT_EQ(area->verticalScrollBar()->value(), down);
}

// Every way to the card's second action removes that card's favourite and no other; a click on the rest
// of the card removes nothing.
TEST_F(HomeScreenTest, EachWayToTheStarRemovesThatFavorite) {
    pages->pages = {test::page("p1", "Sales board", 1), test::page("p2", "Hiring", 2), test::page("p3", "Budget", 3)};
    prefs->stored.insert(QStringLiteral("favoritePages"), QStringLiteral(R"(["p1","p2","p3"])"));
    open();
    ASSERT_TRUE(waitFor([&] { return favoriteIds().size() == 3; }));
    QListView* list = favorites()->list();
    QApplication::processEvents();
    const QRect card = list->visualRect(favorites()->model()->index(1));
    // Clicks the middle card 20 pixels in from its left edge and 20 up from its bottom, away from
    // the star. The first pass below still expects three favourites.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, card.bottomLeft() + QPoint(20, -20));

    enum class Way { Star, DeleteKey, KeyboardMenu, AccessibleAction };
    for (const Way way : {Way::Star, Way::DeleteKey, Way::KeyboardMenu, Way::AccessibleAction}) {
        SCOPED_TRACE(int(way));
        // From the second pass on, this waits until the favourite restored at the end of the pass
        // before is back in the strip.
        ASSERT_TRUE(waitFor([&] { return favoriteIds().size() == 3; }));
        QApplication::processEvents();
        list->setFocus();
        list->setCurrentIndex(favorites()->model()->index(1));
        switch (way) {
        case Way::Star:
            // The star is painted inside the card, not a widget of its own, so the click goes to
            // the viewport at the star's rectangle.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, favorites()->starRect(1).center());
            break;
        case Way::DeleteKey:
            QTest::keyClick(list, Qt::Key_Delete);
            break;
        case Way::KeyboardMenu: {
            // The event carries the centre of the viewport, not a point taken from the card. The
            // card meant is the current one, set just above.
            QContextMenuEvent ask(QContextMenuEvent::Keyboard, list->viewport()->rect().center(),
                                  list->viewport()->mapToGlobal(list->viewport()->rect().center()));
            QApplication::sendEvent(list->viewport(), &ask);
            QWidget* popup = nullptr;
            // The menu has to open without a blocking loop of its own, or sendEvent would not
            // return and nothing would trigger the action. The single equals sign is intended: it
            // keeps the popup that was found for use below.
            ASSERT_TRUE(waitFor([&] { return (popup = QApplication::activePopupWidget()) != nullptr; }));
            auto* menu = qobject_cast<QMenu*>(popup);
            ASSERT_NE(menu, nullptr);
            ASSERT_EQ(menu->actions().size(), 1);
            EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Remove from favorites"));
            menu->actions()[0]->trigger();
            // Triggering an action from code does not close its menu, and an open popup would take
            // the input meant for the next pass.
            menu->close();
            break;
        }
        case Way::AccessibleAction: {
            // Qt keeps ownership of accessible interfaces, so neither this one nor the child is
            // deleted here.
            QAccessibleInterface* strip = QAccessible::queryAccessibleInterface(list);
            ASSERT_NE(strip, nullptr);
            ASSERT_EQ(strip->childCount(), 3);
            QAccessibleInterface* cardFace = strip->child(1);
            ASSERT_NE(cardFace, nullptr);
            EXPECT_EQ(cardFace->text(QAccessible::Name), QStringLiteral("Hiring"));
            // Child lookup and index lookup must agree, so that assistive tools can move from the
            // list to a card and back.
            EXPECT_EQ(strip->indexOfChild(cardFace), 1);
            ASSERT_NE(cardFace->actionInterface(), nullptr);
            const QStringList actions = cardFace->actionInterface()->actionNames();
            ASSERT_EQ(actions.size(), 2);
            // The order of the names is part of what is tested: the second action is the one that
            // removes the favourite.
            cardFace->actionInterface()->doAction(actions[1]);
            break;
        }
        }
        ASSERT_TRUE(waitFor([&] {
            return favoriteIds() == QStringList({QStringLiteral("p1"), QStringLiteral("p3")});
        }));
        // Toggling adds p2 again because it was just removed. The next pass relies on it returning
        // to row 1, between p1 and p3.
        auto restar = toggleFavorite(*container, QStringLiteral("p2"));
        test::await(std::move(restar));
    }
}

// The greeting's avatar is the member's profile image, through the shared avatar; without one, the initial.
TEST_F(HomeScreenTest, TheGreetingAvatarShowsTheMembersProfileImage) {
    auto files = std::make_shared<test::FakeFileApi>();
    const QString address = QStringLiteral("/files/mina.png");
    // A solid red picture can be scaled to any size without changing colour, so one sampled pixel
    // is enough to recognise it later.
    files->images[address] = test::pngBytes(8, 8, Qt::red);
    AuthState in;
    in.isAuthenticated = true;
    in.user = UserInfoDto{};
    in.user->name = QStringLiteral("Mina Cho");
    in.user->profileImage = address;
    container->notifier(authControllerProvider).setData(in);
    // The avatar asks the one image loader, which already holds these bytes.
    auto primed = AuthImageCache::instance().bytesOf(files, address);
    // The fake file API is handed to the cache here and not to the header, so the fetch has to be
    // finished before the header is built.
    ASSERT_TRUE(waitFor([&] { return primed->state() == AuthImageFetch::State::Done; }));

    // The header is tested on its own, without the full screen. As a local object it is destroyed
    // before TearDown takes the container apart.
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

    // The same header must follow the new member state without being rebuilt and stop showing the
    // old picture.
    in.user->profileImage.reset();
    container->notifier(authControllerProvider).setData(in);
    EXPECT_TRUE(waitFor([&] { return !avatar->showsImage(); }));
}

} // namespace
} // namespace vl
