#include "app/screens/home/inbox/inbox_list.h"
#include "app/screens/home/inbox/inbox_screen.h"
#include "app/auth/auth_controller.h"
#include "kit/ui/snack_bar_host.h"
#include "tests/app/notifications/notification_fixture.h"
#include "tests/app/shell/screen_fixture.h"
#include "tests/support/accessibility_walk.h"
#include "tests/support/await.h"

#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

namespace vl {
namespace {

using test::notification;

TEST(InboxGrouping, TodayStartsAtLocalMidnightOfTheGivenZone) {
    const QTimeZone seoul("Asia/Seoul");
    ASSERT_TRUE(seoul.isValid());
    // 09:30 in Seoul is 00:30 UTC on the same date, so 15:00Z of the day before is today here but
    // would be yesterday if days were cut in UTC.
    const QDateTime now(QDate(2026, 3, 5), QTime(9, 30), seoul);
    struct Case {
        const char* createdAt;
        bool today;
    };
    const Case cases[] = {
        {"2026-03-04T23:59:59", false},      // yesterday, written as local time
        {"2026-03-05T00:00:00", true},       // midnight itself
        {"2026-03-04T15:00:00Z", true},      // 00:00 in Seoul
        {"2026-03-04T14:59:59Z", false},     // 23:59:59 in Seoul
        {"2026-03-05T00:30:00+09:00", true}, // an explicit offset
        {"2026-03-06T08:00:00", true},       // the future
        {"yesterday", false},                // unreadable
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.createdAt);
        // Grouping a single notification makes its group's caption the first row, so the kind of
        // rows[0] tells which day the timestamp was put in.
        const auto rows = groupInboxRows({notification(1, "data:changed", false, c.createdAt)}, now, seoul);
        ASSERT_EQ(rows.size(), 3); // caption, cell, tail
        EXPECT_EQ(rows[0].kind, c.today ? InboxRow::Kind::today : InboxRow::Kind::earlier);
    }
}

TEST(InboxGrouping, GroupsKeepListOrderAndOnlyPresentGroupsGetACaption) {
    const QTimeZone zone = QTimeZone::utc();
    const QDateTime now(QDate(2026, 3, 5), QTime(12, 0), zone);
    // Input order is kept inside each group rather than sorted by time: 1 (March 1) stays ahead of
    // 3 (March 2), and 2 (10:00) ahead of 4 (01:00). The rows are caption, 2, 4, caption, 1, 3,
    // tail, which puts the second caption at index 3.
    const auto rows = groupInboxRows(
        {notification(1, "a", false, "2026-03-01T10:00:00Z"), notification(2, "b", false, "2026-03-05T10:00:00Z"),
         notification(3, "c", false, "2026-03-02T10:00:00Z"), notification(4, "d", false, "2026-03-05T01:00:00Z")},
        now, zone);
    QList<std::int64_t> ids;
    QList<InboxRow::Kind> kinds;
    for (const auto& row : rows) {
        kinds << row.kind;
        if (row.kind == InboxRow::Kind::item)
            ids << row.item.id;
    }
    EXPECT_EQ(ids, (QList<std::int64_t>{2, 4, 1, 3}));
    EXPECT_EQ(kinds.first(), InboxRow::Kind::today);
    EXPECT_EQ(kinds[3], InboxRow::Kind::earlier);
    EXPECT_EQ(kinds.last(), InboxRow::Kind::tail);

    const auto onlyEarlier = groupInboxRows({notification(1, "a", false, "2026-03-01T10:00:00Z")}, now, zone);
    EXPECT_EQ(onlyEarlier.first().kind, InboxRow::Kind::earlier);
    // No notifications means no rows at all, not even the tail.
    EXPECT_TRUE(groupInboxRows({}, now, zone).isEmpty());
}

// The container is declared before the screen that is built on it, so the screen is also destroyed
// first if members are torn down implicitly.
class InboxScreenTest : public test::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        api = std::make_shared<test::LoopbackNotificationApi>();
        // The current instant is written as UTC, so the first two notifications belong to today,
        // while the fixed January dates below go to the earlier group.
        const QString today = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
        // Notifications 1 and 2 are unread and 3 to 5 read; the unread count of 2 in later tests
        // comes from this split.
        api->items = {notification(1, "approval:requested", false, today),
                      notification(2, "data:changed", false, today),
                      notification(3, "meeting-note:ready", true, "2026-01-10T09:00:00Z"),
                      notification(4, "vendor:unknown", true, "2026-01-09T09:00:00Z"),
                      notification(5, "automation:paused", true, "2026-01-08T09:00:00Z")};
        api->items[0].payload = QStringLiteral(R"({"userName":"Mina Cho"})");
        setNotificationApi(api);
        ASSERT_TRUE(test::signInWithoutProfile(container));
    }
    void TearDown() override {
        // The screen goes before the service it loads from is uninstalled and before the base
        // fixture is torn down.
        screen.reset();
        setNotificationApi(nullptr);
        ScreenTest::TearDown();
    }
    // Call this after any change to the service that the first load should see. It returns once
    // the model has rows, so it does not suit a test that starts with an empty inbox. The wait
    // uses EXPECT because ASSERT needs a function returning void.
    InboxScreen& open() {
        screen = std::make_unique<InboxScreen>(container, RouterSlot{});
        // The screen owns the host as its Qt parent, and snackText() finds it again as the
        // screen's child.
        new kit::ui::SnackBarHost(screen.get());
        screen->resize(420, 760);
        screen->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return screen->model()->rowCount() > 0; }, 3000));
        return *screen;
    }
    QPushButton* chip(const char* name) const {
        return screen->findChild<QPushButton*>(QStringLiteral("inboxChip-") + QString::fromLatin1(name));
    }
    QString snackText() const {
        auto* host = screen->findChild<kit::ui::SnackBarHost*>();
        return host ? host->currentText() : QString();
    }
    // Gives an index into the service's items, not a row of the list; -1 if the id is absent.
    int rowOfItem(std::int64_t id) const {
        for (int i = 0; i < api->items.size(); ++i)
            if (api->items[i].id == id)
                return i;
        return -1;
    }
    // Gives the row in the list model, where captions take up rows too; -1 if the id is absent.
    // With the starting items, notification 4 is at index 3 in the service but at row 5 here:
    // caption, 1, 2, caption, 3, 4.
    int rowOf(std::int64_t id) const {
        for (int i = 0; i < screen->model()->rowCount(); ++i)
            if (screen->model()->row(i).kind == InboxRow::Kind::item && screen->model()->row(i).item.id == id)
                return i;
        return -1;
    }

    kit::ProviderContainer container;
    std::shared_ptr<test::LoopbackNotificationApi> api;
    std::unique_ptr<InboxScreen> screen;
};

TEST_F(InboxScreenTest, ChipsCountTheirFilterAndTheApprovalChipFollowsTheMembersRights) {
    open();
    EXPECT_EQ(chip("all")->text(), QStringLiteral("All  5"));
    // Data's 3 and Approval's 1 add up to 4 of the 5, so at least one notification falls under
    // neither chip.
    EXPECT_EQ(chip("data")->text(), QStringLiteral("Data  3"));
    EXPECT_TRUE(chip("all")->isChecked());
    EXPECT_FALSE(chip("approval")->isVisibleTo(screen.get())); // no profile, no rights

    auto& auth = container.notifier(authControllerProvider);
    AuthState owner;
    owner.isAuthenticated = true;
    // The user must hold a value before its fields are written through the arrow.
    owner.user = UserInfoDto{};
    owner.user->id = 7;
    owner.user->isOwner = true;
    // Setting the state directly stands for a profile arriving. The next check does not wait, so
    // the chip has to appear within this call.
    auth.setData(owner);
    EXPECT_TRUE(chip("approval")->isVisibleTo(screen.get()));
    EXPECT_EQ(chip("approval")->text(), QStringLiteral("Approval  1"));
    QTest::mouseClick(chip("approval"), Qt::LeftButton);
    EXPECT_EQ(screen->model()->rowCount(), 3); // Today, the approval, the tail

    // The rights go away: the selection falls back to All after the frame.
    AuthState member = owner;
    // Only ownership differs from the state before, so losing the right is what moves the
    // selection.
    member.user->isOwner = false;
    auth.setData(member);
    EXPECT_TRUE(QTest::qWaitFor([&] { return chip("all")->isChecked(); }, 2000));
    // The filter is kept in the controller as well as shown by the chip, and both must return to
    // All.
    EXPECT_EQ(container.read(notificationControllerProvider).valueOrNull()->filter, NotificationFilter::all);
    saveBothThemes(*screen, QStringLiteral("inbox"));
}

// The header scrolls away with the list and comes fully back as soon as the list scrolls up, anywhere in it,
// or when the keyboard reaches one of its controls.
TEST_F(InboxScreenTest, TheHeaderComesBackOnAnyScrollUp) {
    // Thirty more rows make the content tall enough to scroll to 600, the furthest position used
    // below. Ids 10 to 39 stay clear of the fixture's 1 to 5.
    for (int i = 10; i < 40; ++i)
        api->items << notification(i, "data:changed", true, "2026-01-01T09:00:00Z");
    open();
    auto* header = screen->findChild<QWidget*>(QStringLiteral("inboxHeader"));
    ASSERT_NE(header, nullptr);
    QScrollArea* area = nullptr;
    // The object name sits on the content widget, so the scroll area is found by looking at what
    // each one holds.
    for (auto* candidate : screen->findChildren<QScrollArea*>())
        if (candidate->widget() && candidate->widget()->objectName() == QLatin1String("inboxContent"))
            area = candidate;
    ASSERT_NE(area, nullptr);
    QTest::qWait(20);
    QScrollBar* bar = area->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 600);
    const int height = header->height();
    ASSERT_GT(height, 0);
    // Where the header's top is, relative to the top of the visible list.
    const auto top = [&] {
        // Both tops are mapped into the screen's coordinates before subtracting: 0 means the
        // header is fully shown, -height that it is just out of view.
        return header->mapTo(screen.get(), QPoint()).y() - area->viewport()->mapTo(screen.get(), QPoint()).y();
    };
    EXPECT_EQ(top(), 0);
    struct Step {
        int value;
        int top;
    };
    // Each step depends on the one before. Going down moves the header by the distance scrolled,
    // but no further than its height; going up by only 10, from 500 to 490, brings all of it back.
    // Then 495 hides 5 again, and the 105 more to 600 hide the rest.
    const Step steps[] = {{40, -40}, {500, -height}, {490, 0}, {495, -5}, {600, -height}, {0, 0}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.value);
        bar->setValue(step.value);
        QCoreApplication::processEvents();
        EXPECT_EQ(top(), step.top);
    }
    bar->setValue(600);
    QCoreApplication::processEvents();
    ASSERT_EQ(top(), -height);
    // Qt gives keyboard focus only inside the active window, so the chip could not take it before
    // this.
    screen->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
    // The scroll bar stays at 600, so only the focus can bring the header back.
    chip("all")->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    EXPECT_EQ(top(), 0);
}

// A reload that brings a new notification, drops one and changes another keeps the current row on the
// notification it was on, and the changed row shows its new state.
TEST_F(InboxScreenTest, AReloadKeepsTheCurrentNotification) {
    open();
    auto* list = screen->findChild<QListView*>(QStringLiteral("inboxList"));
    ASSERT_NE(list, nullptr);
    list->setCurrentIndex(screen->model()->index(rowOf(4)));
    // A persistent index follows its row through inserts and removals but turns invalid on a model
    // reset, so it shows whether the reload was applied as row changes.
    QPersistentModelIndex current(list->currentIndex());
    ASSERT_TRUE(current.isValid());

    const QString today = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    api->items.prepend(notification(6, "data:changed", false, today));
    api->items.removeIf([](const NotificationItemDto& n) { return n.id == 5; });
    // The index is looked up after the insert and the removal, since both can shift positions in
    // the service's list.
    api->items[rowOfItem(3)].isRead = false;
    test::await(container.notifier(notificationControllerProvider).refresh());
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowOf(6) >= 0 && rowOf(5) < 0; }, 3000));

    EXPECT_TRUE(current.isValid());
    ASSERT_TRUE(list->currentIndex().isValid());
    // With 6 added above it, notification 4 moves from row 5 to row 6, and the current row must
    // move along.
    EXPECT_EQ(list->currentIndex().row(), rowOf(4));
    EXPECT_FALSE(screen->model()->row(rowOf(3)).item.isRead);
}

TEST_F(InboxScreenTest, MarkAllReadFollowsTheServiceCountAndAFailureIsTold) {
    // The service reports 0 although two items are unread, so a hidden button proves that it
    // follows the reported count and not the loaded rows.
    api->reportedUnread = 0;
    open();
    EXPECT_FALSE(screen->findChild<QToolButton*>(QStringLiteral("inboxMarkAll"))->isVisibleTo(screen.get()));
    api->reportedUnread.reset();
    test::await(container.notifier(notificationControllerProvider).refresh());
    auto* markAll = screen->findChild<QToolButton*>(QStringLiteral("inboxMarkAll"));
    EXPECT_TRUE(markAll->isVisibleTo(screen.get()));

    api->failWrites = true;
    test::await(screen->markAllRead());
    EXPECT_FALSE(snackText().isEmpty());
    EXPECT_EQ(container.read(inboxUnreadCountProvider), 2); // unchanged
    // Had this delete gone through, the three read notifications would be gone; all five must
    // remain.
    test::await(screen->deleteRead());
    EXPECT_EQ(api->items.size(), 5);

    api->failWrites = false;
    test::await(screen->markAllRead());
    EXPECT_EQ(container.read(inboxUnreadCountProvider), 0);
    EXPECT_FALSE(markAll->isVisibleTo(screen.get()));
    // Everything is read by now, so deleting the read ones empties the inbox and brings up the
    // empty view.
    test::await(screen->deleteRead());
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen->findChild<QWidget*>("inboxEmpty")->isVisibleTo(screen.get()); }));
}

TEST_F(InboxScreenTest, OpeningMarksReadAndExplainsWhenThereIsNoScreen) {
    open();
    screen->openRow(rowOf(4)); // a type the client does not know
    EXPECT_EQ(snackText(), QStringLiteral("There is no screen to open for this notification"));
    // Notification 1 is unread, and opening it must mark it read even though no screen opens,
    // taking the count from 2 to 1. Notification 4 was read from the start and does not change the
    // count.
    screen->openRow(rowOf(1)); // approval without the right to manage members
    EXPECT_EQ(snackText(), QStringLiteral("You don't have permission to open this notification's screen"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return api->items[0].isRead == 1; }, 2000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return container.read(inboxUnreadCountProvider) == 1; }, 2000));
    // The cell's label and message come from the type table and the payload.
    EXPECT_EQ(screen->model()->index(rowOf(1)).data(Qt::DisplayRole).toString(),
              QStringLiteral("Approval Requested: Mina Cho requested to join."));
    // A type without a known label shows its raw type string in front of the message.
    EXPECT_EQ(screen->model()->index(rowOf(4)).data(Qt::DisplayRole).toString(),
              QStringLiteral("vendor:unknown: message 4"));
}

// With rows loaded, what assistive tools reach by keyboard carries a name and says what it is: the chips
// are tabs, the notifications list items.
TEST_F(InboxScreenTest, EveryFocusableElementWithRowsIsNamedAndHasItsRole) {
    open();
    const QList<test::FocusableElement> elements = test::focusableElements(screen.get());
    EXPECT_TRUE(test::unnamed(elements).isEmpty()) << test::unnamed(elements).join(QStringLiteral("; ")).toStdString();
    EXPECT_TRUE(test::misroled(elements).isEmpty())
        << test::misroled(elements).join(QStringLiteral("; ")).toStdString();
    QStringList items;
    // The names of the list items are collected to check that a notification is announced with the
    // same text its row displays.
    for (const auto& e : elements)
        if (e.role == QAccessible::ListItem)
            items << e.name;
    EXPECT_TRUE(items.contains(QStringLiteral("Approval Requested: Mina Cho requested to join.")))
        << items.join(QStringLiteral(", ")).toStdString();
    // The approval chip is left out because it is hidden for a member without a profile.
    for (const char* name : {"all", "data"}) {
        QAccessibleInterface* chipNode = QAccessible::queryAccessibleInterface(chip(name));
        ASSERT_NE(chipNode, nullptr);
        EXPECT_EQ(chipNode->role(), QAccessible::PageTab) << name;
        EXPECT_FALSE(chipNode->text(QAccessible::Name).isEmpty()) << name;
    }
}

} // namespace
} // namespace vl
