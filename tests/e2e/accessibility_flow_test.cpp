// What an assistive tool meets on every main screen of the whole client, with the dev services' data, in a
// narrow and a wide window: the tree under the real engine's window, walked for the faults a tool trips on.
#include "tests/e2e/app_flow_fixture.h"
#include "app/screens/dm/message_list/message_list_view.h"
#include "tests/support/accessibility_walk.h"

#include <QApplication>

namespace vl {
namespace {

using e2e::AppFlowTest;

class AccessibilityFlowTest : public AppFlowTest {
protected:
    void resizeTo(int width) {
        window_->window()->resize(width, 880);
        QTest::qWait(300);
    }
    // Waits for the screen's own content (an object named `ready`, when given) to show, then for it to settle.
    void openAndSettle(const QString& location, const char* ready) {
        app()->router().go(location);
        // A wide window opens a channel inside the split layout ("/dm?channel=…").
        ASSERT_TRUE(reaches(location.section(QLatin1Char('/'), 0, 1))) << "stuck at " << this->location().toStdString();
        if (ready) {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    QWidget* w = find(ready);
                    return w && w->isVisible();
                },
                20000))
                << ready << " not shown at " << location.toStdString();
        }
        QTest::qWait(800);
    }
    void walk(const QString& where) {
        // The kinds of element whose role a tool reads to know what it does.
        static const test::ExpectedRoles roles{
            {QStringLiteral("homeSummary"), QAccessible::Button},
            {QStringLiteral("homeTile-*"), QAccessible::Button},
            {QStringLiteral("homeAvatar"), QAccessible::Button},
            {QStringLiteral("pageRow"), QAccessible::TreeItem},
            {QStringLiteral("tab-tab-week"), QAccessible::PageTab},
            {QStringLiteral("tab-tab-trend"), QAccessible::PageTab},
            {QStringLiteral("notice_banner"), QAccessible::Button},
            {QStringLiteral("vl::boards::BoardCard"), QAccessible::Button},
            {QStringLiteral("inboxMarkAll"), QAccessible::Button},
            {QStringLiteral("inboxMore"), QAccessible::ButtonMenu},
        };
        for (const QString& fault : test::treeFaults(window_->window(), roles))
            faults_ << where + QStringLiteral(": ") + fault;
    }
    // Each object name must be in the tree, reachable by a tool, on the screen walked last.
    void expectInTree(const QString& where, const QStringList& names) {
        QStringList missing = names;
        std::function<void(QAccessibleInterface*, int)> visit = [&](QAccessibleInterface* node, int depth) {
            if (!node || depth > 64)
                return;
            if (const QObject* object = node->object())
                missing.removeAll(object->objectName());
            for (int i = 0; i < node->childCount(); ++i)
                visit(node->child(i), depth + 1);
        };
        visit(QAccessible::queryAccessibleInterface(window_->window()), 0);
        for (const QString& name : missing)
            faults_ << where + QStringLiteral(": not in the tree: ") + name;
    }

    QStringList faults_;
};

TEST_F(AccessibilityFlowTest, EveryMainScreenReadsRightToAssistiveTools) {
    const struct {
        const char* location;
        const char* ready;
    } screens[] = {
        {"/home", "homeSummary"},
        {"/page", "pageRow"},
        {"/page/p-dashboard", "tab-tab-week"},
        {"/page/p-sales", nullptr},
        {"/inbox", "inboxList"},
        {"/dm", "dmChannelList"},
        {"/dm/c-general", "notice_banner"},
        {"/dm/c-general/settings", "dmSettings"},
        {"/me", "meMenu-account"},
        {"/settings", "wideSettingsScreen"},
    };
    for (const int width : {430, 1300}) {
        resizeTo(width);
        walk(QStringLiteral("sign-in at %1").arg(width));
    }
    signInThroughTheForm(QStringLiteral("owner@velmora.test"), QStringLiteral("velmora-demo-1"));
    for (const int width : {430, 1300}) {
        resizeTo(width);
        for (const auto& screen : screens) {
            const QString where = QStringLiteral("%1 at %2").arg(QLatin1String(screen.location)).arg(width);
            openAndSettle(QString::fromLatin1(screen.location), screen.ready);
            walk(where);
            if (QLatin1String(screen.location) == QLatin1String("/inbox"))
                expectInTree(where, {QStringLiteral("inboxTitle"), QStringLiteral("inboxMore"),
                                     QStringLiteral("inboxChip-all")});
        }
    }

    // The reaction picker over a wide room: its stops read right, and closing it gives the focus back to the
    // conversation rather than to the rail's first tab.
    openAndSettle(QStringLiteral("/dm/c-general"), "notice_banner");
    auto* list = window_->window()->findChild<MessageListView*>();
    ASSERT_NE(list, nullptr);
    int row = list->messageModel()->rowCount() - 1;
    while (row >= 0 && list->layoutOf(row).bubble.isEmpty())
        --row;
    ASSERT_GE(row, 0) << "no message in the room";
    list->scrollTo(list->messageModel()->index(row));
    list->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(list->hasFocus());
    QTest::mouseClick(list->viewport(), Qt::RightButton, {},
                      list->rowRect(row).topLeft() + list->layoutOf(row).bubble.center());
    QWidget* picker = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (picker = find("reaction_picker")) && picker->isVisible(); }, 5000));
    QTest::qWait(300);
    walk(QStringLiteral("reaction picker at 1300"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !find("reaction_picker") || !find("reaction_picker")->isVisible(); }));
    QWidget* focused = QApplication::focusWidget();
    EXPECT_EQ(focused, list) << "focus went to " << (focused ? focused->objectName().toStdString() : "nothing");

    EXPECT_TRUE(faults_.isEmpty()) << faults_.join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace vl
