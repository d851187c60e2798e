/*
 * Hands out build numbers from one process-wide counter that starts at 1, so a rebuilt placeholder
 * value compares unequal to the one before it.
 */
#include "app/state/neighbour_services.h"

namespace vl {

std::uint64_t nextPlaceholderBuild() {
    static std::uint64_t counter = 0;
    return ++counter;
}

QCoro::Task<SessionScopedPlaceholder> SessionScopedPlaceholderController::build() {
    co_return SessionScopedPlaceholder{nextPlaceholderBuild()};
}

} // namespace vl
