#include "app/images/picture_worker_watch.h"

#include <dirent.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vl {

namespace {

// A small file of /proc, whole; empty when it cannot be read (the process or thread is gone).
std::string procText(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buffer[1024];
    std::string text;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(buffer, size_t(got));
    }
    ::close(fd);
    return text;
}

} // namespace

std::optional<qint64> pictureWorkerCpuNs(qint64 pid) {
    // The process's CPU clock (the kernel's encoding of it, as clock_getcpuclockid makes it), which sums every
    // thread it has had: a worker cannot hide time in threads that end.
    constexpr clockid_t kSched = 2; // CPUCLOCK_SCHED
    const clockid_t clock = clockid_t((~clockid_t(pid) << 3) | kSched);
    timespec ran{};
    if (pid <= 0 || ::clock_gettime(clock, &ran) != 0)
        return std::nullopt;
    return qint64(ran.tv_sec) * 1000000000 + ran.tv_nsec;
}

std::optional<PictureWorkerLook> lookAtPictureWorker(qint64 pid) {
    const std::string process = "/proc/" + std::to_string(pid);
    DIR* const tasks = ::opendir((process + "/task").c_str());
    if (tasks == nullptr)
        return std::nullopt;
    PictureWorkerLook look;
    int threads = 0;
    bool read = true;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string task = process + "/task/" + entry->d_name;
        // The name, which the worker sets itself, comes first and escaped: what follows is the kernel's.
        const std::string status = procText(task + "/status");
        const auto field = [&status](const char* name) -> std::optional<qint64> {
            const std::size_t at = status.find(name);
            if (at == std::string::npos)
                return std::nullopt;
            const char* const from = status.c_str() + at + std::strlen(name);
            char* end = nullptr;
            const long long value = std::strtoll(from, &end, 10);
            return end == from ? std::nullopt : std::optional<qint64>(value);
        };
        const std::size_t stateAt = status.find("\nState:\t");
        const std::optional<qint64> slept = field("\nvoluntary_ctxt_switches:\t");
        const std::optional<qint64> preempted = field("\nnonvoluntary_ctxt_switches:\t");
        if (stateAt == std::string::npos || stateAt + 8 >= status.size() || !slept || !preempted) {
            read = false;
            break;
        }
        const char state = status[stateAt + 8];
        if (state == 'T' || state == 't')
            look.stopped = true;
        ++threads;
        // Its time on a core, then its time waiting for one, in ns. A thread that has ended reads empty.
        const std::string schedstat = procText(task + "/schedstat");
        const char* const ran = schedstat.c_str();
        char* after = nullptr;
        std::strtoll(ran, &after, 10);
        if (after == ran || state == 'Z' || state == 'X')
            continue;
        char* end = nullptr;
        const long long waited = std::strtoll(after, &end, 10);
        if (end == after) {
            read = false;
            break;
        }
        look.threads.push_back({std::atoll(entry->d_name), waited, *slept, *preempted});
    }
    ::closedir(tasks);
    const std::optional<qint64> cpu = pictureWorkerCpuNs(pid);
    if (!read || threads == 0 || !cpu)
        return std::nullopt;
    look.cpuNs = *cpu;
    return look;
}

bool PictureWorkerStallWatch::stalled(const std::optional<PictureWorkerLook>& look,
                                      std::chrono::steady_clock::time_point at) {
    if (!look || look->stopped) {
        since_.reset();
        return false;
    }
    if (!since_) {
        since_ = look;
        from_ = at;
        return false;
    }
    const auto over = std::chrono::duration_cast<std::chrono::nanoseconds>(at - from_);
    if (over < bound_)
        return false;
    // Each thread's wait over the stretch, in the share of its switches off a core that were preemptions: what
    // followed its sleeps is no progress. One that never left its core since ran on from a wait begun before.
    // The wait of a thread that ended is gone from the sum: that only counts against the worker.
    qint64 waited = 0;
    for (const PictureWorkerThread& thread : look->threads) {
        PictureWorkerThread before{thread.tid};
        const auto was = std::find_if(since_->threads.begin(), since_->threads.end(),
                                      [&](const PictureWorkerThread& old) { return old.tid == thread.tid; });
        // A thread id used again by a new thread has counts below the old one's.
        if (was != since_->threads.end() && was->waitedNs <= thread.waitedNs && was->slept <= thread.slept &&
            was->preempted <= thread.preempted)
            before = *was;
        const qint64 wait = thread.waitedNs - before.waitedNs;
        const qint64 slept = thread.slept - before.slept;
        const qint64 preempted = thread.preempted - before.preempted;
        waited += slept + preempted == 0 ? wait : qint64(double(wait) * double(preempted) / double(slept + preempted));
    }
    const qint64 progress = (look->cpuNs - since_->cpuNs) + waited;
    if (progress * kPictureStallShareOfACore < over.count())
        return true;
    since_ = look;
    from_ = at;
    return false;
}

std::chrono::milliseconds nextPictureWorkerLook(std::chrono::milliseconds every, double draw) {
    const double within = std::clamp(draw, 0.0, 1.0);
    return std::max(std::chrono::milliseconds(qint64(double(every.count()) * (0.5 + within))),
                    std::chrono::milliseconds(1));
}

PictureWorkerWatch::PictureWorkerWatch(qint64 pid, std::chrono::milliseconds cpuTime, std::chrono::milliseconds stall)
    : pid_(pid), cpuTime_(cpuTime), from_(pictureWorkerCpuNs(pid)), stall_(stall) {}

PictureWorkerWatch::Seen PictureWorkerWatch::look(std::chrono::steady_clock::time_point at) {
    const std::optional<PictureWorkerLook> seen = lookAtPictureWorker(pid_);
    if (seen && !from_)
        from_ = seen->cpuNs;
    if (seen && seen->cpuNs - *from_ >= cpuTime_.count())
        return Seen::pastCpuTime;
    return stall_.stalled(seen, at) ? Seen::stalled : Seen::working;
}

} // namespace vl
