#pragma once

#include "kit/socketio/timer_source.h"

#include <chrono>
#include <memory>
#include <vector>

namespace vl::test {

// Timers in virtual time: nothing fires until advance() moves the clock past it.
class ManualTimers final : public kit::sio::TimerSource {
public:
    std::unique_ptr<kit::sio::TimerHandle> singleShot(std::chrono::milliseconds delay,
                                                      std::function<void()> callback) override;
    // Fires every due timer in time order (also those started by callbacks along the way).
    void advance(std::chrono::milliseconds by);
    std::chrono::milliseconds now() const { return now_; }
    std::size_t pending() const;

    struct Entry {
        std::chrono::milliseconds due;
        std::uint64_t seq;
        std::function<void()> callback;
        bool cancelled = false;
    };

private:
    std::chrono::milliseconds now_{0};
    std::uint64_t seq_ = 0;
    std::vector<std::shared_ptr<Entry>> entries_;
};

} // namespace vl::test
