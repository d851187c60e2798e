/*
 * Repeats an asynchronous read on a timer until it answers true, doubling the wait after a read
 * that fails or answers false. A cycle runs from schedule() through due() to a detached
 * readOnce(), which ends it or schedules the next. The shared State holds the flags that start(),
 * stop() and a read on its way consult, and that read keeps State alive even after the owning
 * object is destroyed.
 */
#include "app/api/reread.h"

#include "app/api/write_outcome.h"
#include "kit/async/detached.h"
#include "kit/async/life_guard.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace vl {

struct RereadUntilSettled::State : std::enable_shared_from_this<State> {
    QString area;
    std::function<QCoro::Task<bool>()> read;
    kit::Clock* clock = nullptr;
    kit::Clock::TimerId timer = 0;
    qint64 nextMs = kFirstMs;
    bool active = false;
    bool reading = false;
    bool startedWhileReading = false; // a doubt that began after the read on its way was sent
    kit::LifeGuard guard;

    void schedule(qint64 ms) {
        nextMs = ms;
        // The callback captures a bare this, so it checks the guard's token before touching State.
        timer = clock->schedule(ms, 0, [this, alive = guard.token()] {
            if (alive)
                due();
        });
    }

    void due() {
        // A timer that has fired needs no cancelling, and stop() takes 0 to mean that none is
        // pending.
        timer = 0;
        if (!active || reading)
            return;
        reading = true;
        kit::startDetached("reread", readOnce(shared_from_this()));
    }

    static QCoro::Task<void> readOnce(std::shared_ptr<State> self) {
        bool settled = false;
        try {
            auto reading = self->read();
            settled = co_await std::move(reading);
        } catch (...) {
            logReadBackFailure(self->area, std::current_exception());
        }
        self->reading = false;
        // stop() ran during the read, so its answer is dropped and nothing is scheduled.
        if (!self->active)
            co_return;
        // Checked before settled: a true answer to a read sent before the newer doubt does not
        // cover that doubt.
        if (std::exchange(self->startedWhileReading, false)) {
            self->schedule(kFirstMs);
            co_return;
        }
        if (settled) {
            self->active = false;
            self->nextMs = kFirstMs;
            co_return;
        }
        // The waits run 2, 4, 8, 16 and 32 s, then stay at 60 s because 64 is capped.
        self->schedule(std::min(self->nextMs * 2, kLongestMs));
    }
};

RereadUntilSettled::RereadUntilSettled(QString area, std::function<QCoro::Task<bool>()> read, kit::Clock& clock)
    : state_(std::make_shared<State>()) {
    state_->area = std::move(area);
    state_->read = std::move(read);
    state_->clock = &clock;
}

RereadUntilSettled::~RereadUntilSettled() { stop(); }

void RereadUntilSettled::start() {
    if (state_->active && !state_->reading)
        return;
    // A read on its way may have been answered before this doubt: it schedules the next one when it ends.
    if (state_->reading) {
        state_->startedWhileReading = true;
        // Set again because stop() may have cleared it while the read was still out.
        state_->active = true;
        return;
    }
    state_->active = true;
    state_->schedule(kFirstMs);
}

void RereadUntilSettled::stop() {
    state_->active = false;
    state_->startedWhileReading = false;
    state_->nextMs = kFirstMs;
    if (state_->timer != 0) {
        state_->clock->cancel(state_->timer);
        state_->timer = 0;
    }
}

bool RereadUntilSettled::running() const { return state_->active; }

qint64 RereadUntilSettled::nextDelayMs() const { return state_->nextMs; }

} // namespace vl
