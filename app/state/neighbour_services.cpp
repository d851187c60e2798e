#include "app/state/neighbour_services.h"

namespace vl {

std::uint64_t nextPlaceholderBuild() {
    static std::uint64_t counter = 0;
    return ++counter;
}

QCoro::Task<SessionScopedPlaceholder> SessionScopedPlaceholderController::build() {
    co_return SessionScopedPlaceholder{nextPlaceholderBuild()};
}

QCoro::Task<ChatChannelList> ChatChannelsNotifier::build() { co_return ChatChannelList{}; }

void ChatChannelsNotifier::refresh() { ++refreshes_; }

int ChatRefCountController::build() { return holders_; }

void ChatRefCountController::acquire() {
    if (!alive())
        return;
    ++acquires_;
    ++holders_;
    closeTimer_.reset();
    open_ = true;
    setState(holders_);
}

void ChatRefCountController::release() {
    if (!alive())
        return;
    ++releases_;
    if (holders_ > 0)
        --holders_;
    setState(holders_);
    if (holders_ > 0)
        return;
    closeTimer_ = std::make_shared<kit::Timer>();
    const kit::LifeToken token = alive();
    closeTimer_->start(kCloseDelayMs, [this, token] {
        if (token && holders_ == 0)
            open_ = false;
    });
}

QCoro::Task<NotificationListState> NotificationController::build() {
    serial_ = nextPlaceholderBuild();
    co_return NotificationListState{};
}

} // namespace vl
