/*
 * Runs callbacks and resumes coroutines after a delay, either on Qt timers or in virtual time.
 * Timer and DelayAwaiter keep only the id that Clock::schedule returns and use 0 for nothing
 * pending, so both clocks number from 1. Their callbacks may capture `this`, so each destructor
 * cancels what is still pending, and the clock must outlive them. The default clock is read when a
 * Timer or a delay is created; swapping it later leaves existing ones on their old clock.
 */
#include "kit/async/clock.h"

#include <QElapsedTimer>
#include <QTimer>

#include <limits>
#include <unordered_map>

namespace vl::kit {

// --- Timer -------------------------------------------------------------------------------------

Timer::Timer(Clock& clock) : clock_(&clock) {}
Timer::Timer() : clock_(&defaultClock()) {}
Timer::~Timer() { stop(); }

void Timer::start(qint64 ms, std::function<void()> callback) {
    stop();
    id_ = clock_->schedule(ms, 0, [this, cb = std::move(callback)] {
        id_ = 0; // before the call, so the callback may start the timer again
        cb();
    });
}

void Timer::startRepeating(qint64 intervalMs, std::function<void()> callback) {
    stop();
    // An interval of 0 would mean single-shot to schedule(), so 0 and below become 1 ms.
    id_ = clock_->schedule(intervalMs, intervalMs > 0 ? intervalMs : 1, std::move(callback));
}

void Timer::stop() {
    if (id_ != 0)
        clock_->cancel(std::exchange(id_, 0));
}

// --- DelayAwaiter ------------------------------------------------------------------------------

DelayAwaiter::DelayAwaiter(DelayAwaiter&& other) noexcept
    : clock_(other.clock_), ms_(other.ms_), id_(std::exchange(other.id_, 0)) {}

DelayAwaiter::~DelayAwaiter() {
    // The waiting coroutine was destroyed before the delay ended: nothing may resume it.
    if (id_ != 0)
        clock_->cancel(id_);
}

void DelayAwaiter::await_suspend(std::coroutine_handle<> handle) {
    id_ = clock_->schedule(ms_, 0, [this, handle] {
        // Cleared first: resuming may destroy this awaiter, whose destructor would otherwise
        // cancel an id that has already fired.
        id_ = 0;
        handle.resume();
    });
}

// --- SystemClock -------------------------------------------------------------------------------

struct SystemClock::Impl {
    QElapsedTimer elapsed;
    TimerId nextId = 1;
    std::unordered_map<TimerId, std::unique_ptr<QTimer>> timers;
};

SystemClock::SystemClock() : d(std::make_unique<Impl>()) { d->elapsed.start(); }
SystemClock::~SystemClock() = default;

qint64 SystemClock::nowMs() const { return QDateTime::currentMSecsSinceEpoch(); }
qint64 SystemClock::monotonicMs() const { return d->elapsed.elapsed(); }

Clock::TimerId SystemClock::schedule(qint64 delayMs, qint64 intervalMs, std::function<void()> callback) {
    const TimerId id = d->nextId++;
    auto timer = std::make_unique<QTimer>();
    timer->setTimerType(Qt::PreciseTimer);
    // QTimer takes an int, so 3,000,000,000 ms is cut to 2,147,483,647 ms and a negative delay
    // becomes 0.
    const auto clampMs = [](qint64 ms) { return int(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max())); };
    timer->setSingleShot(true);
    timer->setInterval(clampMs(delayMs));
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(),
                     [this, id, intervalMs, clampMs, cb = std::move(callback)] {
                         const auto it = d->timers.find(id);
                         if (it == d->timers.end())
                             return;
                         if (intervalMs > 0) {
                             // The first shot is single because delay and interval may differ.
                             // With delay 500 and interval 1000 it fires at 500 and is restarted
                             // with 1000 ms; later timeouts find the timer active with the right
                             // interval and leave it running.
                             it->second->setSingleShot(false);
                             if (it->second->interval() != clampMs(intervalMs) || !it->second->isActive())
                                 it->second->start(clampMs(intervalMs));
                             cb();
                         } else {
                             // Keep the callable alive while it runs: it may cancel or schedule timers.
                             auto keep = std::move(it->second);
                             // Removed before the call, so cancelling this id from inside the
                             // callback finds nothing.
                             d->timers.erase(it);
                             auto callable = cb;
                             // Deletion is deferred because the timer is still emitting the signal
                             // that runs this lambda.
                             keep.release()->deleteLater();
                             callable();
                         }
                     });
    timer->start();
    d->timers.emplace(id, std::move(timer));
    return id;
}

void SystemClock::cancel(TimerId id) {
    const auto it = d->timers.find(id);
    if (it == d->timers.end())
        return;
    it->second->stop();
    // The timer may be the one whose timeout is running right now.
    it->second.release()->deleteLater();
    d->timers.erase(it);
}

// --- VirtualClock ------------------------------------------------------------------------------

VirtualClock::VirtualClock(qint64 startMs) : nowMs_(startMs) {}

Clock::TimerId VirtualClock::schedule(qint64 delayMs, qint64 intervalMs, std::function<void()> callback) {
    const TimerId id = nextId_++;
    timers_.emplace(id, Entry{monotonicMs_ + std::max<qint64>(delayMs, 0), std::max<qint64>(intervalMs, 0),
                              nextOrder_++, std::make_shared<std::function<void()>>(std::move(callback))});
    return id;
}

void VirtualClock::cancel(TimerId id) { timers_.erase(id); }

qint64 VirtualClock::nextDueMs() const {
    qint64 best = -1;
    for (const auto& [id, entry] : timers_) {
        if (best < 0 || entry.dueMs < best)
            best = entry.dueMs;
    }
    return best;
}

void VirtualClock::advance(qint64 ms) {
    const qint64 target = monotonicMs_ + std::max<qint64>(ms, 0);
    // Each pass searches again, because a callback may add or cancel timers; one it adds that is
    // due by `target` fires in this same call. With a 100 ms repeating timer started at 0,
    // advance(250) fires it at 100 and 200, then stops at 250 with the next due at 300.
    for (;;) {
        auto due = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            if (it->second.dueMs > target)
                continue;
            if (due == timers_.end() || it->second.dueMs < due->second.dueMs ||
                (it->second.dueMs == due->second.dueMs && it->second.order < due->second.order))
                due = it;
        }
        if (due == timers_.end())
            break;
        const qint64 step = due->second.dueMs - monotonicMs_;
        monotonicMs_ += step;
        // Wall time moves by the same step, which keeps an offset made by setNow().
        nowMs_ += step;
        // Shares ownership, as the erase below or a cancel from the callback would otherwise
        // destroy the callable while it runs.
        auto callback = due->second.callback;
        if (due->second.intervalMs > 0) {
            due->second.dueMs += due->second.intervalMs;
            // A new order number puts it behind timers already waiting for the same moment.
            due->second.order = nextOrder_++;
        } else {
            timers_.erase(due);
        }
        (*callback)();
    }
    nowMs_ += target - monotonicMs_;
    monotonicMs_ = target;
}

// --- default clock -----------------------------------------------------------------------------

namespace {
Clock*& currentDefault() {
    static Clock* clock = nullptr;
    return clock;
}
SystemClock& systemClock() {
    static SystemClock clock;
    return clock;
}
} // namespace

Clock& defaultClock() {
    Clock* clock = currentDefault();
    return clock ? *clock : systemClock();
}

void setDefaultClock(Clock* clock) { currentDefault() = clock; }

// The previous clock is saved before the swap, and null there stands for the system clock. Nested
// scopes must end in reverse order.
ScopedDefaultClock::ScopedDefaultClock(Clock& clock) : previous_(currentDefault()) { setDefaultClock(&clock); }
ScopedDefaultClock::~ScopedDefaultClock() { setDefaultClock(previous_); }

} // namespace vl::kit
