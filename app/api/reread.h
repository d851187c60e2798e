#pragma once
// Read again until settled: a value whose write went unanswered, and whose read-back failed too, is read
// again by itself, 2 s after the doubt and twice as long each time after that, up to a minute, until a read
// settles it. Without it a refused write stays on screen as stored until the member opens the view again.

#include "kit/async/clock.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace vl {

class RereadUntilSettled {
public:
    static constexpr qint64 kFirstMs = 2000;
    static constexpr qint64 kLongestMs = 60000;

    // `read` answers true once nothing is in doubt any more and false while something still is (a read
    // that could not tell yet); a read that throws failed, is logged under `area`, and is tried again.
    // What `read` touches must outlive it, or be held by it: a read on its way ends after a stop.
    RereadUntilSettled(QString area, std::function<QCoro::Task<bool>()> read, kit::Clock& clock = kit::defaultClock());
    RereadUntilSettled(const RereadUntilSettled&) = delete;
    RereadUntilSettled& operator=(const RereadUntilSettled&) = delete;
    ~RereadUntilSettled();

    // A doubt begins: reads start unless they run already, which keep their pace.
    void start();
    // The owner goes away or the doubt is over: no read starts any more.
    void stop();
    bool running() const;
    // The wait before the next read (while one is due).
    qint64 nextDelayMs() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace vl
