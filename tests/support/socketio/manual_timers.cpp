/*
 * Runs one-shot timers on a clock that moves only inside advance(). singleShot() queues an entry
 * that the queue and the returned handle share, and destroying the handle marks that entry
 * cancelled, so advance() sweeps it out instead of firing it.
 */
#include "tests/support/socketio/manual_timers.h"

#include <algorithm>

namespace vl::test {
namespace {

class Handle final : public kit::sio::TimerHandle {
public:
    explicit Handle(std::shared_ptr<ManualTimers::Entry> entry) : entry_(std::move(entry)) {}
    ~Handle() override { entry_->cancelled = true; }

private:
    std::shared_ptr<ManualTimers::Entry> entry_;
};

} // namespace

std::unique_ptr<kit::sio::TimerHandle> ManualTimers::singleShot(std::chrono::milliseconds delay,
                                                                std::function<void()> callback) {
    auto entry = std::make_shared<Entry>(Entry{now_ + delay, seq_++, std::move(callback)});
    entries_.push_back(entry);
    return std::make_unique<Handle>(entry);
}

void ManualTimers::advance(std::chrono::milliseconds by) {
    const auto target = now_ + by;
    for (;;) {
        // Sweep on every pass, because the callback just run may have dropped the handles of other
        // timers.
        std::erase_if(entries_, [](const auto& entry) { return entry->cancelled; });
        auto next = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
            return a->due != b->due ? a->due < b->due : a->seq < b->seq;
        });
        if (next == entries_.end() || (*next)->due > target)
            break;
        // Take the entry out before its callback runs: the callback may start timers, which can
        // reallocate entries_ and invalidate the iterator.
        auto entry = *next;
        entries_.erase(next);
        // The callback sees its own due time as now: in advance(50) from 0, a 30 ms timer that
        // starts a 10 ms one makes it due at 40, so it fires too.
        now_ = entry->due;
        entry->cancelled = true;
        auto callback = std::move(entry->callback);
        callback();
    }
    now_ = target;
}

std::size_t ManualTimers::pending() const {
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [](const auto& entry) { return !entry->cancelled; }));
}

} // namespace vl::test
