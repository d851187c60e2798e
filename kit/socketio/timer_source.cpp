/*
 * Provides one-shot timers built on QTimer. Each handle owns its timer and callback, so destroying
 * it before the time-out means the callback never runs.
 */
#include "kit/socketio/timer_source.h"

#include <QTimer>

namespace vl::kit::sio {
namespace {

class QtTimerHandle final : public TimerHandle {
public:
    QtTimerHandle(std::chrono::milliseconds delay, std::function<void()> callback) : callback_(std::move(callback)) {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // The callback may destroy this handle; keep it alive for the call.
            auto callback = std::move(callback_);
            // The handle may be gone once this returns, so nothing after it may touch a member.
            callback();
        });
        timer_.start(delay);
    }

private:
    QTimer timer_;
    std::function<void()> callback_;
};

} // namespace

std::unique_ptr<TimerHandle> QtTimerSource::singleShot(std::chrono::milliseconds delay,
                                                       std::function<void()> callback) {
    return std::make_unique<QtTimerHandle>(delay, std::move(callback));
}

std::shared_ptr<TimerSource> QtTimerSource::shared() {
    // One instance serves all callers, which works because the source holds no state of its own.
    static const auto source = std::make_shared<QtTimerSource>();
    return source;
}

} // namespace vl::kit::sio
