#pragma once
// Read back by id or key: a write whose answer was lost is settled by reading the item it wrote.

#include "app/api/write_outcome.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace vl {

// How a write was settled by reading its item, and what the service held when the read answered.
template <class T>
struct ReadBack {
    WriteOutcome outcome = WriteOutcome::saved;
    std::optional<T> held; // none when nothing was read, or the read failed
};

namespace detail {

template <class T>
QCoro::Task<bool> readAndJudge(std::function<QCoro::Task<T>()> read, std::function<bool(const T&)> done,
                               std::optional<T>* held) {
    auto reading = read();
    T value = co_await std::move(reading);
    const bool stored = done(value);
    *held = std::move(value);
    co_return stored;
}

} // namespace detail

// settleWrite with a read of the item the write addressed (by its id or key): `done` says whether what the
// service holds shows the write done. What was read comes back too, so the caller can adopt it.
template <class T>
QCoro::Task<ReadBack<T>> settleByReading(std::exception_ptr failure, QString area, std::function<void()> inDoubt,
                                         std::function<QCoro::Task<T>()> read, std::function<bool(const T&)> done) {
    std::optional<T> held;
    std::function<QCoro::Task<bool>()> readBack = [read = std::move(read), done = std::move(done), &held] {
        return detail::readAndJudge<T>(read, done, &held);
    };
    auto settling = settleWrite(std::move(failure), std::move(area), std::move(inDoubt), std::move(readBack));
    ReadBack<T> result;
    result.outcome = co_await std::move(settling);
    result.held = std::move(held);
    co_return result;
}

// Writes whose outcome stayed unknown, by the key they addressed, with what the service held before each:
// the next write of a key reads first and goes out only while the service still holds what it held then.
template <class Key, class Seen>
class DoubtfulWrites {
public:
    void remember(const Key& key, Seen seen) { entries_.insert_or_assign(key, std::move(seen)); }
    void forget(const Key& key) { entries_.erase(key); }
    const Seen* find(const Key& key) const {
        const auto it = entries_.find(key);
        return it == entries_.end() ? nullptr : &it->second;
    }

private:
    std::map<Key, Seen> entries_;
};

} // namespace vl
