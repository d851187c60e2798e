#include "app/state/neighbour_services.h"

namespace vl {

std::uint64_t nextPlaceholderBuild() {
    static std::uint64_t counter = 0;
    return ++counter;
}

QCoro::Task<SessionScopedPlaceholder> SessionScopedPlaceholderController::build() {
    co_return SessionScopedPlaceholder{nextPlaceholderBuild()};
}

QCoro::Task<NotificationListState> NotificationController::build() {
    serial_ = nextPlaceholderBuild();
    co_return NotificationListState{};
}

} // namespace vl
