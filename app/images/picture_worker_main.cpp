// The picture worker: decodes the picture bytes the app hands it, one at a time, and answers the picture scaled
// to the box asked for. It holds nothing of the member's; past the CPU time a decode may take, or its memory
// bound, it ends itself (the app ends it only at a generous wall-clock backstop; the kernel past the CPU time of
// its whole life, which the app sets), and once loaded it shuts itself in and says how (picture_sandbox.h).
// Built into a program of its own (app/images/sources.cmake).
#include "app/images/picture_decode.h"
#include "app/images/picture_frames.h"
#include "app/images/picture_sandbox.h"

#include <QColorSpace>
#include <QGuiApplication>

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#if defined(VL_ADDRESS_SANITIZER)
// The sanitizer's shadow memory counts against any limit of the address space or data, so under it the bound is
// the sanitizer's own: an allocation past it fails. Not its bound of the resident memory, which it watches from
// a thread of its own started before the worker could shut it in. The app sets it from its bound
// (ASAN_OPTIONS); these are for a worker started by hand.
extern "C" const char* __asan_default_options() {
    return "malloc_limit_mb=768:allocator_may_return_null=1:detect_leaks=0";
}
#endif

namespace {

bool writeAll(int fd, const void* from, qint64 length) {
    const auto* at = static_cast<const char*>(from);
    while (length > 0) {
        const ssize_t put = ::write(fd, at, size_t(std::min<qint64>(length, 1 << 20)));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        at += put;
        length -= put;
    }
    return true;
}

// At the start of a file whatever its offset, which the app's end of a memory file shares.
bool writeAtStart(int fd, const void* from, qint64 length) {
    const auto* bytes = static_cast<const char*>(from);
    for (qint64 at = 0; at < length;) {
        const ssize_t put = ::pwrite(fd, bytes + at, size_t(length - at), off_t(at));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        at += put;
    }
    return true;
}

// A request and its two memory files; the files are closed with it.
struct Request {
    vl::PictureRequest frame;
    std::array<int, vl::kPictureRequestFiles> files{-1, -1};
    Request() = default;
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;
    ~Request() {
        for (const int file : files) {
            if (file >= 0)
                ::close(file);
        }
    }
};

enum class Received { request, closed, broken };

Received receive(int channel, Request& into) {
    const vl::ReceivedFrame received = vl::receiveFrame(channel, &into.frame, sizeof into.frame, into.files, 0);
    if (received.got <= 0)
        return Received::closed; // the app closed its end: it is gone or done with this worker
    const vl::PictureRequest& frame = into.frame;
    if (received.got != ssize_t(sizeof frame) || (received.flags & (MSG_TRUNC | MSG_CTRUNC)) != 0 || received.extra ||
        received.kept != into.files.size() || frame.mark != vl::kPictureFrameMark || frame.length < 0 ||
        frame.length > INT_MAX || frame.room < 0)
        return Received::broken;
    return Received::request;
}

// The CPU time a decode may take, of all the worker's threads: past it the worker ends itself, whatever the
// load of the machine made of its wall-clock time. The app also bounds the CPU time of the worker's whole life
// (RLIMIT_CPU, which the worker can no longer change once shut in): a worker nearly through it retires between
// two pictures, so that the kernel ends only one whose decode went on past its own bound.
class CpuBound {
public:
    // Before the shut-in, which refuses making a timer or a handler.
    bool make() {
        struct sigaction past {};
        past.sa_sigaction = [](int, siginfo_t* info, void*) {
            // The decode's own bound, or the worker's life spent: the picture is not to blame for that.
            ::_exit(info->si_code == SI_TIMER ? vl::kPictureWorkerPastBounds : 0);
        };
        past.sa_flags = SA_SIGINFO;
        sigemptyset(&past.sa_mask);
        if (::sigaction(SIGXCPU, &past, nullptr) != 0)
            return false;
        sigevent event{};
        event.sigev_notify = SIGEV_SIGNAL;
        event.sigev_signo = SIGXCPU;
        return ::timer_create(CLOCK_PROCESS_CPUTIME_ID, &event, &timer_) == 0;
    }
    bool arm(qint64 ms) {
        if (lifeMs_ < 0) { // once: the app set the bound of its life after starting it
            rlimit life{};
            timespec used{};
            if (::getrlimit(RLIMIT_CPU, &life) != 0 || ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used) != 0)
                return false;
            lifeMs_ = life.rlim_cur == RLIM_INFINITY ? LLONG_MAX : qint64(life.rlim_cur) * 1000;
            spentMs_ = qint64(used.tv_sec) * 1000 + used.tv_nsec / 1000000 + 1;
        }
        armedMs_ = std::max<qint64>(ms, 1);
        itimerspec at{};
        at.it_value.tv_sec = time_t(armedMs_ / 1000);
        at.it_value.tv_nsec = long(armedMs_ % 1000) * 1000000L;
        return ::timer_settime(timer_, 0, &at, nullptr) == 0; // from the CPU time used so far
    }
    // Whether the worker's life has room for another decode as long as this one could have been. What it
    // spent is counted from the timer, with no call of its own; what the worker does between decodes is
    // counted once it is idle (refresh).
    bool disarm() {
        const itimerspec off{};
        itimerspec left{};
        ::timer_settime(timer_, 0, &off, &left);
        const qint64 leftMs = qint64(left.it_value.tv_sec) * 1000 + left.it_value.tv_nsec / 1000000;
        spentMs_ += armedMs_ - std::clamp<qint64>(leftMs, 0, armedMs_) + 1;
        return roomLeft();
    }
    bool refresh() {
        timespec used{};
        if (::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used) == 0)
            spentMs_ = qint64(used.tv_sec) * 1000 + used.tv_nsec / 1000000 + 1;
        return roomLeft();
    }

private:
    bool roomLeft() const { return lifeMs_ - spentMs_ > 2 * armedMs_ + 1000; }

    timer_t timer_{};
    qint64 lifeMs_ = -1;
    qint64 spentMs_ = 0;
    qint64 armedMs_ = 0;
};

bool plainFormat(QImage::Format format) {
    switch (format) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return true;
    default:
        return false;
    }
}

// The image in one of the few formats the app takes, in sRGB or no colour space: whatever the reader made of a
// profile is applied here, so that the app never converts a picture on its window's thread.
QImage asAnswered(QImage image) {
    const auto wide = [](const QImage& from) {
        return from.convertToFormat(from.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                           : QImage::Format_RGB32);
    };
    if (!plainFormat(image.format()))
        image = image.format() == QImage::Format_Grayscale16 ? image.convertToFormat(QImage::Format_Grayscale8)
                                                             : wide(image);
    const QColorSpace srgb(QColorSpace::SRgb);
    if (image.colorSpace().isValid() && image.colorSpace() != srgb) {
        image.convertToColorSpace(srgb);
        if (image.colorSpace() != srgb) { // a format the conversion does not take
            image = wide(image);
            image.convertToColorSpace(srgb);
        }
    }
    if (image.colorSpace().isValid() && image.colorSpace() != srgb)
        image.setColorSpace(QColorSpace());
    else if (image.colorSpace().isValid())
        image.setColorSpace(srgb); // by name: the profile it was read with stays here
    return image;
}

// The most descriptors closed one by one where the kernel lists none: the kernel's usual bound of open files.
constexpr rlim_t kMostDescriptors = rlim_t(1) << 20;

// Closes every descriptor from 3 up: with close_range, or where the kernel has none (before 5.9) each that
// /proc/self/fd lists, or where that cannot be read each under the hard bound of open files. False when none of
// these could be done: the worker then ends, holding what the app left open.
bool closeFromThree(bool withCloseRange) {
    if (withCloseRange && ::close_range(3, ~0U, 0) == 0)
        return true;
    if (DIR* const listed = ::opendir("/proc/self/fd")) {
        std::vector<int> open;
        errno = 0;
        while (const dirent* entry = ::readdir(listed)) {
            long fd = 0;
            const char* at = entry->d_name;
            for (; *at >= '0' && *at <= '9' && fd <= INT_MAX / 10; ++at)
                fd = fd * 10 + (*at - '0');
            if (at != entry->d_name && *at == '\0' && fd >= 3 && fd <= INT_MAX && fd != ::dirfd(listed))
                open.push_back(int(fd));
        }
        const bool whole = errno == 0;
        ::closedir(listed);
        if (whole) {
            for (const int fd : open)
                ::close(fd);
            return true;
        }
    }
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_max == RLIM_INFINITY || files.rlim_max > kMostDescriptors)
        return false;
    for (rlim_t fd = 3; fd < files.rlim_max; ++fd)
        ::close(int(fd));
    return true;
}

bool answer(int channel, const Request& request, const vl::DecodedImage& decoded) {
    vl::PictureReply reply;
    reply.sequence = request.frame.sequence;
    if (decoded.size.isValid()) {
        reply.ownWidth = decoded.size.width();
        reply.ownHeight = decoded.size.height();
    }
    QImage image = decoded.image.isNull() ? QImage() : asAnswered(decoded.image);
    const qint64 length = image.isNull() ? 0 : qint64(image.bytesPerLine()) * image.height();
    if (length > 0 && length <= request.frame.room && image.colorCount() <= 256 &&
        writeAtStart(request.files[1], image.constBits(), length)) {
        reply.format = qint32(image.format());
        reply.width = image.width();
        reply.height = image.height();
        reply.stride = image.bytesPerLine();
        reply.length = length;
        reply.colourSpace = image.colorSpace().isValid() ? qint32(QColorSpace::SRgb) : 0;
        const QList<QRgb> table = image.colorTable();
        reply.colours = qint32(table.size());
        std::copy(table.begin(), table.end(), reply.colourTable);
    } // else refused: no room for it (never so for what the box asked)
    return ::send(channel, &reply, sizeof reply, MSG_NOSIGNAL) == ssize_t(sizeof reply);
}

} // namespace

int main(int argc, char** argv) {
    // argv: --parent <pid> --memory-mib <n> [--without-landlock] [--without-close-range]
    pid_t parent = 0;
    long memoryMiB = 0;
    bool withLandlock = true;
    bool withCloseRange = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--without-landlock") == 0) // only as tests ask the app (picture_worker_launch.h)
            withLandlock = false;
        else if (std::strcmp(argv[i], "--without-close-range") == 0) // likewise
            withCloseRange = false;
        else if (i + 1 >= argc)
            break;
        else if (std::strcmp(argv[i], "--parent") == 0)
            parent = pid_t(std::atol(argv[i + 1]));
        else if (std::strcmp(argv[i], "--memory-mib") == 0)
            memoryMiB = std::atol(argv[i + 1]);
    }
#if defined(__linux__)
    // Never outlives the app, not even one killed at once.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    if (parent != 0 && getppid() != parent)
        return 0; // the app went before the line above
    // The data of the process (its heap and every private mapping it writes), not its address space: the
    // libraries it maps and the arenas malloc reserves cost address space but no memory.
    vl::boundPictureWorkerMemory(memoryMiB);
    // What a picture took stays in the heap for the next one until the worker is idle (malloc_trim below), rather
    // than going back to the system at each free and coming back as fresh pages, faulted and zeroed, to the next.
    // Pictures past 32 MiB are mapped and given back at once as before.
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    // Nothing the app had open but the socket: no file of the member's is within a decoder's reach.
    if (!closeFromThree(withCloseRange))
        return 1;
    // The socket to the app came as standard input and output; those are nothing else from here on, so that no
    // message of a library lands in the frames.
    const int channel = fcntl(0, F_DUPFD_CLOEXEC, 3);
    if (channel < 0)
        return 1;
    const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nothing >= 0) {
        dup2(nothing, 0);
        dup2(nothing, 1);
    }
    // A display is not needed, but an SVG's text needs the fonts a gui application sets up.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    CpuBound cpu;
    if (!cpu.make())
        return 1;
    // From here on it reads only pictures, fonts and its own /proc entries. What took is said: the app uses
    // no worker less shut in than this kernel allows.
    const vl::PictureSandbox sandbox = vl::enterPictureSandbox(withLandlock);
    const vl::PictureReady ready = vl::pictureReadyOf(sandbox);
    if (!writeAll(channel, &ready, sizeof ready))
        return 0;
    for (;;) {
        Request request;
        const Received received = receive(channel, request);
        if (received != Received::request)
            return received == Received::closed ? 0 : 1;
        const vl::PictureRequest& frame = request.frame;
        void* mapped = nullptr;
        // The app empties a memory file once its picture is answered; one shorter than said is not read.
        struct stat held {};
        if (frame.length > 0 && (::fstat(request.files[0], &held) != 0 || held.st_size < frame.length))
            return 1;
        if (frame.length > 0) {
            mapped = ::mmap(nullptr, size_t(frame.length), PROT_READ, MAP_PRIVATE, request.files[0], 0);
            if (mapped == MAP_FAILED)
                return 1;
        }
        const auto mode = Qt::AspectRatioMode(std::clamp(frame.mode, 0, int(Qt::KeepAspectRatioByExpanding)));
        if (!cpu.arm(frame.cpuMs))
            return 1;
        try {
            vl::DecodedImage decoded;
            {
                const QByteArray bytes =
                    QByteArray::fromRawData(static_cast<const char*>(mapped), qsizetype(frame.length));
                decoded = vl::decodeImageNow(bytes, QSize(frame.boxWidth, frame.boxHeight), mode);
            }
            if (mapped != nullptr)
                ::munmap(mapped, size_t(frame.length));
            if (!answer(channel, request, decoded))
                return 0;
        } catch (const std::bad_alloc&) {
            ::_exit(vl::kPictureWorkerPastBounds); // past the memory bound
        }
        if (!cpu.disarm())
            return 0; // retired: the next picture goes to a fresh worker
        // What a large picture took goes back once the worker is idle, not between the pictures of a burst.
        pollfd next{channel, POLLIN, 0};
        if (::poll(&next, 1, 1000) == 0) {
            malloc_trim(0);
            if (!cpu.refresh())
                return 0;
        }
    }
}
