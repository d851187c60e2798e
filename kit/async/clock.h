#pragma once

#include <QDateTime>

#include <coroutine>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace vl::kit {

class Clock;

// A single-shot or repeating timer on a clock; stops when destroyed.
class Timer {
public:
    explicit Timer(Clock& clock);
    Timer(); // on the default clock at construction time
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer();

    void start(qint64 ms, std::function<void()> callback);
    void startRepeating(qint64 intervalMs, std::function<void()> callback);
    void stop();
    bool isActive() const { return id_ != 0; }

private:
    Clock* clock_;
    std::uint64_t id_ = 0;
};

// Awaitable pause: `co_await clock.delay(500);`. Destroying the waiting coroutine cancels the timer.
class DelayAwaiter {
public:
    DelayAwaiter(Clock& clock, qint64 ms) : clock_(&clock), ms_(ms) {}
    DelayAwaiter(const DelayAwaiter&) = delete;
    DelayAwaiter& operator=(const DelayAwaiter&) = delete;
    DelayAwaiter(DelayAwaiter&& other) noexcept;
    ~DelayAwaiter();

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle);
    void await_resume() noexcept { id_ = 0; }

private:
    Clock* clock_;
    qint64 ms_;
    std::uint64_t id_ = 0;
};

// Wall time, monotonic time and timers. Controllers take time from here so tests can run them in
// virtual time.
class Clock {
public:
    using TimerId = std::uint64_t;

    virtual ~Clock() = default;

    // Milliseconds since the Unix epoch.
    virtual qint64 nowMs() const = 0;
    QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(nowMs()); }
    // Milliseconds from an arbitrary start; never goes back.
    virtual qint64 monotonicMs() const = 0;

    // Calls callback after delayMs, then every intervalMs when intervalMs > 0. Returns a non-zero id.
    virtual TimerId schedule(qint64 delayMs, qint64 intervalMs, std::function<void()> callback) = 0;
    virtual void cancel(TimerId id) = 0;

    DelayAwaiter delay(qint64 ms) { return DelayAwaiter(*this, ms); }
};

// The process's clock: wall time from the system, timers on the Qt event loop of the calling thread.
class SystemClock final : public Clock {
public:
    SystemClock();
    ~SystemClock() override;
    qint64 nowMs() const override;
    qint64 monotonicMs() const override;
    TimerId schedule(qint64 delayMs, qint64 intervalMs, std::function<void()> callback) override;
    void cancel(TimerId id) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Time that moves only when a test says so. advance() fires due timers in time order (ties in the
// order they were scheduled) and resumes coroutines waiting on delay().
class VirtualClock final : public Clock {
public:
    // Starts at 2024-01-01T00:00:00Z unless told otherwise; monotonic time starts at 0.
    explicit VirtualClock(qint64 startMs = 1704067200000);
    qint64 nowMs() const override { return nowMs_; }
    qint64 monotonicMs() const override { return monotonicMs_; }
    TimerId schedule(qint64 delayMs, qint64 intervalMs, std::function<void()> callback) override;
    void cancel(TimerId id) override;

    void advance(qint64 ms);
    // Fires timers that are due now without moving time.
    void runDue() { advance(0); }
    // Moves wall time only (as when the user changes the system clock); timers are unaffected.
    void setNow(const QDateTime& time) { nowMs_ = time.toMSecsSinceEpoch(); }
    std::size_t pendingTimers() const { return timers_.size(); }
    // Monotonic time of the next due timer, or -1.
    qint64 nextDueMs() const;

private:
    struct Entry {
        qint64 dueMs;
        qint64 intervalMs;
        std::uint64_t order;
        std::shared_ptr<std::function<void()>> callback;
    };
    qint64 nowMs_;
    qint64 monotonicMs_ = 0;
    TimerId nextId_ = 1;
    std::uint64_t nextOrder_ = 0;
    std::map<TimerId, Entry> timers_;
};

// The clock every controller uses unless given one. Tests swap it with ScopedDefaultClock.
Clock& defaultClock();
// Sets the default clock (nullptr restores the system clock). The caller keeps ownership.
void setDefaultClock(Clock* clock);

class ScopedDefaultClock {
public:
    explicit ScopedDefaultClock(Clock& clock);
    ~ScopedDefaultClock();
    ScopedDefaultClock(const ScopedDefaultClock&) = delete;
    ScopedDefaultClock& operator=(const ScopedDefaultClock&) = delete;

private:
    Clock* previous_;
};

// co_await delay(ms) on the default clock.
inline DelayAwaiter delay(qint64 ms) { return defaultClock().delay(ms); }

} // namespace vl::kit
