#include "app/images/picture_worker.h"

#include "app/images/picture_frames.h"
#include "app/images/picture_worker_launch.h"
#include "app/images/picture_worker_watch.h"

#include <QColorSpace>
#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace vl {

namespace {

using Clock = std::chrono::steady_clock;

struct Worker {
    pid_t pid = -1;
    int channel = -1;
    bool ready = false; // its PictureReady has been read
    Clock::time_point started;
    quint64 generation = 0;                        // Workers::generation when it started
    int pictures = 0;                              // answered
    std::optional<Clock::time_point> firstPicture; // when it was handed its first
    qint64 idleCpuNs = -1; // its CPU time when given back having read a picture; -1 while it has read none
};

// Whether a worker has served as long as one may: the pictures of anyone's it sees, should one have taken it
// over, are bounded by count and by time. One that has read no picture holds nothing of anyone's.
bool pastItsService(const Worker& worker, const PictureWorkerBounds& bounds) {
    return worker.pictures >= bounds.pictures ||
           (worker.firstPicture && Clock::now() - *worker.firstPicture >= bounds.lifetime);
}

// Whether an idle worker that has read a picture used CPU time since it was given back, past what ending its
// last decode and giving its memory back take: it is at work on something no one asked.
bool busyWhileIdle(const Worker& worker, const PictureWorkerBounds& bounds) {
    if (worker.idleCpuNs < 0)
        return false;
    const std::optional<qint64> now = pictureWorkerCpuNs(worker.pid);
    return !now || *now - worker.idleCpuNs > std::chrono::nanoseconds(bounds.idleCpu).count();
}

struct Workers {
    std::mutex lock;
    std::deque<Worker> idle;
    std::set<pid_t> running;
    quint64 generation = 0; // each endPictureWorkers ends every worker started before it
    PictureWorkerBounds bounds;
    QByteArray program;   // for tests: another program than the worker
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

std::optional<Worker> start(const PictureWorkerBounds& bounds, const QByteArray& other) {
    const std::optional<LaunchedPictureWorker> launched = launchPictureWorker(bounds, other);
    if (!launched)
        return std::nullopt;
    return Worker{launched->pid, launched->channel, false, Clock::now()};
}

// Starts one and counts it as running, unless the application has gone. The lock is not held while it
// starts, so the window's thread, warming workers, never waits for a lane's start.
// A worker that started while endPictureWorkers ran is not counted in it: it is ended here and another started,
// so that every worker is of the generation in which it began.
std::optional<Worker> startCounted() {
    Workers& all = workers();
    for (;;) {
        PictureWorkerBounds bounds;
        QByteArray program;
        quint64 generation = 0;
        {
            const std::lock_guard<std::mutex> locked(all.lock);
            if (all.closing)
                return std::nullopt;
            bounds = all.bounds;
            program = all.program;
            generation = all.generation;
        }
        std::optional<Worker> made = start(bounds, program);
        if (!made)
            return std::nullopt;
        {
            const std::lock_guard<std::mutex> locked(all.lock);
            // The application went meanwhile, whose exit kills no worker it does not know of, or an end passed.
            if (!all.closing && all.generation == generation) {
                all.running.insert(made->pid);
                made->generation = generation;
                return made;
            }
        }
        ::kill(made->pid, SIGKILL);
        ::close(made->channel);
        ::waitpid(made->pid, nullptr, 0);
    }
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
        {
            const std::lock_guard<std::mutex> locked(all.lock);
            if (made->generation == all.generation) {
                all.idle.push_front(*made); // taken last: it may still be starting
                continue;
            }
        }
        end(*made); // an end passed since it started
    }
}

// Whether an idle worker is gone (killed, or crashed) or has something to say: until asked it says nothing,
// except once started.
bool gone(const Worker& worker) {
    const short said = worker.ready ? POLLIN : 0;
    pollfd watched{worker.channel, short(POLLRDHUP | said), 0};
    return ::poll(&watched, 1, 0) > 0 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR | said)) != 0;
}

// Whether an idle worker is to be ended rather than given a picture.
bool unfitWhileIdle(const Worker& worker, const PictureWorkerBounds& bounds) {
    return gone(worker) || busyWhileIdle(worker, bounds) || pastItsService(worker, bounds);
}

// Looks at the idle workers that have read a picture about once a second, at moments drawn afresh, for as long
// as the app runs: one gone, at work, or past its service is ended and a fresh one warmed.
void watchIdleWorkers() {
    Workers& all = workers();
    for (;;) {
        const auto pause = std::chrono::milliseconds(500 + QRandomGenerator::global()->bounded(1000));
        std::this_thread::sleep_for(pause);
        std::vector<Worker> unfit;
        {
            const std::lock_guard<std::mutex> locked(all.lock);
            if (all.closing)
                return;
            for (auto it = all.idle.begin(); it != all.idle.end();) {
                if (it->idleCpuNs >= 0 && unfitWhileIdle(*it, all.bounds)) {
                    unfit.push_back(*it);
                    it = all.idle.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (Worker& worker : unfit)
            end(worker);
        if (!unfit.empty())
            keepWarm();
    }
}

std::optional<Worker> take() {
    Workers& all = workers();
    for (;;) {
        std::optional<Worker> worker;
        {
            const std::lock_guard<std::mutex> locked(all.lock);
            if (all.closing)
                return std::nullopt;
            // The one given back last: its caches and heap are warm, and the spares stay spare.
            if (!all.idle.empty()) {
                worker = all.idle.back();
                all.idle.pop_back();
            }
        }
        if (!worker)
            return startCounted();
        if (!unfitWhileIdle(*worker, pictureWorkerBounds()))
            return worker;
        end(*worker);
    }
}

// Whether the app ended this worker (endPictureWorkers) while a lane held it: killed, if not yet gone.
bool endedByApp(const Worker& worker) {
    Workers& all = workers();
    const std::lock_guard<std::mutex> locked(all.lock);
    return worker.generation != all.generation;
}

void giveBack(Worker worker) {
    const PictureWorkerBounds bounds = pictureWorkerBounds();
    if (!pastItsService(worker, bounds)) {
        if (worker.pictures > 0 || worker.firstPicture)
            worker.idleCpuNs = pictureWorkerCpuNs(worker.pid).value_or(-1);
        Workers& all = workers();
        const std::lock_guard<std::mutex> locked(all.lock);
        if (worker.generation == all.generation && (worker.idleCpuNs >= 0 || !worker.firstPicture)) {
            all.idle.push_back(worker);
            if (worker.idleCpuNs >= 0) {
                static std::once_flag watching;
                std::call_once(watching, [] { std::thread(watchIdleWorkers).detach(); });
            }
            return;
        }
    }
    end(worker); // it never serves again
}

int msLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return int(std::clamp<qint64>(left, 0, 60 * 60 * 1000));
}

enum class Waited { readable, timedOut, failed };

// Whether the channel has something to read (or was closed) before the deadline.
Waited waitFor(int channel, Clock::time_point deadline) {
    for (;;) {
        pollfd watched{channel, POLLIN, 0};
        const int ready = ::poll(&watched, 1, msLeft(deadline));
        if (ready > 0)
            return Waited::readable;
        if (ready == 0)
            return Waited::timedOut;
        if (errno != EINTR)
            return Waited::failed;
    }
}

bool readable(int channel, Clock::time_point deadline) { return waitFor(channel, deadline) == Waited::readable; }

// One message of exactly `length` bytes and no files; false when the worker closed its end, or sent anything else.
enum class Message { whole, closed, broken };

Message receiveMessage(int channel, void* into, std::size_t length) {
    // The worker has no business handing the app files: any it sends are closed unread.
    const ReceivedFrame received = receiveFrame(channel, into, length, {}, MSG_DONTWAIT);
    if (received.got == 0 || (received.got < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
        return Message::closed;
    if (received.got != ssize_t(length) || received.extra || (received.flags & (MSG_TRUNC | MSG_CTRUNC)) != 0)
        return Message::broken;
    return Message::whole;
}

// A memory file of the app's, emptied and closed with it: a worker that kept its own descriptor of it keeps no
// memory through it (it cannot grow it again).
class MemoryFile {
public:
    explicit MemoryFile(const char* name) : fd_(::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING)) {}
    ~MemoryFile() {
        if (fd_ >= 0) {
            [[maybe_unused]] const int emptied = ::ftruncate(fd_, 0);
            ::close(fd_);
        }
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    int fd() const { return fd_; }

    // The picture bytes, which the worker can then neither change nor grow. Not sealed against shrinking, so
    // that the app can empty it; a worker reads no more than it holds.
    bool holdBytes(const QByteArray& bytes) {
        const char* at = bytes.constData();
        for (qint64 left = bytes.size(); left > 0;) {
            const ssize_t put = ::write(fd_, at, size_t(left));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return false;
            at += put;
            left -= put;
        }
        return seal(F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    }
    // Room the worker writes an answer into and cannot grow (it writes it with pwrite; its filter lets it map a
    // memory file only privately, so what it writes through a mapping is its own copy, counted in its data
    // bound, and never reaches the file). Read, never mapped, by the app: one the worker shrank reads short. Its
    // pages cost nothing until written.
    bool makeRoom(qint64 room) { return ::ftruncate(fd_, off_t(room)) == 0 && seal(F_SEAL_GROW | F_SEAL_SEAL); }

    // What was read of `length` bytes from the start: short when the file ends sooner, -1 when reading failed.
    qint64 readInto(uchar* into, qint64 length) const {
        qint64 at = 0;
        while (at < length) {
            const ssize_t got = ::pread(fd_, into + at, size_t(length - at), off_t(at));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return -1;
            if (got == 0)
                break;
            at += got;
        }
        return at;
    }

private:
    bool seal(int seals) { return fd_ >= 0 && ::fcntl(fd_, F_ADD_SEALS, seals) == 0; }
    int fd_;
};

// What an answer may take for this box: the pixels the box allows, within the pixel bound, at four bytes each
// (no row of a format the worker answers takes more).
qint64 roomFor(QSize box) {
    const qint64 across = box.width() > 0 ? box.width() : kMaxImagePixels;
    const qint64 down = box.height() > 0 ? box.height() : kMaxImagePixels;
    return std::min(across * down, kMaxImagePixels) * 4;
}

bool sendRequest(int channel, const PictureRequest& request, const MemoryFile& bytes, const MemoryFile& room) {
    iovec part{const_cast<PictureRequest*>(&request), sizeof request};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kPictureRequestFiles)] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int) * kPictureRequestFiles);
    const int files[kPictureRequestFiles] = {bytes.fd(), room.fd()};
    std::memcpy(CMSG_DATA(header), files, sizeof files);
    for (;;) {
        const ssize_t sent = ::sendmsg(channel, &message, MSG_NOSIGNAL);
        if (sent == ssize_t(sizeof request))
            return true;
        if (!(sent < 0 && errno == EINTR))
            return false; // the worker is gone (its buffer never holds a request that waits)
    }
}

// The formats a worker answers in (picture_worker_main.cpp), with the colours of their tables.
int tableFor(qint32 format) {
    switch (format) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        return 2;
    case QImage::Format_Indexed8:
        return 256;
    case QImage::Format_Grayscale8:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return 0;
    default:
        return -1;
    }
}

// The picture of a reply, when it is one the worker gives to this request: nothing otherwise.
std::optional<DecodedImage> taken(const PictureReply& reply, const PictureRequest& request, const MemoryFile& room) {
    if (reply.mark != kPictureFrameMark || reply.sequence != request.sequence)
        return std::nullopt;
    DecodedImage decoded;
    if (reply.ownWidth >= 0 && reply.ownHeight >= 0)
        decoded.size = QSize(reply.ownWidth, reply.ownHeight);
    else if (reply.ownWidth != -1 || reply.ownHeight != -1)
        return std::nullopt;
    if (reply.format == QImage::Format_Invalid) {
        const bool nothing = reply.width == 0 && reply.height == 0 && reply.stride == 0 && reply.length == 0 &&
                             reply.colours == 0 && reply.colourSpace == 0;
        return nothing ? std::optional(decoded) : std::nullopt;
    }
    const int table = tableFor(reply.format);
    const qint64 pixels = qint64(reply.width) * reply.height;
    const qint64 own = qint64(decoded.size.width()) * decoded.size.height();
    if (table < 0 || reply.colours < 0 || reply.colours > table ||
        (reply.colourSpace != 0 && reply.colourSpace != QColorSpace::SRgb) || reply.width <= 0 || reply.height <= 0 ||
        pixels > kMaxImagePixels || own <= 0 || own > kMaxImagePixels ||
        (request.boxWidth > 0 && reply.width > request.boxWidth) ||
        (request.boxHeight > 0 && reply.height > request.boxHeight))
        return std::nullopt;
    QImage image(reply.width, reply.height, QImage::Format(reply.format));
    if (image.isNull()) { // this process is out of memory: nothing said of the picture
        decoded.unanswered = true;
        decoded.size = QSize();
        return decoded;
    }
    if (image.bytesPerLine() != reply.stride || reply.length != reply.stride * reply.height ||
        reply.length > request.room)
        return std::nullopt;
    // Copied out of the room, which the worker could still write: what the app keeps is its own. Read rather
    // than mapped, so that the room never counts in this process's memory.
    const qint64 read = room.readInto(image.bits(), reply.length);
    if (read < 0) {
        decoded.unanswered = true;
        decoded.size = QSize();
        return decoded;
    }
    if (read < reply.length) // the worker shrank its room: not what a worker does
        return std::nullopt;
    if (reply.colours > 0)
        image.setColorTable(QList<QRgb>(reply.colourTable, reply.colourTable + reply.colours));
    if (reply.colourSpace == QColorSpace::SRgb)
        image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    decoded.image = std::move(image);
    return decoded;
}

// Reaps a worker that closed its end: whether it ended itself past its bounds.
bool endedPastBounds(Worker& worker) {
    {
        Workers& all = workers();
        const std::lock_guard<std::mutex> locked(all.lock);
        all.running.erase(worker.pid);
    }
    ::close(worker.channel);
    int status = 0;
    // It closes its files as it exits; one that closed its end and goes on is ended here.
    for (const Clock::time_point until = Clock::now() + std::chrono::seconds(10);;) {
        const pid_t done = ::waitpid(worker.pid, &status, WNOHANG);
        if (done == worker.pid)
            break;
        if ((done < 0 && errno != EINTR) || Clock::now() > until) {
            ::kill(worker.pid, SIGKILL);
            ::waitpid(worker.pid, nullptr, 0);
            return false;
        }
        ::usleep(1000);
    }
    return (WIFEXITED(status) && WEXITSTATUS(status) == kPictureWorkerPastBounds) ||
           (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU);
}

// A picture of a lane's from the moment the lane takes it until it is answered, with its memory files.
struct Handed {
    PictureJob job;
    PictureRequest request;
    std::unique_ptr<MemoryFile> input = std::make_unique<MemoryFile>("picture");
    std::unique_ptr<MemoryFile> room = std::make_unique<MemoryFile>("picture answer");
    int attempts = 0;  // workers taken for it while it was the first
    int decoding = 0;  // workers lost while they decoded it
    bool sent = false; // to the worker the lane holds now
};

// How often a lane looks at a worker that holds a picture: a few times within the stall and CPU bounds, each
// look at a moment drawn afresh (nextPictureWorkerLook). A picture answered sooner (almost all of them) costs no
// look at all.
std::chrono::milliseconds lookEvery(const PictureWorkerBounds& bounds) {
    return std::max(std::min(bounds.stall, bounds.cpuTime) / 4, std::chrono::milliseconds(1));
}

DecodedImage unansweredImage() {
    DecodedImage unanswered;
    unanswered.unanswered = true;
    return unanswered;
}

} // namespace

void runPictureLane(const std::function<std::optional<PictureJob>(bool wait)>& next) {
    std::optional<Worker> worker;
    std::deque<Handed> handed; // the one its worker decodes first, and at most one waiting behind it
    const auto answerFirst = [&handed](DecodedImage decoded) {
        Handed done = std::move(handed.front());
        handed.pop_front();
        done.job.answer(std::move(decoded));
    };
    // The pictures asked before the last end: unanswered, whatever worker holds them or would be asked.
    const auto answerAskedBefore = [&handed](quint64 generation) {
        for (auto it = handed.begin(); it != handed.end();) {
            if (it->job.generation == generation) {
                ++it;
                continue;
            }
            Handed done = std::move(*it);
            it = handed.erase(it);
            done.job.answer(unansweredImage());
        }
    };
    // Takes a picture in, with its bytes in a memory file and room for its answer; answers it at once if not.
    const auto admit = [&handed](PictureJob job) {
        if (job.generation != pictureWorkerGeneration()) { // asked before an end
            job.answer(unansweredImage());
            return;
        }
        const PictureWorkerBounds bounds = pictureWorkerBounds();
        Handed picture{std::move(job), {}};
        PictureRequest& request = picture.request;
        request.boxWidth = picture.job.box.width();
        request.boxHeight = picture.job.box.height();
        request.mode = int(picture.job.mode);
        request.length = picture.job.bytes.size();
        request.room = roomFor(picture.job.box);
        request.cpuMs = std::max<qint64>(bounds.cpuTime.count(), 1);
        if (!picture.input->holdBytes(picture.job.bytes) || !picture.room->makeRoom(request.room)) {
            picture.job.answer(unansweredImage());
            return;
        }
        handed.push_back(std::move(picture));
    };
    // The worker is lost: what it was handed goes to the next one.
    const auto lose = [&] {
        end(*worker);
        worker.reset();
        keepWarm();
        for (Handed& picture : handed)
            picture.sent = false;
    };
    for (;;) {
        if (handed.empty()) {
            std::optional<PictureJob> job = next(false);
            if (!job) {
                if (worker) {
                    giveBack(*worker);
                    worker.reset();
                }
                job = next(true);
                if (!job)
                    return;
            }
            admit(std::move(*job));
            continue;
        }
        if (handed.size() < 2) {
            if (std::optional<PictureJob> job = next(false))
                admit(std::move(*job));
        }
        const PictureWorkerBounds bounds = pictureWorkerBounds();
        const quint64 generation = pictureWorkerGeneration();
        answerAskedBefore(generation);
        if (worker && worker->generation != generation) {
            // Killed by the app while this lane held it: not asked anything more.
            lose();
            continue;
        }
        if (handed.empty())
            continue;
        if (!worker) {
            // A worker found gone before it was asked is replaced; one lost while it decodes, once.
            Handed& first = handed.front();
            if (first.attempts >= 4 || first.decoding >= 2) {
                answerFirst(unansweredImage());
                continue;
            }
            ++first.attempts;
            worker = take();
            if (!worker) { // the application has gone, or no worker starts
                answerFirst(unansweredImage());
                continue;
            }
            if (worker->generation != generation) { // an end passed as it was taken
                lose();
                continue;
            }
            if (!worker->ready) {
                PictureReady ready;
                ready.mark = 0;
                if (!readable(worker->channel, worker->started + bounds.startTime) ||
                    receiveMessage(worker->channel, &ready, sizeof ready) != Message::whole ||
                    ready.mark != kPictureFrameMark || !pictureWorkerShutIn(ready) ||
                    gone(Worker{worker->pid, worker->channel, true, {}})) {
                    lose();
                    continue;
                }
                worker->ready = true;
            }
        } else if (pastItsService(*worker, bounds) &&
                   std::none_of(handed.begin(), handed.end(), [](const Handed& picture) { return picture.sent; })) {
            // Retired with nothing of this lane's in it: the next picture goes to a fresh one.
            end(*worker);
            worker.reset();
            keepWarm();
            continue;
        }
        // A worker is handed no more than its service has room for: it answers what it has and retires.
        int inWorker =
            int(std::count_if(handed.begin(), handed.end(), [](const Handed& picture) { return picture.sent; }));
        bool sent = true;
        for (Handed& picture : handed) {
            if (picture.sent)
                continue;
            if (inWorker > 0 && (worker->pictures + inWorker >= bounds.pictures || pastItsService(*worker, bounds)))
                break;
            ++inWorker;
            if (!worker->firstPicture)
                worker->firstPicture = Clock::now();
            // Not to be guessed: an answer sent before it was asked cannot pass for the one asked.
            picture.request.sequence = QRandomGenerator::system()->generate64();
            sent = sendRequest(worker->channel, picture.request, *picture.input, *picture.room);
            if (!sent)
                break;
            picture.sent = true;
        }
        if (!sent) {
            lose();
            continue;
        }
        Handed& first = handed.front();
        bool answered = false;
        PictureWorkerWatch::Seen seen = PictureWorkerWatch::Seen::working;
        {
            const Clock::time_point backstop = Clock::now() + bounds.backstop;
            PictureWorkerWatch watch(worker->pid, bounds.cpuTime, bounds.stall);
            for (;;) {
                const auto next =
                    nextPictureWorkerLook(lookEvery(bounds), QRandomGenerator::global()->generateDouble());
                const Waited waited = waitFor(worker->channel, std::min(backstop, Clock::now() + next));
                answered = waited == Waited::readable;
                if (waited != Waited::timedOut)
                    break;
                const Clock::time_point now = Clock::now();
                if (now >= backstop)
                    break;
                seen = watch.look(now);
                if (seen != PictureWorkerWatch::Seen::working)
                    break;
            }
        }
        if (!answered) {
            // Past the CPU time of its decode (its own timer did not end it): refused like one it ended. Past
            // the backstop or asleep: asked again the next time it is shown. What was handed ahead goes to a
            // fresh worker.
            lose();
            answerFirst(seen == PictureWorkerWatch::Seen::pastCpuTime ? DecodedImage{} : unansweredImage());
            continue;
        }
        PictureReply reply;
        switch (receiveMessage(worker->channel, &reply, sizeof reply)) {
        case Message::whole:
            if (reply.mark == kPictureFrameMark && reply.sequence != first.request.sequence) {
                // An answer to another request (an earlier one's, or none asked): the worker is not to be
                // trusted, but whatever took it over need not be this picture, which goes to a fresh one.
                lose();
                ++first.decoding;
                break;
            }
            if (std::optional<DecodedImage> decoded = taken(reply, first.request, *first.room)) {
                ++worker->pictures;
                answerFirst(std::move(*decoded));
                break;
            }
            [[fallthrough]];
        case Message::broken:
            lose();
            answerFirst({}); // not what a worker answers: refused
            break;
        case Message::closed: {
            // Nothing behind the first was begun: the worker decodes in order.
            const bool endedHere = endedByApp(*worker);
            const bool pastBounds = endedPastBounds(*worker);
            worker.reset();
            keepWarm();
            for (Handed& picture : handed)
                picture.sent = false;
            if (pastBounds)
                answerFirst({});
            else if (endedHere) // what it held was asked before that end
                answerAskedBefore(pictureWorkerGeneration());
            else
                ++first.decoding; // killed or crashed: asked again of a fresh worker
            break;
        }
        }
    }
}

DecodedImage decodeInWorker(const QByteArray& bytes, QSize box, Qt::AspectRatioMode mode) {
    DecodedImage answered = unansweredImage();
    bool given = false;
    runPictureLane([&](bool) -> std::optional<PictureJob> {
        if (given)
            return std::nullopt;
        given = true;
        return PictureJob{bytes, box, mode, [&answered](DecodedImage decoded) { answered = std::move(decoded); }};
    });
    return answered;
}

void warmPictureWorkers() { keepWarm(); }

quint64 pictureWorkerGeneration() {
    Workers& all = workers();
    const std::lock_guard<std::mutex> locked(all.lock);
    return all.generation;
}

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

void setPictureWorkerProgramForTests(const QString& program) {
    Workers& all = workers();
    const std::lock_guard<std::mutex> locked(all.lock);
    all.program = QFile::encodeName(program);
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
        ++all.generation;
        for (const pid_t pid : all.running)
            ::kill(pid, SIGKILL); // a busy one is reaped by its lane, which ends it rather than keep it
    }
    for (Worker& worker : idle)
        end(worker);
}

} // namespace vl
