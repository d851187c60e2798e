#include "app/images/picture_worker_watch.h"

#include <dirent.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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
    look.asleep = true;
    bool read = true;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        // The state follows the name, which the worker sets itself: read from the last ')'.
        const std::string stat = procText(process + "/task/" + entry->d_name + "/stat");
        const std::size_t named = stat.rfind(')');
        if (named == std::string::npos || named + 2 >= stat.size()) {
            read = false;
            break;
        }
        // Sleeping, or a thread that has ended; anything else (runnable, on the disk, stopped) is not asleep.
        const char state = stat[named + 2];
        if (state != 'S' && state != 'I' && state != 'Z' && state != 'X')
            look.asleep = false;
        ++look.threads;
    }
    ::closedir(tasks);
    const std::optional<qint64> cpu = pictureWorkerCpuNs(pid);
    if (!read || look.threads == 0 || !cpu)
        return std::nullopt;
    look.cpuNs = *cpu;
    return look;
}

bool PictureWorkerStallWatch::stalled(const std::optional<PictureWorkerLook>& look,
                                      std::chrono::steady_clock::time_point at) {
    if (!look || !look->asleep) {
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
    if ((look->cpuNs - since_->cpuNs) * kPictureStallShareOfACore < over.count())
        return true;
    // It used a share of a core: a fresh stretch from here.
    since_ = look;
    from_ = at;
    return false;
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
