#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <utility>

namespace vl::kit {

namespace detail {
// Logs "[<area>] detached task failure: <what>" for an exception nobody awaits.
void logDetachedFailure(const char* area, const std::exception_ptr& error);

template <class T>
QCoro::Task<void> runDetached(QCoro::Task<T> task, const char* area) {
    try {
        co_await std::move(task);
    } catch (...) {
        logDetachedFailure(area, std::current_exception());
    }
}
} // namespace detail

// Starts work whose outcome nobody awaits (a push whose result is not needed, a launch beside the start-up).
// The task runs to its end on its own; an exception it ends with is logged under `area` (a string literal
// such as "auth") instead of vanishing with the dropped task. Work that touches its owner after a co_await
// still checks the owner's LifeToken itself.
template <class T>
void startDetached(const char* area, QCoro::Task<T> task) {
    // The wrapper's own task is dropped here: a QCoro task that is not awaited frees itself once it ends.
    QCoro::Task<void> running = detail::runDetached<T>(std::move(task), area);
    Q_UNUSED(running);
}

} // namespace vl::kit
