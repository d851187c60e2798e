// The page tab end to end: the dev services' page tree, a star, a page opened from the tree and the visit
// remembered on the service.
#include "tests/e2e/app_flow_fixture.h"
#include "app/screens/page/native_page_screen.h"
#include "app/screens/page/page_screen.h"
#include "app/screens/page/page_tree.h"
#include "tests/support/screen_shot.h"

namespace vl {
namespace {

using e2e::AppFlowTest;

class PageFlowTest : public AppFlowTest {};

TEST_F(PageFlowTest, MemberBrowsesTheTreeStarsAPageAndOpensAnother) {
    signInThroughTheForm(QStringLiteral("member@velmora.test"), QStringLiteral("velmora-demo-1"));
    app()->router().go(QStringLiteral("/page"));
    ASSERT_TRUE(reaches(QStringLiteral("/page")));
    PageTree* tree = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (tree = find<PageTree>("pageTree")) != nullptr; }, 20000));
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
    QTest::mouseClick(ops->chevron(), Qt::LeftButton);
    ASSERT_EQ(ops->childItems().size(), 2);
    EXPECT_EQ(ops->childItems()[0]->page().id, QStringLiteral("p-ops-suppliers")); // by order
    EXPECT_EQ(ops->childItems()[0]->iconName(), QStringLiteral("truck"));

    PageTreeItem* dashboard = itemOf("p-dashboard");
    ASSERT_TRUE(dashboard && dashboard->star());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dashboard->star()->isEnabled(); }, 20000));
    QTest::mouseClick(dashboard->star(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return loadPreferences().value(QStringLiteral("favoritePages")) ==
                   QStringLiteral(R"(["p-sales","p-dashboard"])");
        },
        20000));

    QTest::mouseClick(dashboard->row(), Qt::LeftButton, {}, QPoint(60, dashboard->row()->height() / 2));
    ASSERT_TRUE(reaches(QStringLiteral("/page/p-dashboard")));
    NativePageScreen* page = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (page = find<NativePageScreen>("nativePageScreen")) && page->reloadCount() == 1; }, 20000));
    EXPECT_EQ(page->title(), QStringLiteral("Team dashboard"));
    EXPECT_EQ(page->views().size(), 9); // the sidebar and the header icon button are not shown
    if (!qEnvironmentVariableIsEmpty("VL_TEST_OUTPUT")) {
        QTest::qWait(600); // the page's slide in
        test::saveShot(*window_->window(), QStringLiteral("e2e_page_dashboard"));
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QString recent = loadPreferences().value(QStringLiteral("recentPages"));
            return recent.startsWith(QStringLiteral(R"([{"pageId":"p-dashboard","viewedAt":")"));
        },
        20000));
}

} // namespace
} // namespace vl
