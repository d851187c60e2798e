#pragma once
// What a lane reads of a worker that holds a picture, and what it makes of it: the CPU time the worker has had
// (all its threads, those that have ended included) and whether every thread sleeps. A worker past the CPU time
// of one decode is ended whatever it did to its own timer, and one that sleeps, or only wakes to sleep again,
// for the stall bound is ended as asleep.

#include <QtGlobal>

#include <chrono>
#include <optional>

namespace vl {

// A worker that slept at every look for the stall bound and used less than this share of one core over it
// made no progress on its picture: a decode computes and never waits, and one that only wakes to sleep again
// is no different from one asleep. One that used more is ended at the CPU bound of its decode instead, within
// that bound over this share (40 s for 10 s).
inline constexpr int kPictureStallShareOfACore = 4; // a quarter

// The CPU time of the worker `pid` so far, all its threads (those that have ended included), from its CPU
// clock: one system call; nothing when it is gone.
std::optional<qint64> pictureWorkerCpuNs(qint64 pid);

// What a lane sees of a worker holding a picture: its CPU time (pictureWorkerCpuNs), how many threads it has,
// and whether every one of them sleeps (none runnable, stopped or waiting on the disk), from its /proc entries.
struct PictureWorkerLook {
    qint64 cpuNs = 0;
    int threads = 0;
    bool asleep = false;
};
std::optional<PictureWorkerLook> lookAtPictureWorker(qint64 pid);

// Fed a lane's looks at its worker in turn: whether the worker has slept at every look for the bound and used
// less than a share of a core over it (kPictureStallShareOfACore), its threads made or ended or not. A look
// that finds it awake (runnable, stopped, on the disk), or that failed, starts afresh; so does a stretch of
// the bound in which it used more.
class PictureWorkerStallWatch {
public:
    explicit PictureWorkerStallWatch(std::chrono::milliseconds bound) : bound_(bound) {}
    bool stalled(const std::optional<PictureWorkerLook>& look, std::chrono::steady_clock::time_point at);

private:
    std::chrono::milliseconds bound_;
    std::optional<PictureWorkerLook> since_;
    std::chrono::steady_clock::time_point from_;
};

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
