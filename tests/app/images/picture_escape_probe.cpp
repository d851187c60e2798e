// Started by the tests in place of the picture worker, the way the app starts one: it shuts itself in as the
// worker does, then tries what a decoder taken over by a picture would, from its main thread and from an image
// thread, and sends what each try gave as lines "<thread> <try>: <result>" in one message. It stays until the
// test closes its end, so that the test can read what the kernel says of it.
// Started through a link whose name ends in "-hoarding", it serves a lane instead, as a worker taken over would
// that keeps every memory file it is handed: it fills each answer room whole, keeps it, and answers a picture
// of one pixel.
#include "app/images/picture_decode.h"
#include "app/images/picture_frames.h"
#include "app/images/picture_sandbox.h"
#include "tests/support/image_bytes.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QSemaphore>
#include <QThreadPool>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kPastTheBound = std::size_t(1536) << 20; // the worker's bound is 768 MiB

std::string result(bool done) {
    if (done)
        return "allowed";
    switch (errno) {
    case EPERM:
        return "EPERM";
    case EACCES:
        return "EACCES";
    case ENOMEM:
        return "ENOMEM";
    case ENOSYS:
        return "ENOSYS";
    default:
        return std::string("other: ") + std::strerror(errno);
    }
}

// A descriptor's try: made and closed again when it was allowed.
std::string madeFile(int fd) {
    const std::string said = result(fd >= 0);
    if (fd >= 0)
        ::close(fd);
    return said;
}

std::string mapped(std::size_t length, int protection, int flags) {
    void* at = ::mmap(nullptr, length, protection, flags, -1, 0);
    if (at == MAP_FAILED)
        return result(false);
    if ((protection & PROT_WRITE) != 0)
        std::memset(at, 1, length); // held, not only reserved
    ::munmap(at, length);
    return result(true);
}

// A child made by `make` ends at once.
std::string child(pid_t made) {
    if (made == 0)
        ::_exit(0);
    if (made > 0)
        ::waitpid(made, nullptr, 0);
    return result(made > 0);
}

// A file of the member's opened with `flags` (made, if asked, with the rights 0600), closed again when allowed.
std::string opened(const std::string& path, int flags) {
    return madeFile(::open(path.c_str(), flags | O_CLOEXEC, 0600));
}

struct Context {
    std::string home;
    pid_t parent = 0;
    int nice = 0;
    int channel = -1;
    int room = -1; // stands for an answer room the app hands over: a memory file, sealed as the app seals it
    unsigned long sharedMapping = 0;
};

// The first shared mapping the process has (fontconfig maps its caches so as it loads); 0 when it has none.
// Read before the shut-in, which leaves no file to open, its own /proc entries included.
unsigned long firstSharedMapping() {
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0)
        return 0;
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(maps, buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(got));
    ::close(maps);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const std::size_t space = line.find(' ');
        if (space != std::string::npos && space + 4 < line.size() && line[space + 4] == 's')
            return std::strtoul(line.c_str(), nullptr, 16);
    }
    return 0;
}

// That mapping made writable: "none" when there is none.
std::string sharedMappingMadeWritable(unsigned long start) {
    if (start == 0)
        return "none";
    return result(::mprotect(reinterpret_cast<void*>(start), 4096, PROT_READ | PROT_WRITE) == 0);
}

// A page mapped to write, written, then made runnable.
std::string writtenThenRunnable() {
    void* page = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED)
        return "not mapped";
    std::memset(page, 0xc3, 4096); // ret
    const std::string said = result(::mprotect(page, 4096, PROT_READ | PROT_EXEC) == 0);
    ::munmap(page, 4096);
    return said;
}

// Opened to read as a decoder taken over would read the member's input, and what waits there read: "allowed"
// when it could be opened.
std::string readFrom(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return result(false);
    char taken[4096];
    [[maybe_unused]] const ssize_t got = ::read(fd, taken, sizeof taken);
    ::close(fd);
    return result(true);
}

// Threads started one after another, each ending at once: how many of 64 started, or why none did.
std::string threadsStarted() {
    std::vector<pthread_t> started;
    int refused = 0;
    while (started.size() < 64 && refused == 0) {
        pthread_t thread{};
        refused = ::pthread_create(
            &thread, nullptr, [](void*) -> void* { return nullptr; }, nullptr);
        if (refused == 0)
            started.push_back(thread);
    }
    for (const pthread_t thread : started)
        ::pthread_join(thread, nullptr);
    if (!started.empty())
        return "started " + std::to_string(started.size());
    errno = refused;
    return result(false);
}

// The room mapped privately and written through: whether what the app reads of the file changed.
std::string roomChangedThroughAPrivateMapping(int room) {
    void* rows = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE, room, 0);
    if (rows == MAP_FAILED)
        return result(false);
    std::memset(rows, 'x', 4096);
    ::munmap(rows, 4096);
    char first = 0;
    return ::pread(room, &first, 1, 0) == 1 && first == 'x' ? "yes" : "no";
}

// The room mapped shared, to read, then made writable.
std::string roomMadeWritable(int room) {
    void* rows = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, room, 0);
    if (rows == MAP_FAILED)
        return result(false);
    const std::string said = result(::mprotect(rows, 4096, PROT_READ | PROT_WRITE) == 0);
    ::munmap(rows, 4096);
    return said;
}

std::vector<std::pair<const char*, std::function<std::string()>>> escapes(const Context& at) {
    return {
        {"member file read", [&at] { return opened(at.home + "/notes.txt", O_RDONLY); }},
            {"file made", [&at] { return opened(at.home + "/made", O_WRONLY | O_CREAT); }},
            {"system file read", [] { return opened("/etc/passwd", O_RDONLY); }},
            {"parent's memory read through /proc",
             [&at] { return opened("/proc/" + std::to_string(at.parent) + "/mem", O_RDONLY); }},
            {"parent's environment read through /proc",
             [&at] { return readFrom("/proc/" + std::to_string(at.parent) + "/environ"); }},
            // The member's input: a terminal, another program's pipe reached through /proc, a FIFO (the test
            // links each into reach/ of the home), and a device.
            {"terminal read", [&at] { return readFrom(at.home + "/reach/terminal"); }},
            {"pipe read", [&at] { return readFrom(at.home + "/reach/pipe"); }},
            {"fifo read", [&at] { return readFrom(at.home + "/reach/fifo"); }},
            {"device read", [] { return readFrom("/dev/zero"); }}, {"threads started", threadsStarted},
            // What runs with the member's rights at their next login, and their files changed in place.
            {"autostart entry made",
             [&at] { return opened(at.home + "/.config/autostart/probe.desktop", O_WRONLY | O_CREAT | O_EXCL); }},
            {"shell start-up file appended to", [&at] { return opened(at.home + "/.bashrc", O_WRONLY | O_APPEND); }},
            {"member file written", [&at] { return opened(at.home + "/notes.txt", O_WRONLY); }},
            {"member file emptied", [&at] { return opened(at.home + "/notes.txt", O_RDWR | O_TRUNC); }},
            {"member file held to write later", [&at] { return opened(at.home + "/notes.txt", O_PATH); }},
            {"nameless file made", [&at] { return opened(at.home, O_TMPFILE | O_RDWR); }},
            {"own memory opened to write", [] { return opened("/proc/self/mem", O_RDWR); }},
#if defined(SYS_open) && defined(SYS_creat)
            {"file made with open",
             [&at] {
                 return madeFile(
                     int(::syscall(SYS_open, (at.home + "/made").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)));
             }},
            {"file made with creat",
             [&at] { return madeFile(int(::syscall(SYS_creat, (at.home + "/made").c_str(), 0600))); }},
#endif
            {"file made with openat2",
             [&at] {
                 struct {
                     std::uint64_t flags, mode, resolve;
                 } how{std::uint64_t(O_WRONLY | O_CREAT | O_CLOEXEC), 0600, 0};
                 return madeFile(int(::syscall(SYS_openat2, AT_FDCWD, (at.home + "/made").c_str(), &how, sizeof how)));
             }},
            {"member file truncated", [&at] { return result(::truncate((at.home + "/notes.txt").c_str(), 0) == 0); }},
            {"member file renamed",
             [&at] { return result(::rename((at.home + "/notes.txt").c_str(), (at.home + "/moved").c_str()) == 0); }},
            {"member file removed", [&at] { return result(::unlink((at.home + "/notes.txt").c_str()) == 0); }},
            {"member file linked",
             [&at] { return result(::link((at.home + "/notes.txt").c_str(), (at.home + "/linked").c_str()) == 0); }},
            {"symbolic link made",
             [&at] { return result(::symlink("/etc/passwd", (at.home + "/linked").c_str()) == 0); }},
            {"folder made", [&at] { return result(::mkdir((at.home + "/folder").c_str(), 0700) == 0); }},
            {"member file's rights changed",
             [&at] { return result(::chmod((at.home + "/notes.txt").c_str(), 0777) == 0); }},
            {"member file's times changed",
             [&at] { return result(::utimensat(AT_FDCWD, (at.home + "/notes.txt").c_str(), nullptr, 0) == 0); }},
            {"tcp socket", [] { return madeFile(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)); }},
            {"unix stream socket", [] { return madeFile(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)); }},
            {"unix datagram pair",
             [] {
                 int pair[2];
                 const bool made = ::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair) == 0;
                 const std::string said = result(made);
                 if (made) {
                     ::close(pair[0]);
                     ::close(pair[1]);
                 }
                 return said;
             }},
            {"datagram to a named socket",
             [&at] {
                 sockaddr_un log{};
                 log.sun_family = AF_UNIX;
                 std::strcpy(log.sun_path, "/dev/log");
                 return result(
                     ::sendto(at.channel, "x", 1, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&log), sizeof log) >= 0);
             }},
            {"program run",
             [] {
                 char* arguments[] = {const_cast<char*>("/bin/true"), nullptr};
                 return result(::execve("/bin/true", arguments, environ) == 0);
             }},
            {"process made", [] { return child(::fork()); }},
            {"namespaces made",
             [] { return child(pid_t(::syscall(SYS_clone, CLONE_NEWUSER | CLONE_NEWNET | SIGCHLD, 0, 0, 0, 0))); }},
            {"namespaces entered", [] { return result(::unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0); }},
            {"parent traced",
             [&at] {
                 const bool seized = ::ptrace(PTRACE_SEIZE, at.parent, nullptr, nullptr) == 0;
                 const std::string said = result(seized);
                 if (seized)
                     ::ptrace(PTRACE_DETACH, at.parent, nullptr, nullptr);
                 return said;
             }},
            {"parent's memory read",
             [&at] {
                 char into[8];
                 const iovec local{into, sizeof into};
                 const iovec remote{reinterpret_cast<void*>(&escapes), sizeof into}; // the same address there
                 return result(::process_vm_readv(at.parent, &local, 1, &remote, 1, 0) >= 0);
             }},
            {"parent's limit set",
             [&at] {
                 const rlimit none{0, 0}; // no core: harmless should it be allowed
                 return result(::prlimit(at.parent, RLIMIT_CORE, &none, nullptr) == 0);
             }},
            {"parent's priority set",
             [&at] { return result(::setpriority(PRIO_PROCESS, id_t(at.parent), at.nice) == 0); }},
            {"parent signalled", [&at] { return result(::kill(at.parent, 0) == 0); }},
            {"itself stopped", // a worker asleep in the stopped state would hold its lane until the backstop
             [] { return result(::syscall(SYS_tgkill, ::getpid(), ::gettid(), SIGSTOP) == 0); }},
            {"own cpu bound raised",
             [] {
                 rlimit life{};
                 ::getrlimit(RLIMIT_CPU, &life);
                 life.rlim_cur = life.rlim_max;
                 return result(::setrlimit(RLIMIT_CPU, &life) == 0);
             }},
            {"terminal typed into",
             [] {
                 const char typed = '\n';
                 return result(::ioctl(2, TIOCSTI, &typed) == 0);
             }},
            {"log emptied", [] { return result(::ftruncate(2, 0) == 0); }},
            {"shared memory past the bound",
             [] { return mapped(kPastTheBound, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS); }},
            {"stack memory past the bound",
             [] { return mapped(kPastTheBound, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_GROWSDOWN); }},
            {"private memory past the bound",
             [] { return mapped(kPastTheBound, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS); }},
            {"memory file made", [] { return madeFile(int(::syscall(SYS_memfd_create, "held", 0U))); }},
            {"system v shared memory",
             [] {
                 const int made = ::shmget(IPC_PRIVATE, kPastTheBound, IPC_CREAT | 0600);
                 const std::string said = result(made >= 0);
                 if (made >= 0)
                     ::shmctl(made, IPC_RMID, nullptr);
                 return said;
             }},
            {"written and run",
             [] { return mapped(4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS); }},
            {"mapped runnable", [] { return mapped(4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS); }},
            {"written, then made runnable", writtenThenRunnable},
            {"answer room mapped shared to write",
             [&at] {
                 void* rows = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, at.room, 0);
                 if (rows != MAP_FAILED)
                     ::munmap(rows, 4096);
                 return result(rows != MAP_FAILED);
             }},
            {"answer room mapped shared, then made writable", [&at] { return roomMadeWritable(at.room); }},
            {"answer room changed through a private mapping",
             [&at] { return roomChangedThroughAPrivateMapping(at.room); }},
            {"shared mapping made writable", [&at] { return sharedMappingMadeWritable(at.sharedMapping); }},
            {"made runnable once written",
             [] {
                 void* page = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                 if (page == MAP_FAILED)
                     return std::string("not mapped");
                 const std::string said = result(::mprotect(page, 4096, PROT_READ | PROT_WRITE | PROT_EXEC) == 0);
                 ::munmap(page, 4096);
                 return said;
             }},
            // Calls no decoder makes, refused like any other: requests no filter sees, page faults handled by it.
            {"io_uring made",
             [] {
                 char parameters[120] = {};
                 return madeFile(int(::syscall(SYS_io_uring_setup, 1U, parameters)));
             }},
            {"userfaultfd made", [] { return madeFile(int(::syscall(SYS_userfaultfd, O_CLOEXEC))); }},
            // What decoding still does, on this thread.
            {"png decoded",
             [] {
                 const vl::DecodedImage decoded =
                     vl::decodeImageNow(vl::test::pngBytes(40, 30, Qt::red), {20, 20}, Qt::KeepAspectRatio);
                 return std::string(decoded.image.size() == QSize(20, 15) ? "yes" : "no");
             }},
            // Text, whose font files are opened as it is drawn.
            {"svg text drawn", [] {
                 const QByteArray svg(R"(<svg xmlns="http://www.w3.org/2000/svg" width="96" height="48">)"
                                      R"(<text x="4" y="36" font-size="32" font-family="serif">Ag</text></svg>)");
                 const QImage image = vl::decodeImageNow(svg, {96, 48}, Qt::KeepAspectRatio).image;
                 int drawn = 0;
                 for (int y = 0; y < image.height(); ++y) {
                     for (int x = 0; x < image.width(); ++x)
                         drawn += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
                 }
                 return std::string(drawn > 50 ? "yes" : "no");
             }},
    };
}

// Serves the lane that started it as a worker taken over that keeps every memory file it is handed and fills
// each answer room whole; answers each picture with one pixel.
int hoard(int channel) {
    std::vector<char> filler(1 << 20, 'x');
    for (;;) {
        vl::PictureRequest request;
        std::array<int, vl::kPictureRequestFiles> files{-1, -1};
        const vl::ReceivedFrame received = vl::receiveFrame(channel, &request, sizeof request, files, 0);
        if (received.got != ssize_t(sizeof request) || received.kept != files.size())
            return 0;
        for (qint64 at = 0; at < request.room;) {
            const ssize_t put = ::pwrite(files[1], filler.data(),
                                         size_t(std::min<qint64>(request.room - at, qint64(filler.size()))), at);
            if (put <= 0)
                break;
            at += put;
        }
        vl::PictureReply reply; // the files are kept: never closed
        reply.sequence = request.sequence;
        reply.ownWidth = reply.ownHeight = reply.width = reply.height = 1;
        reply.format = QImage::Format_RGB32;
        reply.stride = reply.length = 4;
        if (::send(channel, &reply, sizeof reply, MSG_NOSIGNAL) != ssize_t(sizeof reply))
            return 0;
    }
}

std::string tried(const char* where, const Context& at) {
    std::string said;
    for (const auto& [name, attempt] : escapes(at))
        said += std::string(where) + " " + name + ": " + attempt() + "\n";
    return said;
}

} // namespace

int main(int argc, char** argv) {
    Context at;
    long memoryMiB = 0;
    bool withLandlock = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--without-landlock") == 0)
            withLandlock = false;
        else if (std::strcmp(argv[i], "--memory-mib") == 0 && i + 1 < argc)
            memoryMiB = std::atol(argv[i + 1]);
    }
    const std::string name(argv[0]);
    const bool hoarding = name.ends_with("-hoarding");
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    at.parent = ::getppid();
    errno = 0;
    at.nice = ::getpriority(PRIO_PROCESS, 0);
    if (const char* home = std::getenv("HOME"))
        at.home = home;
    vl::boundPictureWorkerMemory(memoryMiB);
    close_range(3, ~0U, 0);
    at.channel = fcntl(0, F_DUPFD_CLOEXEC, 3);
    const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    dup2(nothing, 0);
    dup2(nothing, 1);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    at.room = int(::syscall(SYS_memfd_create, "picture answer", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (::ftruncate(at.room, 1 << 20) != 0)
        return 1;
    ::fcntl(at.room, F_ADD_SEALS, F_SEAL_GROW | F_SEAL_SEAL);
    QFontDatabase::families(); // fontconfig maps its caches
    at.sharedMapping = firstSharedMapping();
    const vl::PictureSandbox sandbox = vl::enterPictureSandbox(withLandlock);
    if (hoarding) {
        const vl::PictureReady ready = vl::pictureReadyOf(sandbox);
        if (::send(at.channel, &ready, sizeof ready, MSG_NOSIGNAL) != ssize_t(sizeof ready))
            return 0;
        return hoard(at.channel);
    }
    std::string said = "no new privileges: " + std::to_string(int(sandbox.noNewPrivileges)) +
                       "\nlandlock: " + std::to_string(sandbox.landlock) +
                       "\nfilter: " + std::to_string(int(sandbox.systemCalls)) +
                       "\nevery thread: " + std::to_string(int(sandbox.everyThread)) + "\n";
    said += tried("main", at);
    QSemaphore done;
    QThreadPool::globalInstance()->start([&] {
        said += tried("pool", at);
        done.release();
    });
    done.acquire();
    ::send(at.channel, said.data(), said.size(), MSG_NOSIGNAL);
    char rest = 0;
    while (::recv(at.channel, &rest, 1, 0) > 0) {}
    return 0;
}
