// The page tab end to end: the dev services' page tree, a star, a page opened from the tree and the visit
// remembered on the service; the seeded pages each draw every widget set up and with data.
#include "tests/e2e/app_flow_fixture.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/bind_text.h"
#include "app/screens/board/boards/feed_board_view.h"
#include "app/screens/page/native_page_screen.h"
#include "app/screens/page/page_screen.h"
#include "app/screens/page/page_tree.h"
#include "app/screens/page/widgets/media_views.h"
#include "tests/support/screen_shot.h"

#include <QAbstractButton>
#include <QLabel>
#include <QScrollArea>

#include <functional>
#include <vector>

namespace vl {
namespace {

using e2e::AppFlowTest;

// Walks the page tab as a signed-in member: the tree and its star, the dashboard with its clip,
// then two more seeded pages. Waits for a page look at its reload count as well as the screen,
// since the screen can be there before its content. On the pages checked for setup, readDown first
// brings each widget into view so that it loads, and unsetFacesShown must then find nothing.
// Stored preferences are read through loadPreferences, which drops the held value first. The
// expected ids, counts and colours follow the seeded data and have to change with it.
class PageFlowTest : public AppFlowTest {};

// The texts a widget shows when its configuration is missing or names nothing it can draw.
QStringList unsetFacesShown(QWidget* page) {
    // Taken from the current localization, so the comparison does not depend on the language the
    // app runs in.
    const AppLocalizations& l = currentLocalizations();
    const QStringList unsetFaces{l.chartNotSetUp(), l.boardsNotSetUp(), l.rowWidgetNotSetUp(), l.widgetNoImage(),
                                 l.widgetNoVideo(), l.widgetNoTabs(),   l.shortcutUnset()};
    QStringList shown;
    // isVisibleTo leaves out labels that are kept but hidden, while those merely scrolled out of
    // view still count.
    for (auto* label : page->findChildren<QLabel*>())
        if (unsetFaces.contains(label->text()) && label->isVisibleTo(page))
            shown << label->text();
    // Buttons are matched by accessible name instead of text, and with no visibility check.
    for (auto* button : page->findChildren<QAbstractButton*>())
        if (unsetFaces.contains(button->accessibleName()))
            shown << button->accessibleName();
    return shown;
}

// Each widget scrolled into view, as a member reading down the page would, so each one loads.
void readDown(NativePageScreen* page) {
    for (QWidget* view : page->views()) {
        // Only the nearest scroll area around the widget is moved.
        for (QWidget* up = view->parentWidget(); up; up = up->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
                scroll->ensureWidgetVisible(view);
                break;
            }
        // Lets the event loop run, so that loading can begin before the next widget scrolls this
        // one away.
        QTest::qWait(150);
    }
}

TEST_F(PageFlowTest, MemberBrowsesTheTreeStarsAPageAndOpensAnother) {
    signInThroughTheForm(QStringLiteral("member@velmora.test"), QStringLiteral("velmora-demo-1"));
    app()->router().go(QStringLiteral("/page"));
    ASSERT_TRUE(reaches(QStringLiteral("/page")));
    PageTree* tree = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (tree = find<PageTree>("pageTree")) != nullptr; }, 20000));
    // The search covers all levels below the tree and starts anew at each call; nullptr means no
    // item for that page, at whatever depth.
    auto itemOf = [&](const char* id) -> PageTreeItem* {
        for (auto* item : tree->findChildren<PageTreeItem*>())
            if (item->page().id == QLatin1String(id))
                return item;
        return nullptr;
    };
    // Inactive and hidden pages, and the child of an inactive one, are nowhere.
    for (const char* gone : {"p-old", "p-old-child", "p-drafts"})
        EXPECT_EQ(itemOf(gone), nullptr) << gone;
    PageTreeItem* ops = itemOf("p-ops");
    ASSERT_TRUE(ops);
    EXPECT_FALSE(ops->isExpanded());
    // The click is handled before mouseClick returns, so the children can be checked without a
    // wait.
    QTest::mouseClick(ops->chevron(), Qt::LeftButton);
    ASSERT_EQ(ops->childItems().size(), 2);
    EXPECT_EQ(ops->childItems()[0]->page().id, QStringLiteral("p-ops-suppliers")); // by order
    EXPECT_EQ(ops->childItems()[0]->iconName(), QStringLiteral("truck"));

    PageTreeItem* dashboard = itemOf("p-dashboard");
    ASSERT_TRUE(dashboard && dashboard->star());
    // A disabled button ignores clicks, so the star has to be enabled first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dashboard->star()->isEnabled(); }, 20000));
    QTest::mouseClick(dashboard->star(), Qt::LeftButton);
    // The stored value is compared as raw JSON text, so order matters: the new star goes after
    // p-sales, which was there already. A load that fails during the polling counts as a test
    // failure even if a later one succeeds.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return loadPreferences().value(QStringLiteral("favoritePages")) ==
                   QStringLiteral(R"(["p-sales","p-dashboard"])");
        },
        20000));

    QTest::mouseClick(dashboard->row(), Qt::LeftButton, {}, QPoint(60, dashboard->row()->height() / 2));
    ASSERT_TRUE(reaches(QStringLiteral("/page/p-dashboard")));
    NativePageScreen* page = nullptr;
    // Exactly 1, so a page that loads twice on opening can fail here.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (page = find<NativePageScreen>("nativePageScreen")) && page->reloadCount() == 1; }, 20000));
    EXPECT_EQ(page->title(), QStringLiteral("Team dashboard"));
    EXPECT_EQ(page->views().size(), 13); // the sidebar and the header icon button are not shown
    // A new member's dashboard is set up: every chart draws, the picture and the clip arrive, the tabs have tabs.
    readDown(page);
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->findChild<QLabel*>("chartCardValue") != nullptr; }, 20000));
    QTest::qWait(500);
    EXPECT_EQ(unsetFacesShown(page), QStringList{});
    if (!qEnvironmentVariableIsEmpty("VL_TEST_OUTPUT")) {
        QTest::qWait(600); // the page's slide in
        test::saveShot(*window_->window(), QStringLiteral("e2e_page_dashboard"));
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Only the start is compared, because the time differs with each run and older visits
            // may follow. The page just opened has to come first.
            const QString recent = loadPreferences().value(QStringLiteral("recentPages"));
            return recent.startsWith(QStringLiteral(R"([{"pageId":"p-dashboard","viewedAt":")"));
        },
        20000));
}

// The dashboard's clip, as the services seed it: five pictures of one colour each, looping.
TEST_F(PageFlowTest, TheDashboardClipPlaysThroughItsColoursAndLoops) {
    signInThroughTheForm(QStringLiteral("member@velmora.test"), QStringLiteral("velmora-demo-1"));
    app()->router().go(QStringLiteral("/page/p-dashboard"));
    ASSERT_TRUE(reaches(QStringLiteral("/page/p-dashboard")));
    NativePageScreen* page = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (page = find<NativePageScreen>("nativePageScreen")) && page->reloadCount() >= 1; }, 20000));
    VideoDesignView* video = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (video = page->findChild<VideoDesignView*>()) != nullptr; }, 20000));
    readDown(page);
    // Waits for the end of preparing, not for Playing, so a clip that cannot play fails at once on
    // the next line with the face it has.
    ASSERT_TRUE(QTest::qWaitFor([&] { return video->face() != VideoDesignView::Face::Preparing; }, 20000));
    ASSERT_EQ(video->face(), VideoDesignView::Face::Playing);
    const QList<QColor> colours{{220, 38, 38}, {22, 163, 74}, {37, 99, 235}, {245, 158, 11}, {14, 165, 233}};
    const auto shownFrame = [&] {
        QWidget* picture = video->player() ? video->player()->videoWidget() : nullptr;
        if (!picture)
            return -1;
        // The centre pixel stands for the whole picture, with a margin under 40 per channel
        // because video coding shifts colours: (210, 50, 45) is off by 10, 12 and 7 from the first
        // colour and gives 0. A pixel near none of them gives -1.
        const QImage shot = picture->grab().toImage();
        const QColor shown = shot.pixelColor(shot.rect().center());
        for (int i = 0; i < colours.size(); ++i)
            if (std::abs(shown.red() - colours[i].red()) < 40 && std::abs(shown.green() - colours[i].green()) < 40 &&
                std::abs(shown.blue() - colours[i].blue()) < 40)
                return i;
        return -1;
    };
    QList<int> seen;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const int frame = shownFrame();
            // Polling sees the same picture many times over, so only a change is added.
            if (frame >= 0 && (seen.isEmpty() || seen.last() != frame))
                seen << frame;
            // A loop shows as picture 0 somewhere after the first 4. With 2, 3, 4, 0 seen, last is
            // 2 and the 0 is found at 3, which passes; 0, 4 does not. Not every picture is
            // required, as watching may begin midway or a poll may miss one.
            const qsizetype last = seen.indexOf(4);
            return last >= 0 && seen.indexOf(0, last) > last && seen.size() >= 3;
        },
        20000))
        << "frames seen: " << ::testing::PrintToString(std::vector<int>(seen.begin(), seen.end()));
}

TEST_F(PageFlowTest, MemberReadsTheRoadmapAndTheHandbookWithEveryWidgetSetUp) {
    signInThroughTheForm(QStringLiteral("member@velmora.test"), QStringLiteral("velmora-demo-1"));
    struct Case {
        const char* pageId;
        int widgets;
        // What shows the widgets drew their data, not just a frame.
        std::function<bool(QWidget*)> drawn;
    };
    const auto countOf = [](QWidget* page, const char* name) {
        return int(page->findChildren<QWidget*>(QString::fromLatin1(name)).size());
    };
    const std::vector<Case> cases{
        {"p-roadmap", 3,
         [&](QWidget* page) {
             // Looked up again at each poll, so a null only means not drawn yet, and widgets
             // replaced meanwhile do no harm.
             auto* timeline = page->findChild<QWidget*>("timeline-body");
             auto* range = page->findChild<QLabel*>("timeline-range");
             bool photos = false;
             // One visible set of exactly two pictures is enough, and its height shows that it was
             // given room in the layout.
             for (auto* images : page->findChildren<boards::FeedImages*>())
                 photos = photos || (images->pageCount() == 2 && images->isVisibleTo(page) && images->height() > 0);
             return timeline && range && range->text().contains(QStringLiteral(" ~ ")) &&
                    countOf(page, "post-info") >= 4 && photos && countOf(page, "blockValue") == 4;
         }},
        {"p-handbook", 2,
         [&](QWidget* page) {
             // The seeded note's own title is required, so an empty label does not count as drawn.
             auto* title = page->findChild<QLabel*>("rowWidgetNoteTitle");
             return title && title->text() == QStringLiteral("Onboarding checklist") &&
                    page->findChild<QWidget*>("noteDocument") && page->findChild<QLabel*>("rowWidgetLongText");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pageId);
        const QString path = QStringLiteral("/page/") + QLatin1String(c.pageId);
        app()->router().go(path);
        ASSERT_TRUE(reaches(path));
        NativePageScreen* page = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Cleared at each poll and matched by page id, because the screen of the previous
                // case may still be in the window.
                page = nullptr;
                for (auto* shown : window_->window()->findChildren<NativePageScreen*>())
                    if (shown->pageId() == QLatin1String(c.pageId) && shown->reloadCount() >= 1)
                        page = shown;
                return page != nullptr;
            },
            20000));
        EXPECT_EQ(page->views().size(), c.widgets);
        readDown(page);
        EXPECT_TRUE(QTest::qWaitFor([&] { return c.drawn(page); }, 20000));
        QTest::qWait(300);
        EXPECT_EQ(unsetFacesShown(page), QStringList{});
        // These mark a widget that is set up but has no data, which unsetFacesShown does not look
        // for. They must not exist at all, even hidden.
        EXPECT_EQ(page->findChild<QWidget*>("timeline-empty"), nullptr);
        EXPECT_EQ(page->findChild<QWidget*>("rowWidgetNoRow"), nullptr);
        if (!qEnvironmentVariableIsEmpty("VL_TEST_OUTPUT")) {
            QTest::qWait(600); // the page's slide in
            // mid(2) drops the "p-", so p-roadmap is saved as e2e_page_roadmap.
            test::saveShot(*window_->window(), QStringLiteral("e2e_page_") + QLatin1String(c.pageId).mid(2));
        }
    }
}

} // namespace
} // namespace vl
