/*
 * Drives the notification list controller against an in-process service and checks filter counts,
 * the filter kept across reloads, failed reads and writes, and the order in which overlapping
 * reloads land. The fixture installs the service, signs a member in, and its tests then await
 * controller tasks and read the published state back from the container. The service fixes its
 * answer when a request arrives and delivers it after a chosen delay, so a test can make an older
 * answer arrive after a newer one.
 */
#include "app/notifications/notification_controller.h"
#include "tests/app/notifications/notification_fixture.h"
#include "tests/support/await.h"

#include <QCoroTimer>
#include <QCoroTask>
#include <gtest/gtest.h>

namespace vl {
namespace {

using namespace std::chrono_literals;
using test::notification;
using State = kit::AsyncValue<NotificationListState>;

class NotificationControllerTest : public ::testing::Test {
protected:
    // The service goes in before the list provider is read, because that first read starts the
    // first load.
    void SetUp() override {
        api = std::make_shared<test::LoopbackNotificationApi>();
        // Items 1, 2 and 4 start unread and 3 is read, so the service counts 3 unread unless a
        // test sets reportedUnread.
        api->items = {notification(1, "approval:requested"), notification(2, "data:changed"),
                      notification(3, "promo:broadcast", true), notification(4, "brand:new")};
        setNotificationApi(api);
        ASSERT_TRUE(test::signInWithoutProfile(container));
    }
    // The service is set outside the container, so it has to be taken out by hand before the next
    // test.
    void TearDown() override { setNotificationApi(nullptr); }

    NotificationController& controller() { return container.notifier(notificationControllerProvider); }
    // Rethrows the failure of a first load that went wrong, which lets a test expect the
    // exception.
    NotificationListState loaded() { return test::await(controller().future()); }
    // Also starts the first load when nothing has read the provider yet.
    State state() { return container.read(notificationControllerProvider); }

    std::shared_ptr<test::LoopbackNotificationApi> api;
    kit::ProviderContainer container;
};

TEST(NotificationCounts, AllCountsEveryItemTheOthersOnlyTheirTypes) {
    using test::notification;
    const QList<NotificationItemDto> items{notification(1, "approval:requested"), notification(2, "torvelai:approval"),
                                           notification(3, "data:changed"), notification(4, "promo:broadcast"),
                                           notification(5, "no:such-type")};
    // Items 1 and 2 are approvals and 3 is data; 4 and 5 belong to neither and are counted under
    // all alone, giving 5, 2 and 1.
    const auto counts = computeFilterCounts(items);
    EXPECT_EQ(counts.at(NotificationFilter::all), 5);
    EXPECT_EQ(counts.at(NotificationFilter::approval), 2);
    EXPECT_EQ(counts.at(NotificationFilter::data), 1);
    // An empty list still yields an entry of 0 for every filter, so a lookup with at() cannot
    // throw.
    EXPECT_EQ(computeFilterCounts({}),
              (std::map<NotificationFilter, int>{
                  {NotificationFilter::all, 0}, {NotificationFilter::approval, 0}, {NotificationFilter::data, 0}}));

    NotificationListState state{items, NotificationFilter::approval, 0, counts};
    ASSERT_EQ(state.filteredItems().size(), 2);
    EXPECT_EQ(state.filteredItems()[1].id, 2);
    EXPECT_EQ(state.copyWith(NotificationFilter::all).filteredItems().size(), 5); // the unknown type too
}

TEST_F(NotificationControllerTest, LoadsTheServiceNumberAndKeepsTheFilterAcrossReloads) {
    api->reportedUnread = 9;
    NotificationListState first = loaded();
    EXPECT_EQ(first.items.size(), 4);
    EXPECT_EQ(first.unreadCount, 9); // the service's number, not the three unread items
    EXPECT_EQ(first.filter, NotificationFilter::all);
    EXPECT_EQ(first.countFor(NotificationFilter::data), 1);
    EXPECT_EQ(container.read(inboxUnreadCountProvider), 9);

    controller().setFilter(NotificationFilter::data);
    EXPECT_EQ(api->listRequests, 1); // filtering never asks the service
    test::await(controller().refresh());
    test::await(controller().markAsRead(2));
    test::await(controller().markAllAsRead());
    // By now the service has marked all four items read, so this removes them all and the list
    // goes from 4 to 0 while the filter stays.
    test::await(controller().deleteRead());
    ASSERT_TRUE(state().hasValue());
    EXPECT_EQ(state().valueOrNull()->filter, NotificationFilter::data);
    EXPECT_EQ(state().valueOrNull()->items.size(), 0);

    // Invalidating builds the controller's state anew, which is what drops the filter; a reload
    // does not.
    container.invalidate(notificationControllerProvider);
    EXPECT_EQ(loaded().filter, NotificationFilter::all);
}

TEST_F(NotificationControllerTest, SetFilterWithoutAListChangesNothing) {
    // Set before the first read, since the service copies the flag when the request arrives.
    api->failList = true;
    EXPECT_THROW(loaded(), std::runtime_error);
    controller().setFilter(NotificationFilter::data);
    EXPECT_TRUE(state().hasError());
    EXPECT_FALSE(state().hasValue());
}

TEST_F(NotificationControllerTest, MarkOneStaysOnScreenTheOthersPassThroughLoading) {
    // The first load ends before the watch begins, so its loading state is not counted below.
    loaded();
    std::vector<bool> loadingSeen;
    kit::Subscription watching = container.watch(notificationControllerProvider,
                                                 [&](const State& next) { loadingSeen.push_back(next.isLoading()); });

    test::await(controller().markAsRead(1));
    EXPECT_EQ(std::count(loadingSeen.begin(), loadingSeen.end(), true), 0);
    loadingSeen.clear();
    test::await(controller().markAllAsRead());
    // At least one, not exactly one: how often the loading state is published is left open.
    EXPECT_GE(std::count(loadingSeen.begin(), loadingSeen.end(), true), 1);
    EXPECT_EQ(state().valueOrNull()->unreadCount, 0);
}

TEST_F(NotificationControllerTest, AFailedWriteChangesNothingAndPassesTheFailureOn) {
    const NotificationListState before = loaded();
    api->failWrites = true;
    std::vector<bool> loadingSeen;
    kit::Subscription watching = container.watch(notificationControllerProvider,
                                                 [&](const State& next) { loadingSeen.push_back(next.isLoading()); });
    EXPECT_THROW(test::await(controller().markAllAsRead()), std::runtime_error);
    EXPECT_THROW(test::await(controller().deleteRead()), std::runtime_error);
    EXPECT_THROW(test::await(controller().markAsRead(1)), std::runtime_error);
    EXPECT_EQ(std::count(loadingSeen.begin(), loadingSeen.end(), true), 0);
    EXPECT_EQ(*state().valueOrNull(), before);
    // Still the one request of the first load: a write that fails is not followed by a reload.
    EXPECT_EQ(api->listRequests, 1);
}

TEST_F(NotificationControllerTest, AFailedReloadShowsTheErrorAndRetryRecovers) {
    loaded();
    api->failList = true;
    // The failure of a reload ends up in the state and not in the task; an exception here would
    // fail the test.
    test::await(controller().refresh());
    EXPECT_TRUE(state().hasError());
    api->failList = false;
    test::await(controller().refresh());
    EXPECT_FALSE(state().hasError());
    EXPECT_EQ(state().valueOrNull()->items.size(), 4);
}

// A member opens one notification (its reload is slow) and then marks all read (its reload is fast): the
// slow answer, which still counts unread items, must not land on top of the newer one.
TEST_F(NotificationControllerTest, MarkAllReadWinsOverASlowerEarlierReload) {
    loaded();
    // Set after the first load so that it takes neither delay: 200 ms goes to mark-one's reload
    // and 0 ms to mark-all's.
    api->listDelays = {200ms, 0ms};
    bool oneDone = false;
    // The lambda needs a name because its coroutine reaches the captures through the lambda object
    // after it suspends; a temporary would be gone by then.
    auto markOne = [&]() -> QCoro::Task<void> {
        auto marking = controller().markAsRead(1);
        co_await std::move(marking);
        oneDone = true;
    };
    auto racing = markOne();
    // The write takes about 1 ms, so after 20 ms the slow reload has already taken its 200 ms
    // delay and a snapshot with items 2 and 4 still unread.
    test::await(QCoro::sleepFor(20ms)); // mark-one's reload is on its way
    test::await(controller().markAllAsRead());
    test::await(std::move(racing));
    ASSERT_TRUE(oneDone);
    const State now = state();
    const auto* held = now.valueOrNull();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->unreadCount, 0);
    EXPECT_TRUE(std::all_of(held->items.begin(), held->items.end(), [](const auto& i) { return i.isRead == 1; }));
    EXPECT_EQ(container.read(inboxUnreadCountProvider), 0);
}

// The first load is slow and a mark-all-read reload overtakes it: the first answer, older, must not land on
// top of the newer one.
TEST_F(NotificationControllerTest, AReloadStartedDuringTheFirstLoadIsNotOvertakenByIt) {
    api->listDelays = {200ms, 0ms};
    // This read is what starts the first load; its snapshot holds three unread items and is due
    // after 200 ms.
    ASSERT_TRUE(state().isLoading()); // the first load is on its way
    test::await(QCoro::sleepFor(20ms));
    test::await(controller().markAllAsRead());
    test::await(QCoro::sleepFor(300ms)); // the first answer has arrived by now
    EXPECT_EQ(api->listRequests, 2);
    const State now = state();
    const auto* held = now.valueOrNull();
    ASSERT_NE(held, nullptr);
    EXPECT_FALSE(now.isLoading());
    EXPECT_EQ(held->unreadCount, 0);
    EXPECT_TRUE(std::all_of(held->items.begin(), held->items.end(), [](const auto& i) { return i.isRead == 1; }));
}

// A chip tapped while a reload runs selects its filter at once, and the reload's answer keeps it.
TEST_F(NotificationControllerTest, AFilterChosenWhileAReloadRunsHolds) {
    loaded();
    api->listDelays = {100ms};
    auto reloading = controller().refresh();
    // The state turns to loading as soon as refresh() is called, before its task is awaited.
    ASSERT_TRUE(state().isLoading());
    controller().setFilter(NotificationFilter::data);
    // While reloading, the state still carries the previous list, which gives setFilter something
    // to change.
    ASSERT_NE(state().valueOrNull(), nullptr);
    EXPECT_EQ(state().valueOrNull()->filter, NotificationFilter::data);
    test::await(std::move(reloading));
    ASSERT_NE(state().valueOrNull(), nullptr);
    EXPECT_EQ(state().valueOrNull()->filter, NotificationFilter::data);
    EXPECT_EQ(state().valueOrNull()->items.size(), 4);
}

} // namespace
} // namespace vl
