#pragma once
// Runs a coroutine to completion in a nested event loop, for tests. Unlike QCoro::waitFor of this QCoro
// version it rethrows the coroutine's exception (instead of never returning) and gives up after a
// generous limit so a lost continuation fails the test instead of hanging CI.

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>
#include <exception>
#include <optional>
#include <stdexcept>

namespace vl::test {

namespace detail {
template <class T>
QCoro::Task<> drive(QCoro::Task<T> task, std::optional<T>& out, std::exception_ptr& error, bool& done,
                    QEventLoop& loop) {
    try {
        out.emplace(co_await std::move(task));
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}
inline QCoro::Task<> driveVoid(QCoro::Task<> task, std::exception_ptr& error, bool& done, QEventLoop& loop) {
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}
inline void run(QEventLoop& loop, const bool& done, int limitMs) {
    if (done)
        return;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, [&loop] { loop.exit(1); });
    guard.start(limitMs);
    if (loop.exec() != 0 && !done)
        throw std::runtime_error("coroutine did not finish in time");
}
} // namespace detail

template <class T>
T await(QCoro::Task<T> task, int limitMs = 30000) {
    QEventLoop loop;
    std::optional<T> out;
    std::exception_ptr error;
    bool done = false;
    auto driver = detail::drive<T>(std::move(task), out, error, done, loop);
    detail::run(loop, done, limitMs);
    if (error)
        std::rethrow_exception(error);
    return std::move(*out);
}

inline void await(QCoro::Task<> task, int limitMs = 30000) {
    QEventLoop loop;
    std::exception_ptr error;
    bool done = false;
    auto driver = detail::driveVoid(std::move(task), error, done, loop);
    detail::run(loop, done, limitMs);
    if (error)
        std::rethrow_exception(error);
}

} // namespace vl::test
