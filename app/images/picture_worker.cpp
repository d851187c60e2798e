#include "app/images/picture_worker.h"

#include "app/images/picture_frames.h"
#include "app/images/picture_worker_launch.h"

#include <QColorSpace>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace vl {

namespace {

using Clock = std::chrono::steady_clock;

struct Worker {
    pid_t pid = -1;
    int channel = -1;
    bool ready = false; // its PictureReady has been read
    Clock::time_point started;
};

struct Workers {
    std::mutex lock;
    std::deque<Worker> idle;
    std::set<pid_t> running;
    PictureWorkerBounds bounds;
    bool closing = false; // the application has gone: no worker is started any more
};

Workers& workers() {
    static auto* const all = [] {
        auto* made = new Workers;
        // The workers end with the application, at once: a decode still running is of no use to anyone.
        qAddPostRoutine([] {
            Workers& those = workers();
            const std::lock_guard<std::mutex> locked(those.lock);
            those.closing = true;
            for (const pid_t pid : those.running)
                ::kill(pid, SIGKILL);
        });
        return made;
    }(); // never destroyed: lanes may still use it as the process exits
    return *all;
}

std::optional<Worker> start(const PictureWorkerBounds& bounds) {
    const std::optional<LaunchedPictureWorker> launched = launchPictureWorker(bounds.memoryMiB);
    if (!launched)
        return std::nullopt;
    return Worker{launched->pid, launched->channel, false, Clock::now()};
}

// Starts one and counts it as running, unless the application has gone. The lock is not held while it
// starts, so the window's thread, warming workers, never waits for a lane's start.
std::optional<Worker> startCounted() {
    Workers& all = workers();
    PictureWorkerBounds bounds;
    {
        const std::lock_guard<std::mutex> locked(all.lock);
        if (all.closing)
            return std::nullopt;
        bounds = all.bounds;
    }
    std::optional<Worker> made = start(bounds);
    if (!made)
        return std::nullopt;
    const std::lock_guard<std::mutex> locked(all.lock);
    if (all.closing) { // the application went meanwhile: its exit kills no worker it does not know of
        ::kill(made->pid, SIGKILL);
        ::close(made->channel);
        return std::nullopt;
    }
    all.running.insert(made->pid);
    return made;
}

void end(Worker& worker) {
    ::kill(worker.pid, SIGKILL);
    {
        // Before it is reaped: a process id not reaped yet is not given to another process.
        Workers& all = workers();
        const std::lock_guard<std::mutex> locked(all.lock);
        all.running.erase(worker.pid);
    }
    ::close(worker.channel);
    ::waitpid(worker.pid, nullptr, 0);
}

// Idle workers up to the warm count.
void keepWarm() {
    Workers& all = workers();
    for (;;) {
        {
            const std::lock_guard<std::mutex> locked(all.lock);
            if (all.closing || int(all.idle.size()) >= kWarmPictureWorkers ||
                int(all.running.size()) >= kWarmPictureWorkers + 1)
                return;
        }
        std::optional<Worker> made = startCounted();
        if (!made)
            return;
        const std::lock_guard<std::mutex> locked(all.lock);
        all.idle.push_back(*made);
    }
}

// Whether an idle worker is gone (killed, or crashed): it has nothing to say until asked, except once started.
bool gone(const Worker& worker) {
    pollfd watched{worker.channel, POLLRDHUP, 0};
    return ::poll(&watched, 1, 0) > 0 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

std::optional<Worker> take() {
    Workers& all = workers();
    for (;;) {
        std::optional<Worker> worker;
        {
            const std::lock_guard<std::mutex> locked(all.lock);
            if (all.closing)
                return std::nullopt;
            if (!all.idle.empty()) {
                worker = all.idle.front();
                all.idle.pop_front();
            }
        }
        if (!worker)
            return startCounted();
        if (!gone(*worker))
            return worker;
        end(*worker);
    }
}

void giveBack(const Worker& worker) {
    Workers& all = workers();
    const std::lock_guard<std::mutex> locked(all.lock);
    all.idle.push_back(worker);
}

enum class Io { done, failed, late };

int msLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return int(std::clamp<qint64>(left, 0, 60 * 60 * 1000));
}

Io await(int channel, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd watched{channel, events, 0};
        const int ready = ::poll(&watched, 1, msLeft(deadline));
        if (ready > 0)
            return Io::done;
        if (ready == 0)
            return Io::late;
        if (errno != EINTR)
            return Io::failed;
    }
}

Io sendAll(int channel, const void* from, qint64 length, Clock::time_point deadline) {
    const auto* at = static_cast<const char*>(from);
    while (length > 0) {
        const ssize_t put = ::send(channel, at, size_t(std::min<qint64>(length, 1 << 20)), MSG_NOSIGNAL);
        if (put > 0) {
            at += put;
            length -= put;
        } else if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (const Io waited = await(channel, POLLOUT, deadline); waited != Io::done)
                return waited;
        } else if (!(put < 0 && errno == EINTR)) {
            return Io::failed;
        }
    }
    return Io::done;
}

Io receiveAll(int channel, void* into, qint64 length, Clock::time_point deadline) {
    auto* at = static_cast<char*>(into);
    while (length > 0) {
        const ssize_t got = ::recv(channel, at, size_t(std::min<qint64>(length, 1 << 20)), 0);
        if (got > 0) {
            at += got;
            length -= got;
        } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (const Io waited = await(channel, POLLIN, deadline); waited != Io::done)
                return waited;
        } else if (!(got < 0 && errno == EINTR)) {
            return Io::failed; // the worker ended, or was ended
        }
    }
    return Io::done;
}

bool validFormat(qint32 format) { return format > QImage::Format_Invalid && format < QImage::NImageFormats; }

// The picture of one answer, or nothing when the worker broke off or answered what no decode makes.
std::optional<DecodedImage> receive(int channel, Clock::time_point deadline) {
    PictureReply reply;
    if (receiveAll(channel, &reply, sizeof reply, deadline) != Io::done || reply.mark != kPictureFrameMark)
        return std::nullopt;
    DecodedImage decoded;
    if (reply.ownWidth >= 0 && reply.ownHeight >= 0)
        decoded.size = QSize(reply.ownWidth, reply.ownHeight);
    if (reply.format == QImage::Format_Invalid)
        return reply.length == 0 && reply.colours == 0 ? std::optional(decoded) : std::nullopt;
    if (!validFormat(reply.format) || reply.width <= 0 || reply.height <= 0 || reply.colours < 0 ||
        reply.colours > 256 || qint64(reply.width) * reply.height > kMaxImagePixels)
        return std::nullopt;
    QList<QRgb> colours(reply.colours);
    if (receiveAll(channel, colours.data(), qint64(colours.size()) * qint64(sizeof(QRgb)), deadline) != Io::done)
        return std::nullopt;
    QImage image(reply.width, reply.height, QImage::Format(reply.format));
    if (image.isNull() || image.bytesPerLine() != reply.stride || reply.length != reply.stride * reply.height)
        return std::nullopt;
    if (receiveAll(channel, image.bits(), reply.length, deadline) != Io::done)
        return std::nullopt;
    if (!colours.isEmpty())
        image.setColorTable(colours);
    if (reply.colourSpace != 0)
        image.setColorSpace(QColorSpace(QColorSpace::NamedColorSpace(reply.colourSpace)));
    decoded.image = std::move(image);
    return decoded;
}

} // namespace

DecodedImage decodeInWorker(const QByteArray& bytes, QSize box, Qt::AspectRatioMode mode) {
    PictureWorkerBounds bounds = pictureWorkerBounds();
    // A worker found gone before it was asked anything is replaced once; one that breaks off a decode is not
    // asked again with the same bytes.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::optional<Worker> worker = take();
        if (!worker)
            return {};
        bool asked = false;
        const auto fail = [&] {
            end(*worker);
            keepWarm();
        };
        if (!worker->ready) {
            PictureReady ready;
            ready.mark = 0;
            if (receiveAll(worker->channel, &ready, sizeof ready, worker->started + bounds.startTime) != Io::done ||
                ready.mark != kPictureFrameMark) {
                fail();
                continue;
            }
            worker->ready = true;
        }
        const Clock::time_point deadline = Clock::now() + bounds.decodeTime;
        PictureRequest request;
        request.boxWidth = box.width();
        request.boxHeight = box.height();
        request.mode = int(mode);
        request.length = bytes.size();
        const Io sent = sendAll(worker->channel, &request, sizeof request, deadline);
        if (sent == Io::done) {
            asked = true;
            if (sendAll(worker->channel, bytes.constData(), bytes.size(), deadline) == Io::done) {
                if (std::optional<DecodedImage> decoded = receive(worker->channel, deadline)) {
                    giveBack(*worker);
                    return std::move(*decoded);
                }
            }
        }
        fail();
        if (asked)
            return {};
    }
    return {};
}

void warmPictureWorkers() { keepWarm(); }

void setPictureWorkerBounds(const PictureWorkerBounds& bounds) {
    Workers& all = workers();
    const std::lock_guard<std::mutex> locked(all.lock);
    all.bounds = bounds;
}

PictureWorkerBounds pictureWorkerBounds() {
    Workers& all = workers();
    const std::lock_guard<std::mutex> locked(all.lock);
    return all.bounds;
}

std::vector<qint64> pictureWorkerProcesses() {
    Workers& all = workers();
    const std::lock_guard<std::mutex> locked(all.lock);
    return {all.running.begin(), all.running.end()};
}

void endPictureWorkers() {
    std::deque<Worker> idle;
    Workers& all = workers();
    {
        const std::lock_guard<std::mutex> locked(all.lock);
        idle.swap(all.idle);
        for (const pid_t pid : all.running)
            ::kill(pid, SIGKILL); // a busy one is reaped by its lane, which finds it gone
    }
    for (Worker& worker : idle)
        end(worker);
}

} // namespace vl
