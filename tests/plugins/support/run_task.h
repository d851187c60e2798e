// Runs a coroutine to its end in a nested event loop and rethrows what it threw
// (QCoro::waitFor would wait forever on a task that throws).
#ifndef VELMORA_TESTS_PLUGINS_RUN_TASK_H_
#define VELMORA_TESTS_PLUGINS_RUN_TASK_H_

#include <exception>
#include <optional>
#include <type_traits>

#include <qcoro/qcorotask.h>

namespace vl::test {

template <typename T>
T runTask(QCoro::Task<T> task) {
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        auto wrapper = [&]() -> QCoro::Task<void> {
            try {
                co_await std::move(task);
            } catch (...) {
                error = std::current_exception();
            }
        };
        QCoro::waitFor(wrapper());
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> result;
        auto wrapper = [&]() -> QCoro::Task<void> {
            try {
                result.emplace(co_await std::move(task));
            } catch (...) {
                error = std::current_exception();
            }
        };
        QCoro::waitFor(wrapper());
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

} // namespace vl::test

#endif // VELMORA_TESTS_PLUGINS_RUN_TASK_H_
