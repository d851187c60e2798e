// The kit's announcements meet interfaces and objects of a library built without type information (the
// web engine's): they must tell them apart without dynamic_cast, which crashes on them.
#include "kit/ui/accessible_role.h"
#include "kit/ui/accessible_tab.h"
#include "tests/support/foreign_objects.h"

#include <gtest/gtest.h>

#include <QListView>
#include <QTabBar>

#include <functional>
#include <memory>

using namespace vl::kit::ui;

// An interface such a library made before the announcement gives way to the announced one.
TEST(ForeignObjects, AnEarlierForeignInterfaceGivesWayToTheAnnouncement) {
    const struct {
        const char* what;
        std::function<QWidget*()> make;
        std::function<void(QWidget*)> announce;
        QAccessible::Role role;
    } cases[] = {
        {"a widget announced with a role", [] { return new QWidget; },
         [](QWidget* w) { announceAs(w, QAccessible::Button); }, QAccessible::Button},
        {"a list's rows", [] { return new QListView; }, [](QWidget* w) { announceRows(static_cast<QListView*>(w)); },
         QAccessible::List},
        {"a tab bar", [] { return new QTabBar; }, [](QWidget* w) { announceTabBar(static_cast<QTabBar*>(w)); },
         QAccessible::PageTabList},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<QWidget> widget(c.make());
        widget->setObjectName(QStringLiteral("foreignFaced"));
        vl::test::giveForeignFaceOnce(widget->objectName());
        QAccessibleInterface* foreign = QAccessible::queryAccessibleInterface(widget.get());
        ASSERT_NE(foreign, nullptr);
        const QAccessible::Id foreignId = QAccessible::uniqueId(foreign);
        c.announce(widget.get());
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget.get());
        ASSERT_NE(face, nullptr);
        EXPECT_NE(QAccessible::uniqueId(face), foreignId);
        EXPECT_EQ(face->role(), c.role);
        // Announced again, the kit's own interface stays.
        c.announce(widget.get());
        EXPECT_EQ(QAccessible::queryAccessibleInterface(widget.get()), face);
    }
}
