// The page tab and the native page screen, driven like a member would, with their looks saved.
#include "app/page_list/favorite_pages.h"
#include "app/screens/page/native_page_screen.h"
#include "app/page_list/page_controller.h"
#include "app/screens/page/page_layout_scope.h"
#include "app/screens/page/page_screen.h"
#include "app/screens/page/widgets/tab_design_view.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/pull_to_refresh.h"
#include "app/state/user_preference_controller.h"
#include "tests/app/screens/page/page_fixture.h"
#include "tests/support/foreign_objects.h"
#include "tests/support/http/test_http_server.h"
#include "kit/http/http_client.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QScrollArea>
#include <QScrollBar>
#include <QLabel>
#include <QPushButton>
#include <QWheelEvent>

namespace vl::test {
namespace {

WidgetConfigDto screenWidget(const char* json) {
    const boost::json::value value = boost::json::parse(json);
    return WidgetConfigDto::fromJson(kit::JsonReader(value.as_object()));
}

// Keeps the order of the list, which is what the ordering tests compare.
QStringList idsOf(const QList<WidgetConfigDto>& widgets) {
    QStringList out;
    for (const auto& w : widgets)
        out << w.id;
    return out;
}

TEST(PageWidgetOrder, ReadingOrderDropsSidebarsAndSlotShadows) {
    // Neither widget has a full place, since b has a startX and nothing else, so the two stay in
    // the order given.
    const QList<WidgetConfigDto> loose = {screenWidget(R"({"id":"a"})"), screenWidget(R"({"id":"b","startX":0})")};
    EXPECT_EQ(idsOf(orderedPageWidgets(loose)), (QStringList{"a", "b"}));

    // Widgets with a full place come first, by row and then by column: top at row 0, then low-left
    // (column 0) before low-right (column 6) on row 4. Without a height, no-height counts as
    // unplaced and follows them despite its row 0. The sidebar and header icon are dropped by
    // type, and slot by its parent mark. An empty mark does not count, so not-a-slot stays, last
    // as in the input.
    const QList<WidgetConfigDto> placed = {
        screenWidget(R"({"id":"low-right","startX":6,"startY":4,"width":6,"height":2})"),
        screenWidget(R"({"id":"no-height","startX":0,"startY":0,"width":6})"),
        screenWidget(R"({"id":"top","startX":0,"startY":0,"width":12,"height":2})"),
        screenWidget(R"({"id":"low-left","startX":0,"startY":4,"width":6,"height":2})"),
        screenWidget(R"({"id":"side","type":"sidebarDesign","startX":0,"startY":0,"width":1,"height":1})"),
        screenWidget(R"({"id":"icon","type":"headerIconDesign"})"),
        screenWidget(R"({"id":"slot","properties":{"__torvelHtmlParent":"h1"}})"),
        screenWidget(R"({"id":"not-a-slot","properties":{"__torvelHtmlParent":""}})"),
    };
    EXPECT_EQ(idsOf(orderedPageWidgets(placed)),
              (QStringList{"top", "low-left", "low-right", "no-height", "not-a-slot"}));
}

TEST(PageWidgetOrder, TitlesAndLookups) {
    const QList<PageDto> list = {page("p1", "Sales", 1), page("p2", "", 2)};
    EXPECT_EQ(pageTitleFor(&list, "p1"), QStringLiteral("Sales"));
    // A page with an empty name is treated like a page that is not in the list: no title, so that
    // the caller can choose a fallback.
    EXPECT_EQ(pageTitleFor(&list, "p2"), std::nullopt);
    EXPECT_EQ(pageTitleFor(&list, "p3"), std::nullopt);
    EXPECT_EQ(pageTitleFor(nullptr, "p1"), std::nullopt);
    EXPECT_EQ(pageById(&list, "p2")->order, 2);
}

class PageScreensTest : public PageTest {
protected:
    // Builds this tree: home, work, people and archive at the root, sales and notes inside work,
    // and q1 inside sales. Work and archive are selector boxes, and archive has no children.
    // Several tests below spell out these ids in order, so a page added here changes their
    // expected lists.
    void SetUp() override {
        PageTest::SetUp();
        PageDto box = page("work", "Work", 2, nullptr, "briefcase");
        box.isSelectorBox = true;
        box.defaultExpanded = true;
        PageDto empty = page("archive", "Archive", 4);
        empty.isSelectorBox = true;
        PageDto people = page("people", "People", 3, nullptr, "users");
        people.accessLevel = QStringLiteral("admin");
        pages->pages = {
            page("home", "Company home", 1, nullptr, "house"),
            box,
            page("sales", "Sales pipeline", 1, "work", "chart-line"),
            page("notes", "Meeting notes with a name long enough to be cut at the end of the row", 2, "work"),
            page("q1", "Q1 review", 1, "sales"),
            people,
            empty};
        // Sales comes before home on purpose of the checks below: a new star has to be added at
        // the end with this order kept, not sorted into the tree's order.
        prefs->stored[kFavoritePagesKey] = R"(["sales","home"])";
    }

    // Searches the whole widget tree and gives null for a page without a row. A refresh takes the
    // old tree down, so a pointer from here must be fetched again after one.
    PageTreeItem* item(PageScreen& screen, const char* id) {
        for (auto* found : screen.findChildren<PageTreeItem*>())
            if (found->page().id == QLatin1String(id))
                return found;
        return nullptr;
    }
    static void click(QWidget* w) {
        // Presses a third of the way across, which is inside a wide row as well as a small button.
        // On a row 420 wide that is x = 140. The events are then processed so that queued work is
        // done before the caller checks.
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 3, w->height() / 2));
        QApplication::processEvents();
    }
};

TEST_F(PageScreensTest, TheTreeOpensPagesExpandsBoxesAndStars) {
    QStringList opened;
    PageScreen screen(*container, [&](const QString& id) { opened << id; });
    screen.resize(420, 640);
    screen.show();
    // Can be checked right after show because the fake page list waits a millisecond before it
    // answers.
    EXPECT_TRUE(screen.findChild<QWidget*>("pageLoading")->isVisible());
    ASSERT_TRUE(waitFor([&] { return screen.tree() != nullptr; }));
    // The tree and the favourites load separately, and the stars work only once the favourites are
    // in, so both have to be waited for.
    ASSERT_TRUE(waitFor([&] { return container->read(favoritesEditableProvider); }));
    QApplication::processEvents();

    QStringList roots;
    for (auto* root : screen.tree()->items())
        roots << root->page().id;
    EXPECT_EQ(roots, (QStringList{"home", "work", "people", "archive"}));

    PageTreeItem* work = item(screen, "work");
    ASSERT_TRUE(work);
    EXPECT_TRUE(work->isExpanded()); // its default
    // A selector box groups pages and is not one to open, so it has no star.
    EXPECT_EQ(work->star(), nullptr);
    EXPECT_EQ(work->iconName(), "briefcase");
    EXPECT_EQ(work->childItems().size(), 2);
    PageTreeItem* sales = item(screen, "sales");
    ASSERT_TRUE(sales);
    // The chevron depends on having children: sales holds q1, while notes holds nothing. Notes was
    // also given no icon, so the row shows the fallback name checked below.
    EXPECT_TRUE(sales->chevron());
    EXPECT_EQ(item(screen, "notes")->chevron(), nullptr);
    EXPECT_EQ(item(screen, "notes")->iconName(), "chevron-right");
    EXPECT_TRUE(sales->star()->isChecked());
    EXPECT_FALSE(item(screen, "people")->star()->isChecked());
    // Saved before the clicks below, so the picture shows the tree as it was first loaded.
    saveBothThemes(screen, QStringLiteral("page_tab"));

    // A selector box folds on a tap and never opens.
    click(work->row());
    EXPECT_FALSE(work->isExpanded());
    click(item(screen, "archive")->row()); // no children: nothing happens
    EXPECT_TRUE(opened.isEmpty());
    click(item(screen, "home")->row());
    EXPECT_EQ(opened, QStringList{"home"});

    // The keyboard opens too.
    item(screen, "people")->row()->setFocus(Qt::TabFocusReason);
    // Return goes to the row that has just been given the focus, and opens the page through the
    // same callback as a click.
    QTest::keyClick(item(screen, "people")->row(), Qt::Key_Return);
    EXPECT_EQ(opened.last(), "people");

    click(item(screen, "people")->star());
    // One write is expected although boxes were folded and pages opened above, so none of those
    // actions touches the preferences.
    ASSERT_TRUE(waitFor([&] { return prefs->writes == 1; }));
    EXPECT_EQ(prefs->stored.value(kFavoritePagesKey), R"(["sales","home","people"])");
    EXPECT_TRUE(item(screen, "people")->star()->isChecked());
}

// Up and Down walk the rows shown, across folders and past each row's own buttons; a folded box hides its rows.
TEST_F(PageScreensTest, UpAndDownMoveBetweenTheRowsShown) {
    PageScreen screen(*container, [](const QString&) {});
    screen.resize(420, 640);
    screen.show();
    ASSERT_TRUE(waitFor([&] { return screen.tree() != nullptr; }));
    QApplication::processEvents();
    // Gives an empty string when the focus is on something other than a row. A stop on a star or
    // chevron would therefore show up as a blank in the walked list.
    const auto focusedPage = [&]() -> QString {
        QWidget* f = QApplication::focusWidget();
        return f && f->objectName() == QLatin1String("pageRow") ? f->property("pageId").toString() : QString();
    };
    const auto walk = [&](const char* from, Qt::Key key, int steps) {
        item(screen, from)->row()->setFocus(Qt::TabFocusReason);
        QStringList seen;
        for (int i = 0; i < steps; ++i) {
            // The key goes to whatever has the focus now, not to the starting row, so each step
            // goes on from where the last one ended.
            QTest::keyClick(QApplication::focusWidget(), key);
            seen << focusedPage();
        }
        return seen;
    };
    // There are five rows below home and six steps, so the last step shows that the focus stays on
    // archive and does not wrap round. Sales starts folded, which is why q1 is missing.
    EXPECT_EQ(walk("home", Qt::Key_Down, 6), (QStringList{"work", "sales", "notes", "people", "archive", "archive"}));
    EXPECT_EQ(walk("archive", Qt::Key_Up, 6), (QStringList{"people", "notes", "sales", "work", "home", "home"}));
    // The sales folder opened with Right shows its row between.
    item(screen, "sales")->row()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(item(screen, "sales")->row(), Qt::Key_Right);
    EXPECT_EQ(walk("sales", Qt::Key_Down, 2), (QStringList{"q1", "notes"}));
    // Folded, the box's rows are skipped.
    item(screen, "work")->row()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(item(screen, "work")->row(), Qt::Key_Left);
    // Work takes the focus itself, and the next step goes straight to people, past sales, notes
    // and the q1 row that was opened inside sales.
    EXPECT_EQ(walk("home", Qt::Key_Down, 2), (QStringList{"work", "people"}));
}

// A tool asks about every object that takes the focus, the web engine's too, whose objects carry no type
// information: the tree's factory tells its rows by their meta-object and leaves such an object alone.
TEST_F(PageScreensTest, TheTreesAccessibilityLeavesObjectsOfOtherLibrariesAlone) {
    PageScreen screen(*container, [](const QString&) {});
    screen.show();
    ASSERT_TRUE(waitFor([&] { return screen.tree() != nullptr; }));
    std::unique_ptr<QWidget> foreign(test::makeForeignWidget());
    // A widget the tree's factory does not claim must still get an interface from elsewhere. The
    // row checked next shows that the same query does reach the tree's own kind of item.
    EXPECT_NE(QAccessible::queryAccessibleInterface(foreign.get()), nullptr);
    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(item(screen, "home")->row());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->role(), QAccessible::TreeItem);
}

// Stars whose answer was lost, against a loopback service that cuts the connection after storing: a star the
// service stored stays; one that cannot be read back stays too, and the next star reads the service's list
// first, so that another device's change made meanwhile is kept.
TEST_F(PageScreensTest, AStarWhoseAnswerWasLostIsReadBackAndTheNextOneKeepsTheServicesList) {
    TestHttpServer server;
    ASSERT_TRUE(server.listen());
    // Stands for the service's own copy of the preferences. The test also edits it directly, to
    // act as another device.
    QMap<QString, QString> stored{{QString::fromLatin1(kFavoritePagesKey), QStringLiteral(R"(["sales"])")}};
    bool cut = true;
    bool refuseReads = false;
    // The whole test is told by this count: one read for the first load, one to read back the
    // first star, one that is refused, and one before the last star is sent, which makes 4.
    int reads = 0;
    QList<QByteArray> sent;
    server.route("GET", "/api/user-preference", [&](const RecordedRequest&) {
        ++reads;
        if (refuseReads)
            return Answer::json(500, R"({"error":"INTERNAL_ERROR"})");
        boost::json::object preferences;
        for (auto it = stored.constBegin(); it != stored.constEnd(); ++it)
            preferences[it.key().toStdString()] = it.value().toStdString();
        return Answer::json(200, QByteArray::fromStdString(boost::json::serialize(
                                     boost::json::object{{"data", {{"preferences", std::move(preferences)}}}})));
    });
    // Stores the value before deciding how to answer. With cut set, the service has the new list
    // while the client sees a broken connection, which is the doubtful state under test.
    server.route("PUT", "/api/user-preference", [&](const RecordedRequest& request) {
        const boost::json::object body = boost::json::parse(request.body.toStdString()).as_object();
        const QString value = QString::fromStdString(std::string(body.at("value").as_string()));
        sent << value.toUtf8();
        stored.insert(QString::fromStdString(std::string(body.at("key").as_string())), value);
        Answer answer = Answer::json(200, R"({"success":true})");
        answer.closeWithoutAnswer = cut;
        return answer;
    });
    kit::http::HttpClient client;
    client.options().baseUrl = server.baseUrl();
    // Replaces the fixture's fake before the screen is built, so the first load of the favourites
    // already goes to the loopback server.
    setUserPreferenceApi(std::make_shared<UserPreferenceApi>(&client));

    PageScreen screen(*container, {});
    screen.resize(420, 640);
    screen.show();
    ASSERT_TRUE(waitFor([&] { return screen.tree() != nullptr; }));
    ASSERT_TRUE(waitFor([&] { return container->read(favoritesEditableProvider); }));
    QApplication::processEvents();

    // Stored, answer lost: read back, the star stays.
    click(item(screen, "people")->star());
    // The first read was the load at the start, so the second is the read-back that follows the
    // lost answer.
    ASSERT_TRUE(waitFor([&] { return reads == 2; }, 10000));
    QApplication::processEvents();
    EXPECT_TRUE(item(screen, "people")->star()->isChecked());
    EXPECT_EQ(stored.value(kFavoritePagesKey), R"(["sales","people"])");

    // Stored, answer lost and the list not readable: the star stays, the list is in doubt.
    refuseReads = true;
    // The write goes through as before, but the read-back gets a 500. The screen cannot learn what
    // was stored, and keeps showing the star as the user set it.
    click(item(screen, "home")->star());
    ASSERT_TRUE(waitFor([&] { return reads == 3; }, 10000));
    QApplication::processEvents();
    EXPECT_TRUE(item(screen, "home")->star()->isChecked());
    // Two stars, two writes: the lost ones were not sent again. The wait for a third write below
    // depends on this count.
    ASSERT_EQ(sent.size(), 2);

    // Another device unstars sales. The next star reads the list first and keeps that.
    stored.insert(QString::fromLatin1(kFavoritePagesKey), QStringLiteral(R"(["people","home"])"));
    refuseReads = false;
    cut = false;
    click(item(screen, "notes")->star());
    ASSERT_TRUE(waitFor([&] { return sent.size() == 3; }, 10000));
    // Notes is added to the list just read from the service. Built from the screen's own list,
    // this value would have brought sales back.
    EXPECT_EQ(sent.last(), R"(["people","home","notes"])");
    ASSERT_TRUE(waitFor([&] { return !item(screen, "sales")->star()->isChecked(); }));
    EXPECT_TRUE(item(screen, "notes")->star()->isChecked());
    EXPECT_EQ(reads, 4);
}

TEST_F(PageScreensTest, StarsWaitForThePreferences) {
    // Closed before the screen exists, so the first load of the preferences is held. The page list
    // has no gate, so the tree appears with its stars still disabled.
    prefs->loadGate.isOpen = false;
    PageScreen screen(*container, {});
    screen.resize(420, 480);
    screen.show();
    ASSERT_TRUE(waitFor([&] { return screen.tree() != nullptr; }));
    PageTreeItem* home = item(screen, "home");
    EXPECT_FALSE(home->star()->isEnabled());
    click(home->star());
    // Gives a wrongly started write time to happen, since a count of 0 right after the click would
    // prove little.
    QTest::qWait(10);
    EXPECT_EQ(prefs->writes, 0);
    prefs->loadGate.isOpen = true;
    // The same row pointer is used before and after, so the stars are enabled in the existing tree
    // without a new one being built.
    ASSERT_TRUE(waitFor([&] { return home->star()->isEnabled(); }));
    EXPECT_TRUE(home->star()->isChecked());
    // The click on the disabled star was not saved up for later: the stored list is the one from
    // the start.
    EXPECT_EQ(prefs->stored.value(kFavoritePagesKey), R"(["sales","home"])");
}

TEST_F(PageScreensTest, FailedPreferencesSayWhyAndLoadAgainOnRefresh) {
    // Set before the screen is created so that the very first load fails. The page list still
    // loads, so the tree is shown without usable favourites.
    prefs->failLoad = true;
    PageScreen screen(*container, {});
    screen.resize(420, 480);
    screen.show();
    ASSERT_TRUE(waitFor([&] { return screen.tree() != nullptr; }));
    ASSERT_TRUE(waitFor([&] { return container->read(favoritesUnavailableProvider); }));
    QApplication::processEvents();
    auto* notice = screen.findChild<QLabel*>("pagesFavoritesUnavailable");
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), "Favourites couldn’t be loaded. Pull down to refresh and try again.");
    PageTreeItem* home = item(screen, "home");
    EXPECT_FALSE(home->star()->isEnabled());
    // The disabled star gives the same reason as the notice, so the two texts have to stay equal.
    EXPECT_EQ(home->star()->toolTip(), notice->text());

    // The page list's refresh loads them again, and the stars come back.
    prefs->failLoad = false;
    auto* pull = screen.findChild<PullToRefresh*>();
    ASSERT_TRUE(pull);
    await(pull->refresh());
    ASSERT_TRUE(waitFor([&] { return container->read(favoritesEditableProvider); }));
    QApplication::processEvents();
    // The refresh put up a new tree, so the row has to be looked up again before it is used.
    home = item(screen, "home");
    ASSERT_TRUE(home);
    EXPECT_TRUE(home->star()->isEnabled());
    EXPECT_TRUE(home->star()->toolTip().isEmpty());
    // The notice label stays in the screen and is hidden, so a test for its absence would fail
    // here.
    EXPECT_FALSE(screen.findChild<QLabel*>("pagesFavoritesUnavailable")->isVisible());
    EXPECT_TRUE(item(screen, "sales")->star()->isChecked());
}

// A refresh updates the tree in place: open folders, the focused row and the scroll position stay, and
// renamed, added and removed pages show.
// A refresh shows the progress face, then the new list with every folder as its page sets it; the keyboard's
// row keeps the focus and is scrolled to.
TEST_F(PageScreensTest, ARefreshShowsProgressThenTheNewTreeWithTheFocusedRowKept) {
    // Twelve more root pages make the tree taller than the 360-pixel window. Without them there
    // would be nothing to scroll. Their orders, 10 to 21, put them after the other roots.
    for (int i = 0; i < 12; ++i)
        pages->pages.append(page(QStringLiteral("extra%1").arg(i).toUtf8().constData(), "Extra page", 10 + i));
    PageScreen screen(*container, {});
    screen.resize(420, 360);
    screen.show();
    ASSERT_TRUE(waitFor([&] { return screen.tree() != nullptr; }));
    ASSERT_TRUE(waitFor([&] { return container->read(favoritesEditableProvider); }));
    PageTreeItem* sales = item(screen, "sales");
    ASSERT_TRUE(sales);
    // The chevron unfolds the folder. A click on the row itself would open the sales page instead.
    click(sales->chevron());
    ASSERT_TRUE(sales->isExpanded());
    PageTreeItem* last = item(screen, "extra11");
    ASSERT_TRUE(last);
    last->row()->setFocus(Qt::TabFocusReason);
    auto* area = screen.findChild<QScrollArea*>("pagesScroll");
    ASSERT_TRUE(area);
    area->ensureWidgetVisible(last->row());
    QApplication::processEvents();
    // Makes sure the view has really moved before the refresh, so that the same check afterwards
    // means something.
    ASSERT_GT(area->verticalScrollBar()->value(), 0);

    // These edits reach the screen with the next answer of the fake. One page is renamed, one is
    // added inside sales and one is removed, so a single refresh covers the three kinds of change.
    pages->pages[0].name = QStringLiteral("Company home, renamed");
    pages->pages.append(page("q2", "Q2 review", 2, "sales"));
    pages->pages.removeIf([](const PageDto& p) { return p.id == QLatin1String("people"); });
    auto* pull = screen.findChild<PullToRefresh*>();
    ASSERT_TRUE(pull);
    // The refresh is started but not awaited yet. It runs up to the fake's first wait, which
    // leaves a moment to see that the old tree is already gone.
    auto refreshing = pull->refresh();
    EXPECT_EQ(screen.tree(), nullptr) << "the tree stays up while reloading";
    await(std::move(refreshing));
    QApplication::processEvents();

    ASSERT_NE(screen.tree(), nullptr);
    sales = item(screen, "sales");
    ASSERT_TRUE(sales);
    EXPECT_FALSE(sales->isExpanded()) << "a folder starts again as its page sets it";
    last = item(screen, "extra11");
    ASSERT_TRUE(last);
    // The focused row is a new widget, found by its page id, so the focus was carried over from
    // the old tree to the row of the same page.
    EXPECT_TRUE(last->row()->hasFocus());
    EXPECT_GT(area->verticalScrollBar()->value(), 0);
    EXPECT_EQ(item(screen, "home")->row()->accessibleName(), QStringLiteral("Company home, renamed"));
    EXPECT_EQ(item(screen, "people"), nullptr);
    // The folder is folded again after the refresh, so it is opened once more to see both its old
    // and its new child.
    click(sales->chevron());
    QStringList children;
    for (auto* child : sales->childItems())
        children << child->page().id;
    EXPECT_EQ(children, (QStringList{"q1", "q2"}));

    // Assistive tools hear tree items that say whether they are open.
    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(sales->row());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->role(), QAccessible::TreeItem);
    EXPECT_EQ(row->text(QAccessible::Name), QStringLiteral("Sales pipeline"));
    EXPECT_TRUE(row->state().expandable);
    EXPECT_TRUE(row->state().expanded);
    // Q1 has no children, so it must not be announced as something that can be opened.
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(item(screen, "q1")->row())->state().expandable);
}

// With the service gone, a pull over the tree ends on the error face, never silently on the old rows.
TEST_F(PageScreensTest, AFailedRefreshShowsTheError) {
    PageScreen screen(*container, {});
    screen.resize(420, 480);
    screen.show();
    ASSERT_TRUE(waitFor([&] { return screen.tree() != nullptr; }));
    // Set after the first list has arrived, so the failure meets a tree that is already on the
    // screen.
    pages->fail = true;
    auto* pull = screen.findChild<PullToRefresh*>();
    ASSERT_TRUE(pull);
    await(pull->refresh());
    // Waits for the error face to be visible, since a hidden widget of that name would not tell
    // the user anything.
    ASSERT_TRUE(waitFor([&] {
        auto* error = screen.findChild<QWidget*>("pageError");
        return error && error->isVisible();
    }));
    EXPECT_EQ(screen.tree(), nullptr);
}

TEST_F(PageScreensTest, FailedAndEmptyLists) {
    pages->fail = true;
    PageScreen screen(*container, {});
    screen.resize(420, 480);
    screen.show();
    ASSERT_TRUE(waitFor([&] { return screen.findChild<QWidget*>("pageError") != nullptr; }));
    EXPECT_EQ(screen.findChild<QLabel*>("pageErrorTitle")->text(), "Failed to load pages");
    EXPECT_FALSE(screen.findChild<QLabel*>("pageErrorText")->text().isEmpty());
    saveBothThemes(screen, QStringLiteral("page_tab_error"));
    pages->fail = false;
    // The retry succeeds but finds no pages, which takes the screen from the error face to the
    // empty card in one step.
    pages->pages.clear();
    screen.findChild<QPushButton*>("pageRetry")->click();
    ASSERT_TRUE(waitFor([&] { return screen.findChild<QLabel*>("pagesEmpty") != nullptr; }));
    EXPECT_EQ(screen.findChild<QLabel*>("pagesEmpty")->text(), "No pages");
    // One failed call and one retry: the error face did not ask again by itself.
    EXPECT_EQ(pages->calls, 2);

    // The empty card can still be pulled: scrolling up past the top refreshes.
    pages->pages = {page("home", "Company home", 1)};
    auto* pull = screen.findChild<PullToRefresh*>();
    ASSERT_TRUE(pull);
    // The wheel events have to go to the scroll area's viewport, which is the parent of the
    // column. The check on the window confirms that the empty card belongs to this screen and is
    // not a window of its own.
    QWidget* viewport = screen.findChild<QLabel*>("pagesEmpty")->window() == &screen
                            ? screen.findChild<QWidget*>("pagesColumn")->parentWidget()
                            : nullptr;
    ASSERT_TRUE(viewport);
    // Four upward notches of 120 at the top of the content make up one pull. The count below goes
    // from 2 to 3, so together they start a single refresh.
    for (int i = 0; i < 4; ++i) {
        QWheelEvent wheel(QPointF(50, 50), viewport->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
    }
    ASSERT_TRUE(waitFor([&] { return screen.tree() != nullptr; }));
    EXPECT_EQ(pages->calls, 3);
}

class NativePageTest : public PageScreensTest {
protected:
    void SetUp() override {
        PageScreensTest::SetUp();
        // Listed out of reading order on purpose of the order test: by row and column the result
        // is grid (0), kanban (8), text and chart (both on 14, at columns 0 and 6), off (20) and
        // soon (22). The sidebar is part of the layout but gets no view.
        layouts->layouts["sales"] = R"({"widgets": [
            {"id":"kanban","type":"kanbanBoard","startX":0,"startY":8,"width":12,"height":6,"dataTableId":101},
            {"id":"grid","type":"gridBoard","startX":0,"startY":0,"width":12,"height":8,"dataTableId":101},
            {"id":"off","type":"gridBoard","startX":0,"startY":20,"width":12,"height":2,"dataTableId":104,"dataTableInactive":true},
            {"id":"soon","type":"noteExplorer","startX":0,"startY":22,"width":6,"height":2},
            {"id":"chart","type":"barChart","startX":6,"startY":14,"width":6,"height":4},
            {"id":"text","type":"textDesign","startX":0,"startY":14,"width":6,"height":4},
            {"id":"side","type":"sidebarDesign","startX":0,"startY":0,"width":1,"height":30}
        ]})";
        // None of these three gets a view: two are dropped by type and the third by its parent
        // mark.
        layouts->layouts["bare"] = R"({"widgets": [
            {"id":"side","type":"sidebarDesign"},{"id":"icon","type":"headerIconDesign"},
            {"id":"slot","type":"gridBoard","properties":{"__torvelHtmlParent":"h1"}}
        ]})";
    }

    // Shows the screen before returning it, so loading is under way but not finished. Callers wait
    // for reloadCount or for a face to appear before they check the contents.
    std::unique_ptr<NativePageScreen> open(const char* id) {
        auto screen = std::make_unique<NativePageScreen>(*container, QString::fromLatin1(id),
                                                         PageWidgetHost{container.get(), {}}, [] {});
        screen->resize(430, 1100);
        screen->show();
        return screen;
    }
    // A view key is the number of the reload, a dash and the widget's id, such as 1-grid. It shows
    // both the order of the views and which reload built them.
    static QStringList keys(NativePageScreen& screen) {
        QStringList out;
        for (auto* view : screen.views())
            out << view->property("viewKey").toString();
        return out;
    }
};

TEST_F(NativePageTest, APageShowsItsWidgetsInReadingOrder) {
    auto screen = open("sales");
    ASSERT_TRUE(waitFor([&] { return screen->reloadCount() == 1; }));
    // The title comes from the page list and the widgets from the layout. These are two separate
    // loads, so each needs its own wait.
    ASSERT_TRUE(waitFor([&] { return screen->title() == "Sales pipeline"; }));
    EXPECT_EQ(keys(*screen), (QStringList{"1-grid", "1-kanban", "1-text", "1-chart", "1-off", "1-soon"}));
    EXPECT_EQ(screen->views()[4]->objectName(), "group-inactive-card");
    EXPECT_EQ(screen->views()[5]->objectName(), "coming-soon-soon");
    // The scope holds the layout's 7 widgets, while 6 views are shown.
    EXPECT_EQ(PageLayoutScope::of(screen->views()[0]).size(), 7); // the sidebar included
    QApplication::processEvents();
    saveBothThemes(*screen, QStringLiteral("native_page"));

    // Every reload builds every view anew.
    await(screen->load());
    // The leading 2 shows that the second reload built this view, although the layout itself did
    // not change.
    EXPECT_EQ(keys(*screen).first(), "2-grid");
    // A failing reload keeps what is shown.
    layouts->fail = true;
    // The key must still start with 2 after this: a failed reload neither replaces the views nor
    // puts the error face over them.
    await(screen->load());
    EXPECT_EQ(keys(*screen).first(), "2-grid");
    EXPECT_FALSE(screen->findChild<QWidget*>("pageError"));
}

TEST_F(NativePageTest, TitleFollowsThePageListWithoutReloading) {
    // With no pages in the list the screen has no name to show and falls back to "Page".
    pages->pages.clear();
    auto screen = open("sales");
    ASSERT_TRUE(waitFor([&] { return screen->reloadCount() == 1; }));
    EXPECT_EQ(screen->title(), "Page");
    pages->pages = {page("sales", "Sales pipeline", 1)};
    // Refreshes the list through the container and not through the screen, so the layout count
    // below can show that a new title costs no layout request.
    await(container->notifier(pageControllerProvider).refresh());
    EXPECT_EQ(screen->title(), "Sales pipeline");
    EXPECT_EQ(screen->reloadCount(), 1);
    EXPECT_EQ(layouts->calls, 1);
}

// Boards whose meta data loads, so their titles show.
class TitledLayoutApi : public FakeLayoutApi {
public:
    // Answers the same for whichever table is asked, so a board that takes its title from the
    // table reads "Deals table". One column is enough here, and the rows may stay empty.
    QCoro::Task<ViewerMetaDto> getViewerMeta(std::int64_t, std::optional<QString>) override {
        ViewerMetaDto meta;
        meta.group.groupName = QStringLiteral("Deals table");
        ViewerColumnDto name;
        name.columnId = 3;
        name.columnName = QStringLiteral("Name");
        name.blockType = QStringLiteral("text");
        meta.columns = {name};
        co_return meta;
    }
    QCoro::Task<ViewerRowsDto> getViewerData(std::int64_t, std::int64_t, std::int64_t,
                                             std::optional<QString>) override {
        co_return ViewerRowsDto{};
    }
};

TEST_F(NativePageTest, WidgetsFollowThePageListLikeTheTopBar) {
    auto titled = std::make_shared<TitledLayoutApi>();
    // Four boards with different sources for their titles: grid uses the page's title, own uses
    // its table's name, the widget tab uses the title of the page around it, and the page tab
    // shows inner, whose board uses the title of that page.
    titled->layouts["deals"] = R"({"widgets": [
        {"id":"grid","type":"gridBoard","dataTableId":101,"properties":{"titleUsePageTitle":true}},
        {"id":"own","type":"gridBoard","dataTableId":101},
        {"id":"tabs","type":"tabDesign","properties":{"tabs":[
            {"id":"a","name":"Here","kind":"widget",
             "widget":{"subtype":"gridBoard","dataTableId":101,"properties":{"titleUsePageTitle":true}}},
            {"id":"b","name":"There","kind":"page","pageId":"inner"}]}}
    ]})";
    titled->layouts["inner"] = R"({"widgets": [
        {"id":"innerGrid","type":"gridBoard","dataTableId":101,"properties":{"titleUsePageTitle":true}}
    ]})";
    setPageContentApi(titled);
    pages->pages.clear();
    auto screen = open("deals");
    ASSERT_TRUE(waitFor([&] { return screen->reloadCount() == 1; }));
    auto* tabs = screen->findChild<TabDesignView*>();
    ASSERT_TRUE(tabs);
    // The page tab loads its layout when it is chosen, so without this click the fourth title
    // would not appear.
    tabs->chip(1)->click(); // the first tab's grid has started already
    // The titles of every grid, top to bottom: the page's own, the table's, the widget tab's, the tab page's.
    const auto titles = [&] {
        QStringList out;
        // Finds the boards of both tabs, whichever one is chosen. Blank labels belong to boards
        // whose title has not arrived, so leaving them out lets the wait below count finished
        // boards.
        for (auto* label : screen->findChildren<ElidedLabel*>("board-title"))
            if (!label->fullText().isEmpty())
                out << label->fullText();
        // Sorted by text, so the lists expected below are alphabetical and do not tell where a
        // board stands on the page.
        out.sort();
        return out;
    };
    ASSERT_TRUE(waitFor([&] { return titles().size() == 4; })) << titles().join(", ").toStdString();
    // The page list is still empty, so the three boards that use a page title show the fallback.
    // The table's name does not depend on the list.
    EXPECT_EQ(titles(), (QStringList{"Deals table", "Page", "Page", "Page"}));

    pages->pages = {page("deals", "Deals", 1), page("inner", "Inner notes", 2)};
    await(container->notifier(pageControllerProvider).refresh());
    EXPECT_EQ(screen->title(), "Deals");
    // Deals appears twice, for the page's own board and for the one in the widget tab. The board
    // in the page tab takes the name of its own page, not that of the page around it.
    EXPECT_EQ(titles(), (QStringList{"Deals", "Deals", "Deals table", "Inner notes"}));

    // A renamed page renames its boards; nothing was loaded again.
    pages->pages = {page("deals", "Won deals", 1), page("inner", "Inner notes", 2)};
    await(container->notifier(pageControllerProvider).refresh());
    EXPECT_EQ(titles(), (QStringList{"Deals table", "Inner notes", "Won deals", "Won deals"}));
    EXPECT_EQ(screen->reloadCount(), 1);
    EXPECT_EQ(titled->calls, 2); // this page and the tab's page, once each
    setPageContentApi(layouts);
}

TEST_F(NativePageTest, OnlyHiddenWidgetsLeaveTheEmptyNotice) {
    auto screen = open("bare");
    ASSERT_TRUE(waitFor([&] { return screen->findChild<QLabel*>("pageNoContent") != nullptr; }));
    EXPECT_EQ(screen->findChild<QLabel*>("pageNoContent")->text(), "This page has no content");
    // The scope still knows the three widgets although none is shown, so the empty notice depends
    // on the views and not on an empty layout.
    EXPECT_EQ(screen->layoutScope()->widgets()->size(), 3);
    EXPECT_TRUE(screen->pullToRefresh()->isVisible()); // can still be pulled
}

TEST_F(NativePageTest, AFailedLoadShowsRetryAndTheVisitIsRecordedOnce) {
    layouts->fail = true;
    auto screen = open("sales");
    ASSERT_TRUE(waitFor([&] { return screen->findChild<QWidget*>("pageError") != nullptr; }));
    // The visit is recorded although the layout failed to load, so recording it does not wait for
    // the content.
    ASSERT_TRUE(waitFor([&] { return prefs->stored.contains(kRecentPagesKey); }));
    EXPECT_EQ(screen->findChild<QLabel*>("pageErrorTitle")->text(), "Failed to load page content");
    saveBothThemes(*screen, QStringLiteral("native_page_error"));
    layouts->fail = false;
    screen->findChild<QPushButton*>("pageRetry")->click();
    ASSERT_TRUE(waitFor([&] { return screen->reloadCount() == 1; }));
    screen->hide();
    screen->show();
    // Time for a second write to arrive if showing the screen again counted as a new visit. The
    // count below must stay at 1, with the retry included.
    QTest::qWait(20);
    EXPECT_EQ(prefs->writes, 1);
    // Compares just the start of the entry, up to the page id, and leaves the rest of what is
    // stored open.
    EXPECT_TRUE(prefs->stored.value(kRecentPagesKey).startsWith(R"([{"pageId":"sales",)"));
}

TEST_F(NativePageTest, PullingDownReloads) {
    auto screen = open("sales");
    ASSERT_TRUE(waitFor([&] { return screen->reloadCount() == 1; }));
    // The drag has to happen on the scroll area's viewport, the parent of the content widget.
    QWidget* viewport = screen->findChild<QWidget*>("pageContent")->parentWidget();
    const QPoint start(100, 40);
    QTest::mousePress(viewport, Qt::LeftButton, {}, start);
    // Moves in steps of 10, as a hand would, from y = 40 down to 240, which is 200 pixels in all.
    for (int y = 50; y <= 240; y += 10)
        QTest::mouseMove(viewport, QPoint(100, y));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(100, 240));
    ASSERT_TRUE(waitFor([&] { return screen->reloadCount() == 2; }));
    // The second drag must begin with no refresh running, or the check after it could see the
    // first one.
    ASSERT_TRUE(waitFor([&] { return !screen->pullToRefresh()->isRefreshing(); }));

    // A short drag is no pull.
    QTest::mousePress(viewport, Qt::LeftButton, {}, start);
    // Four pixels from the start, against 200 above.
    QTest::mouseMove(viewport, QPoint(100, 44));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(100, 44));
    // A pull starts its refresh as it is let go, so one would show here already.
    EXPECT_FALSE(screen->pullToRefresh()->isRefreshing());
    EXPECT_EQ(screen->reloadCount(), 2);
}

TEST_F(PageScreensTest, AClickThatJittersStillOpensThePage) {
    QStringList opened;
    PageScreen screen(*container, [&](const QString& id) { opened << id; });
    screen.resize(420, 640);
    screen.show();
    ASSERT_TRUE(waitFor([&] { return screen.tree() != nullptr; }));
    QWidget* row = item(screen, "home")->row();
    // The pointer slips two pixels between press and release. The row must take this as a click,
    // and the pull gesture must not take it as a drag, which the single page list call at the end
    // confirms.
    QTest::mousePress(row, Qt::LeftButton, {}, QPoint(80, 20));
    QTest::mouseMove(row, QPoint(80, 22));
    QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(80, 22));
    EXPECT_EQ(opened, QStringList{"home"});
    EXPECT_EQ(pages->calls, 1);
}

} // namespace
} // namespace vl::test
