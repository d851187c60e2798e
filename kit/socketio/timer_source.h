#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace vl::kit::sio {

// A pending one-shot timer; destroying the handle cancels it.
class TimerHandle {
public:
    virtual ~TimerHandle() = default;
};

// Where the client gets its time-outs from (ping watchdog, ack and connect time-outs), so tests can run
// them in virtual time.
class TimerSource {
public:
    virtual ~TimerSource() = default;
    virtual std::unique_ptr<TimerHandle> singleShot(std::chrono::milliseconds delay,
                                                    std::function<void()> callback) = 0;
};

// Real timers on the calling thread's event loop.
class QtTimerSource final : public TimerSource {
public:
    std::unique_ptr<TimerHandle> singleShot(std::chrono::milliseconds delay, std::function<void()> callback) override;
    static std::shared_ptr<TimerSource> shared();
};

} // namespace vl::kit::sio
