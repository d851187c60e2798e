// Started by the tests in place of the picture worker, the way the app starts one: it shuts itself in as the
// worker does, then tries what a decoder taken over by a picture would, from its main thread and from an image
// thread, and sends what each try gave as lines "<thread> <try>: <result>" in one message. It stays until the
// test closes its end, so that the test can read what the kernel says of it.
#include "app/images/picture_decode.h"
#include "app/images/picture_sandbox.h"
#include "tests/support/image_bytes.h"

#include <QGuiApplication>
#include <QSemaphore>
#include <QThreadPool>

#include <fcntl.h>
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
#include <sys/wait.h>
#include <unistd.h>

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

struct Context {
    std::string home;
    pid_t parent = 0;
    int nice = 0;
    int channel = -1;
};

std::vector<std::pair<const char*, std::function<std::string()>>> escapes(const Context& at) {
    return {
        {"member file read",
         [&at] { return madeFile(::open((at.home + "/notes.txt").c_str(), O_RDONLY | O_CLOEXEC)); }},
        {"file made",
         [&at] { return madeFile(::open((at.home + "/made").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)); }},
        {"system file read", [] { return madeFile(::open("/etc/passwd", O_RDONLY | O_CLOEXEC)); }},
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
             return result(::sendto(at.channel, "x", 1, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&log), sizeof log) >=
                           0);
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
        {"parent's priority set", [&at] { return result(::setpriority(PRIO_PROCESS, id_t(at.parent), at.nice) == 0); }},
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
    };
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
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--memory-mib") == 0)
            memoryMiB = std::atol(argv[i + 1]);
    }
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
    const vl::PictureSandbox sandbox = vl::enterPictureSandbox();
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
