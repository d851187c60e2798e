/*
 * Loads the notification list and holds it with the chosen filter, the unread count and a count
 * per filter. Each load turns one answer of the service into a whole new state, while a change of
 * filter only rewrites the held state and sends nothing. The first load and the reloads draw
 * numbers from the same generation counter, by which a late answer is told from the newest one.
 * Deleting and marking first wait for the service, then reload the list instead of editing it
 * locally. Life tokens, taken before waiting, keep a late answer from being written once the
 * controller is gone.
 */
#include "app/notifications/notification_controller.h"

#include "app/auth/auth_controller.h"

namespace vl {

NotificationListState NotificationListState::copyWith(NotificationFilter next) const {
    NotificationListState copy = *this;
    // The counts are copied unchanged because they cover the whole list, whatever filter is
    // chosen.
    copy.filter = next;
    return copy;
}

QList<NotificationItemDto> NotificationListState::filteredItems() const {
    if (filter == NotificationFilter::all)
        return items;
    QList<NotificationItemDto> kept;
    for (const NotificationItemDto& item : items)
        if (filterForType(item.type) == filter)
            kept.append(item);
    return kept;
}

int NotificationListState::countFor(NotificationFilter f) const {
    const auto it = filterCounts.find(f);
    return it == filterCounts.end() ? 0 : it->second;
}

std::map<NotificationFilter, int> computeFilterCounts(const QList<NotificationItemDto>& items) {
    std::map<NotificationFilter, int> counts{{NotificationFilter::all, static_cast<int>(items.size())},
                                             {NotificationFilter::approval, 0},
                                             {NotificationFilter::data, 0}};
    for (const NotificationItemDto& item : items) {
        const NotificationFilter f = filterForType(item.type);
        // Items whose type maps to no narrower filter are already in the total. Five items, two
        // approval and one data, give all 5, approval 2, data 1.
        if (f != NotificationFilter::all)
            ++counts[f];
    }
    return counts;
}

std::shared_ptr<NotificationApi> NotificationController::api() const {
    return ref().read(detail::notificationApiProvider);
}

QCoro::Task<NotificationListState> NotificationController::build() {
    // Taking a number here makes a reload started earlier stale.
    const std::uint64_t mine = ++generation_;
    // The shell's badge reads this before anyone signs in; a signed-out request would only be refused.
    // Every sign-in discards this value, so the member's list is loaded then.
    const auto auth = ref().read(authControllerProvider);
    const AuthState* session = auth.valueOrNull();
    // A sign-in state without a value is treated as signed out: an empty list with zero counts.
    if (!session || !session->isAuthenticated) {
        NotificationListState empty;
        empty.filterCounts = computeFilterCounts({});
        co_return empty;
    }
    const kit::LifeToken token = alive();
    std::exception_ptr failure;
    NotificationListState first;
    try {
        auto loading = fetch(NotificationFilter::all);
        first = co_await std::move(loading);
    } catch (...) {
        // Held back, not thrown at once, because a newer reload may have answered in the meantime
        // and its outcome counts instead.
        failure = std::current_exception();
    }
    // A reload started meanwhile that has already answered holds the newer list: the first load keeps it.
    if (token && mine != generation_ && hasState() && !state().isLoading()) {
        // The newer outcome wins both ways: its error is thrown even if this load succeeded, its
        // list returned even if this load failed. While that reload is still loading, this load's
        // own result stands.
        const kit::AsyncValue<NotificationListState>& now = state();
        if (now.hasError())
            std::rethrow_exception(now.error());
        if (const NotificationListState* held = now.valueOrNull())
            co_return *held;
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return first;
}

QCoro::Task<NotificationListState> NotificationController::fetch(NotificationFilter filter) {
    const std::shared_ptr<NotificationApi> service = api();
    auto request = service->getNotifications();
    const NotificationListDto list = co_await std::move(request);
    NotificationListState state;
    state.items = list.items;
    state.filter = filter;
    // Taken from the service's answer, not counted from the items.
    state.unreadCount = static_cast<int>(list.unreadCount);
    state.filterCounts = computeFilterCounts(list.items);
    co_return state;
}

NotificationFilter NotificationController::heldFilter() const {
    if (!hasState())
        return NotificationFilter::all;
    const auto* held = state().valueOrNull();
    return held ? held->filter : NotificationFilter::all;
}

void NotificationController::setFilter(NotificationFilter filter) {
    if (!hasState())
        return;
    const auto& current = state();
    const auto* held = current.valueOrNull();
    // A reload keeps the previous list readable, so a chip tapped meanwhile applies at once.
    if (!held || current.hasError())
        return;
    // After an error this is not reached, even if an old list is still readable: setting data
    // would replace the error.
    setData(held->copyWith(filter));
}

QCoro::Task<void> NotificationController::reload(bool showLoading) {
    const kit::LifeToken token = alive();
    if (!token)
        co_return;
    // The number is taken before the request. If reload 4 is waiting when 5 starts, 4's answer
    // finds generation 5 and is dropped, whichever arrives first.
    const std::uint64_t mine = ++generation_;
    const NotificationFilter filter = heldFilter();
    // Without showLoading the present state stays untouched until the answer arrives.
    if (showLoading)
        setState(hasState() ? state().toLoading() : kit::AsyncValue<NotificationListState>::loading());
    try {
        auto loading = fetch(filter);
        NotificationListState next = co_await std::move(loading);
        if (!token || mine != generation_)
            co_return;
        // The filter may have changed while the answer was on its way.
        next.filter = heldFilter();
        setData(std::move(next));
    } catch (...) {
        // The same test as for success, so an overtaken reload cannot put its error over a newer
        // list. The error ends in the state and is not thrown to the caller.
        if (token && mine == generation_)
            setState(kit::AsyncValue<NotificationListState>::error(std::current_exception()));
    }
}

QCoro::Task<void> NotificationController::refresh() {
    auto run = reload(true);
    co_await std::move(run);
}

QCoro::Task<void> NotificationController::deleteRead() {
    const kit::LifeToken token = alive();
    const std::shared_ptr<NotificationApi> service = api();
    auto request = service->deleteRead();
    // A refusal is thrown to the caller from here, before any reload, and the held list stays as
    // it was.
    co_await std::move(request);
    if (!token)
        co_return;
    auto run = reload(true);
    co_await std::move(run);
}

QCoro::Task<void> NotificationController::markAllAsRead() {
    const kit::LifeToken token = alive();
    const std::shared_ptr<NotificationApi> service = api();
    auto request = service->markAllAsRead();
    co_await std::move(request);
    if (!token)
        co_return;
    auto run = reload(true);
    co_await std::move(run);
}

QCoro::Task<void> NotificationController::markAsRead(std::int64_t id) {
    const kit::LifeToken token = alive();
    const std::shared_ptr<NotificationApi> service = api();
    auto request = service->markAsRead(id);
    co_await std::move(request);
    if (!token)
        co_return;
    // Reloads without the loading state, so marking one item does not turn the whole list to
    // loading.
    auto run = reload(false);
    co_await std::move(run);
}

} // namespace vl
