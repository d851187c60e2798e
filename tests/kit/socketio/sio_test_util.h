#pragma once

#include <QCoro/QCoroTask>
#include <QTest>

#include <exception>
#include <memory>
#include <optional>

#include <QString>

#include <ostream>

// Readable QString values in assertion messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace vl::test {

// Runs a task to its end in the background and keeps what it gave.
template <typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;

    template <typename E>
    bool failedWith() const {
        if (!error)
            return false;
        try {
            std::rethrow_exception(error);
        } catch (const E&) {
            return true;
        } catch (...) {
            return false;
        }
    }
};

template <typename T>
QCoro::Task<> captureInto(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out) {
    try {
        out->value = co_await std::move(task);
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

template <typename T>
std::shared_ptr<Outcome<T>> capture(QCoro::Task<T> task) {
    auto out = std::make_shared<Outcome<T>>();
    captureInto(std::move(task), out);
    return out;
}

// Generous bound for loopback round trips; tests never rely on it for a result.
constexpr int kWaitMs = 10000;

} // namespace vl::test
