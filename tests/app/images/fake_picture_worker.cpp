// A worker that answers as the real one never does, to see the app refuse it. What it does wrong is the part
// of its name after the last '-' (the tests start it through links of those names); "good" answers as the real
// worker would, a green picture of the box's size; "fed" too, but a picture 11 px wide, which says that another
// follows, is answered only once the next request has come (however long that takes: a lane that does not hand
// it ahead finds its worker asleep), in green.
// "silent" sleeps for ever on every picture it is handed, "asleep" only on a picture 13 px wide, "waking" sleeps
// on such a picture a few milliseconds at a time for ever, and "spinning" computes for ever on every picture,
// with the signal of its CPU limit blocked, as a worker that disarmed its own timer would; "stale" answers
// its second request and every later one with the sequence of its first, as if answering that again. Each says it
// is shut in as the real worker is on any kernel, except "nonewprivileges", "nofilter", "onethread" and
// "nolandlock", which say they lack that part. "idlespinning" answers its first picture, then computes for ever
// as a worker taken over would while idle, its CPU limit's signal blocked. Each adds a line with its process id
// to the file "<link>.served" beside the link for every picture it answers. "starved" says its process id in
// "<link>.computing", computes until it is held to one core, then computes 200 ms of CPU time more and answers:
// starved by the test, it waits for that core most of the time; "starvedbrief" likewise, but 40 ms of CPU time.
#include "app/images/picture_frames.h"

#include <QColorSpace>
#include <QImage>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstring>
#include <ctime>
#include <time.h>
#include <string>

namespace {

bool receive(int channel, vl::PictureRequest& request, std::array<int, vl::kPictureRequestFiles>& files) {
    iovec part{&request, sizeof request};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * vl::kPictureRequestFiles)];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    if (::recvmsg(channel, &message, 0) != ssize_t(sizeof request))
        return false;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (header == nullptr)
        return false;
    std::memcpy(files.data(), CMSG_DATA(header), sizeof(int) * files.size());
    return true;
}

void send(int channel, const vl::PictureReply& reply, int file = -1) {
    iovec part{const_cast<vl::PictureReply*>(&reply), sizeof reply};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (file >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &file, sizeof file);
    }
    ::sendmsg(channel, &message, MSG_NOSIGNAL);
}

// A picture of `size` in `colour` written into the room, and its reply.
vl::PictureReply painted(QSize size, QColor colour, const vl::PictureRequest& request, int room) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    vl::PictureReply reply;
    reply.sequence = request.sequence;
    reply.ownWidth = size.width();
    reply.ownHeight = size.height();
    reply.format = image.format();
    reply.width = size.width();
    reply.height = size.height();
    reply.stride = image.bytesPerLine();
    reply.length = image.sizeInBytes();
    if (reply.length <= request.room) {
        void* rows = ::mmap(nullptr, size_t(reply.length), PROT_WRITE, MAP_SHARED, room, 0);
        if (rows != MAP_FAILED) {
            std::memcpy(rows, image.constBits(), size_t(reply.length));
            ::munmap(rows, size_t(reply.length));
        }
    }
    return reply;
}

// Computes for ever, with the signal of its CPU limit blocked, as a worker that disarmed its own timer would.
[[noreturn]] void spin() {
    sigset_t limit;
    sigemptyset(&limit);
    sigaddset(&limit, SIGXCPU);
    ::sigprocmask(SIG_BLOCK, &limit, nullptr);
    volatile quint64 spun = 0;
    for (;;)
        spun = spun + 1;
}

} // namespace

int main(int, char** argv) {
    const std::string name(argv[0]);
    const std::string how = name.substr(name.rfind('-') + 1);
    const int channel = 0;
    vl::PictureReady ready;
    ready.shutIn = vl::kShutInNoNewPrivileges | vl::kShutInSystemCalls | vl::kShutInEveryThread;
    ready.landlock = 1 << 20; // past any ABI a kernel offers
    if (how == "nonewprivileges")
        ready.shutIn &= ~vl::kShutInNoNewPrivileges;
    else if (how == "nofilter")
        ready.shutIn &= ~vl::kShutInSystemCalls;
    else if (how == "onethread")
        ready.shutIn &= ~vl::kShutInEveryThread;
    else if (how == "nolandlock")
        ready.landlock = 0;
    if (::send(channel, &ready, sizeof ready, MSG_NOSIGNAL) != ssize_t(sizeof ready))
        return 0;
    quint64 firstSequence = 0;
    for (bool first = true;; first = false) {
        vl::PictureRequest request;
        std::array<int, vl::kPictureRequestFiles> files{-1, -1};
        if (!receive(channel, request, files))
            return 0;
        if (how == "silent" || (how == "asleep" && request.boxWidth == 13)) {
            // Says who sleeps, beside the link it was started through.
            const std::string pid = std::to_string(::getpid());
            const int said = ::open((name + ".asleep").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (said >= 0) {
                [[maybe_unused]] const ssize_t put = ::write(said, pid.data(), pid.size());
                ::close(said);
            }
            for (;;)
                ::pause();
        }
        if (how == "waking" && request.boxWidth == 13) {
            for (;;) {
                const timespec step{0, 5000000};
                ::nanosleep(&step, nullptr);
            }
        }
        if (how == "spinning")
            spin();
        if (how == "starved" || how == "starvedbrief") {
            // Computes until it is held to one core, then 200 ms (or 40 ms) of CPU time more, and answers.
            const long more = how == "starved" ? 200000000L : 40000000L;
            const std::string pid = std::to_string(::getpid());
            const int said = ::open((name + ".computing").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (said >= 0) {
                [[maybe_unused]] const ssize_t put = ::write(said, pid.data(), pid.size());
                ::close(said);
            }
            volatile quint64 spun = 0;
            for (cpu_set_t cores; ::sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 1;)
                spun = spun + 1;
            timespec from{};
            ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &from);
            for (timespec now = from; (now.tv_sec - from.tv_sec) * 1000000000L + (now.tv_nsec - from.tv_nsec) < more;
                 ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now))
                spun = spun + 1;
        }
        if (first)
            firstSequence = request.sequence;
        const QSize box(request.boxWidth > 0 ? request.boxWidth : 10, request.boxHeight > 0 ? request.boxHeight : 10);
        QColor colour = Qt::green;
        if (how == "fed" && request.boxWidth == 11) {
            pollfd next{channel, POLLIN, 0};
            if (::poll(&next, 1, -1) <= 0)
                colour = Qt::red;
        }
        vl::PictureReply reply = painted(box, colour, request, files[1]);
        if (how == "huge") { // the most the pixel bound allows, whatever the box
            reply.ownWidth = reply.ownHeight = reply.width = reply.height = 5792;
            reply.stride = 5792 * 4;
            reply.length = reply.stride * reply.height;
        } else if (how == "widecolour") {
            reply.colourSpace = QColorSpace::DisplayP3;
        } else if (how == "format") {
            reply.format = QImage::Format_RGBA64;
            reply.stride *= 2;
            reply.length *= 2;
        } else if (how == "sequence") {
            reply.sequence += 1;
        } else if (how == "stale" && !first) {
            reply.sequence = firstSequence;
        } else if (how == "table") {
            reply.colours = 16;
        }
        // Said before it answers, so that it is there once the answer is.
        const std::string served = std::to_string(::getpid()) + "\n";
        const int said = ::open((name + ".served").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (said >= 0) {
            [[maybe_unused]] const ssize_t put = ::write(said, served.data(), served.size());
            ::close(said);
        }
        send(channel, reply, how == "file" ? files[0] : -1);
        if (how == "idlespinning")
            spin();
        if (how == "unasked") // a red dot for the next picture, before it is asked
            send(channel, painted({1, 1}, Qt::red, vl::PictureRequest{.sequence = request.sequence + 1}, files[1]));
        for (const int file : files)
            ::close(file);
    }
}
