#pragma once

#include "app/api/notification_api.h"
#include "app/notifications/notification_types.h"
#include "kit/state/notifier.h"
#include "kit/state/provider_container.h"

#include <QList>

#include <cstdint>
#include <map>
#include <memory>

namespace vl {

// The member's notification list as the inbox and the home dashboard show it; replaced as a whole.
struct NotificationListState {
    QList<NotificationItemDto> items;
    NotificationFilter filter = NotificationFilter::all;
    // The service's number, never counted from the items.
    int unreadCount = 0;
    std::map<NotificationFilter, int> filterCounts;

    NotificationListState copyWith(NotificationFilter next) const;
    // The items of the selected filter, in list order.
    QList<NotificationItemDto> filteredItems() const;
    int countFor(NotificationFilter f) const;

    friend bool operator==(const NotificationListState&, const NotificationListState&) = default;
};

// `all` counts every item; the other filters only the items of their known types.
std::map<NotificationFilter, int> computeFilterCounts(const QList<NotificationItemDto>& items);

// Loads the whole list in one request and performs the inbox's writes, each followed by a reload. Of
// overlapping reloads the one started last wins: an older answer arriving late is dropped, so a
// mark-all-read can never be undone on screen by a slower reload that began before it.
class NotificationController : public kit::AsyncNotifier<NotificationListState> {
public:
    QCoro::Task<NotificationListState> build() override;

    // Selects a filter on the held list; nothing is requested. Does nothing while no list is held.
    void setFilter(NotificationFilter filter);
    // Reloads with the current filter, showing loading.
    QCoro::Task<void> refresh();
    // The write's failure is passed on before any state change.
    QCoro::Task<void> deleteRead();
    QCoro::Task<void> markAllAsRead();
    // Reloads without a loading phase.
    QCoro::Task<void> markAsRead(std::int64_t id);

private:
    QCoro::Task<NotificationListState> fetch(NotificationFilter filter);
    QCoro::Task<void> reload(bool showLoading);
    NotificationFilter heldFilter() const;
    std::shared_ptr<NotificationApi> api() const;

    std::uint64_t generation_ = 0;
};

namespace detail {
inline const auto notificationApiProvider = kit::makeProvider<std::shared_ptr<NotificationApi>>(
    [](kit::Ref) { return notificationApi(); }, {QStringLiteral("notificationApiProvider")});
} // namespace detail

inline const auto notificationControllerProvider = kit::makeNotifierProvider<NotificationController>(
    kit::sessionScoped(QStringLiteral("notificationControllerProvider")));

// The inbox's unread count; 0 while the inbox has no value.
inline const auto inboxUnreadCountProvider = kit::makeProvider<int>(
    [](kit::Ref ref) {
        const auto inbox = ref.watch(notificationControllerProvider);
        const auto* state = inbox.valueOrNull();
        return state ? state->unreadCount : 0;
    },
    {QStringLiteral("inboxUnreadCountProvider")});

} // namespace vl
