// The services go away under a signed-in member: a refresh of the inbox or of the page list says it failed
// instead of leaving the old rows as if nothing happened.
#include "tests/e2e/app_flow_fixture.h"
#include "app/screens/home/inbox/inbox_screen.h"
#include "app/screens/page/page_screen.h"
#include "app/screens/page/page_tree.h"

#include <QApplication>
#include <QListView>

namespace vl {
namespace {

using e2e::AppFlowTest;

class OfflineFlowTest : public AppFlowTest {
protected:
    bool shown(const char* name, int ms = 20000) const {
        return QTest::qWaitFor(
            [&] {
                QWidget* w = find(name);
                return w && w->isVisible();
            },
            ms);
    }
};

// As a member does it: the tab picked on the rail (which keeps the focus), then F5.
TEST_F(OfflineFlowTest, ARefreshWithTheServicesGoneShowsTheFailure) {
    signInThroughTheForm(QStringLiteral("member@velmora.test"), QStringLiteral("velmora-demo-1"));
    const auto pick = [&](const char* rail) {
        auto* button = find<QWidget>(rail);
        ASSERT_TRUE(button);
        QTest::mouseClick(button, Qt::LeftButton);
    };
    pick("railPage");
    PageTree* tree = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (tree = find<PageTree>("pageTree")) && tree->isVisible(); }, 20000));
    pick("railInbox");
    QListView* inbox = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (inbox = find<QListView>("inboxList")) && inbox->isVisible(); }, 20000));

    services_.stop();
    const auto pressF5 = [] {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        QTest::keyClick(focus, Qt::Key_F5);
    };
    pressF5();
    EXPECT_TRUE(shown("inboxError"));

    pick("railPage");
    ASSERT_TRUE(QTest::qWaitFor([&] { return tree->isVisible(); }, 20000));
    pressF5();
    EXPECT_TRUE(shown("pageError"));
}

} // namespace
} // namespace vl
