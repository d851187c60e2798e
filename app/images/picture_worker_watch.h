#pragma once
// What a lane reads of a worker that holds a picture, and what it makes of it: the CPU time the worker has had
// (all its threads, those that have ended included), the time its threads waited for a core and why, and whether
// it is stopped. A worker past the CPU time of one decode is ended whatever it did to its own timer, and one that
// neither ran nor waited to run after a preemption for a share of the stall bound is ended as asleep, however it
// timed its wakes.

#include <QtGlobal>

#include <chrono>
#include <optional>
#include <vector>

namespace vl {

// A worker that ran and waited for a core, all its threads together, for less than this share of the stall
// bound made no progress on its picture: a decode computes and never waits but for a core, and one that only
// wakes to sleep again is no different from one asleep.
//
// A thread's wait for a core counts as progress only in the share of its switches off a core that were
// preemptions. A thread that computes leaves its core only when preempted, and then waits for one, however
// little of a core a busy machine or a low scheduling weight leaves it; a thread that sleeps in a loop leaves it
// of its own accord on every sleep, and waits after each wake. So a worker that gets what the scheduler gives it
// has its whole wait counted and is never stalled (unless a whole stretch passes without it getting a core once:
// the kernel adds a wait when it ends): it is ended at the CPU bound of its decode or at the backstop
// (kPictureDecodeBackstop, 3 minutes). One whose threads only sleep and wake has counted only the wait that
// followed its rare preemptions, however long each wake waits, and is ended within two stretches of the stall
// bound (a stretch closes at the first look past the bound) while that and what it ran stay under the share;
// the wait is summed over threads, so one with many threads at a low weight, preempted more often, can hold
// its picture longer, to the CPU bound or the backstop. So does a thread that yields its core in a loop: the
// kernel counts that as a preemption.
inline constexpr int kPictureStallShareOfACore = 4; // a quarter

// The CPU time of the worker `pid` so far, all its threads (those that have ended included), from its CPU
// clock: one system call; nothing when it is gone.
std::optional<qint64> pictureWorkerCpuNs(qint64 pid);

// What a lane sees of a worker holding a picture: its CPU time (pictureWorkerCpuNs), for each of its threads the
// time it has waited for a core (the kernel's run delay, /proc/<pid>/task/*/schedstat) and how often it left its
// core of its own accord or was preempted (/proc/<pid>/task/*/status), and whether one of them is stopped (by a
// debugger, or with the app by job control; a worker cannot stop itself).
struct PictureWorkerThread {
    qint64 tid = 0;
    qint64 waitedNs = 0;
    qint64 slept = 0;     // voluntary switches
    qint64 preempted = 0; // involuntary switches
};
struct PictureWorkerLook {
    qint64 cpuNs = 0;
    std::vector<PictureWorkerThread> threads; // those not yet ended
    bool stopped = false;
};
std::optional<PictureWorkerLook> lookAtPictureWorker(qint64 pid);

// Fed a lane's looks at its worker in turn: whether, over a stretch of at least the bound, the worker ran and
// waited for a core (for what it was preempted) for less than a share of it (kPictureStallShareOfACore). What is
// counted adds up whatever happens between the looks, so when the worker wakes tells nothing. A look that finds it
// stopped, or that failed, starts afresh; so does a stretch in which it made progress.
class PictureWorkerStallWatch {
public:
    explicit PictureWorkerStallWatch(std::chrono::milliseconds bound) : bound_(bound) {}
    bool stalled(const std::optional<PictureWorkerLook>& look, std::chrono::steady_clock::time_point at);

private:
    std::chrono::milliseconds bound_;
    std::optional<PictureWorkerLook> since_;
    std::chrono::steady_clock::time_point from_;
};

// When a lane looks next at a worker holding a picture: about every `every`, at a moment drawn from
// [every / 2, every * 3 / 2) by `draw` (in [0, 1)), so that a worker cannot tell when.
std::chrono::milliseconds nextPictureWorkerLook(std::chrono::milliseconds every, double draw);

// A worker from the moment its lane waits for the answer to one picture: past `cpuTime` of CPU since then it is
// past the bound of the decode, asleep (PictureWorkerStallWatch) past `stall`.
class PictureWorkerWatch {
public:
    enum class Seen { working, pastCpuTime, stalled };
    PictureWorkerWatch(qint64 pid, std::chrono::milliseconds cpuTime, std::chrono::milliseconds stall);
    Seen look(std::chrono::steady_clock::time_point at);

private:
    qint64 pid_;
    std::chrono::nanoseconds cpuTime_;
    std::optional<qint64> from_; // its CPU time when the lane began to wait
    PictureWorkerStallWatch stall_;
};

} // namespace vl
