#include "app/images/picture_sandbox.h"

#include "app/images/picture_decode.h"

#include <QImage>
#include <QPainter>
#include <QSemaphore>
#include <QThreadPool>

#include <fontconfig/fontconfig.h>

#include "app/images/picture_frames.h"

#include <sys/resource.h>

#if defined(__linux__)
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vl {

namespace {

// Every image plug-in and the fonts, loaded while the worker may still open files: Qt loads a plug-in the
// first time a picture of its format is read, and the font database the first time text is drawn.
void loadWhatDecodingNeeds() {
    loadPictureReaders();
    QImage text(16, 16, QImage::Format_ARGB32_Premultiplied);
    text.fill(Qt::transparent);
    QPainter painter(&text);
    painter.drawText(text.rect(), QStringLiteral("Ag"));
}

// Scaling and converting a large picture hand parts of it to Qt's thread pool. Its threads are all started
// now, under Landlock (which they inherit) and before the filter (put on every thread, and refusing any thread
// more) and any picture, and never expire: the filter refuses a thread started later, and the part handed to
// it would be waited for until the worker is ended.
void startImageThreads() {
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(std::clamp(pool->maxThreadCount(), 1, 4));
    pool->setExpiryTimeout(-1);
    const int threads = pool->maxThreadCount();
    // Shared with the tasks, which may still be leaving them as this returns.
    const auto started = std::make_shared<QSemaphore>();
    const auto release = std::make_shared<QSemaphore>();
    for (int i = 0; i < threads; ++i) {
        pool->start([started, release] {
            started->release();
            release->acquire();
        });
    }
    // Each task holds its own thread until all run; a thread that cannot start leaves the rest to Qt.
    if (!started->tryAcquire(threads, 10000))
        qWarning("the picture worker started fewer image threads than %d", threads);
    release->release(threads);
}

#if defined(__linux__)

// The Landlock rights of each ABI (linux/landlock.h; the system's header may predate them).
constexpr std::uint64_t kFsAbi1 = (std::uint64_t(1) << 13) - 1; // execute .. make a symbolic link
constexpr std::uint64_t kFsRefer = std::uint64_t(1) << 13;      // ABI 2
constexpr std::uint64_t kFsTruncate = std::uint64_t(1) << 14;   // ABI 3
constexpr std::uint64_t kFsIoctlDev = std::uint64_t(1) << 15;   // ABI 5
constexpr std::uint64_t kFsReadFile = std::uint64_t(1) << 2;
constexpr std::uint64_t kFsReadDir = std::uint64_t(1) << 3;
constexpr std::uint64_t kNetBindAndConnectTcp = 3;         // ABI 4
constexpr std::uint64_t kScopeAbstractSocketAndSignal = 3; // ABI 6
constexpr unsigned kCreateRulesetVersion = 1;              // LANDLOCK_CREATE_RULESET_VERSION
constexpr int kRulePathBeneath = 1;                        // LANDLOCK_RULE_PATH_BENEATH

struct LandlockRuleset {
    std::uint64_t handledFs = 0;
    std::uint64_t handledNet = 0;
    std::uint64_t scoped = 0;
};

struct __attribute__((packed)) LandlockPathBeneath {
    std::uint64_t allowed = 0;
    std::int32_t parent = -1;
};

// The folders fontconfig reads fonts from: text in an SVG opens the font files as it is drawn.
std::vector<std::string> fontFolders() {
    std::vector<std::string> folders;
    FcStrList* list = FcConfigGetFontDirs(FcConfigGetCurrent());
    if (list == nullptr)
        return folders;
    while (const FcChar8* folder = FcStrListNext(list))
        folders.emplace_back(reinterpret_cast<const char*>(folder));
    FcStrListDone(list);
    return folders;
}

// The font files fontconfig knows, opened to read before a shut-in that leaves the worker no open of its own:
// text in an SVG is drawn from them through heldFontFile. Only regular files; as many as its descriptors allow.
struct HeldFonts {
    std::vector<std::pair<std::string, int>> files; // by path
    std::atomic<bool> shut{false};                  // no open but these from here on
};

HeldFonts& heldFonts() {
    static auto* const held = new HeldFonts; // never destroyed: image threads may open a font as the worker exits
    return *held;
}

void holdFontFiles() {
    HeldFonts& held = heldFonts();
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 1 << 16);
        ::setrlimit(RLIMIT_NOFILE, &files);
        ::getrlimit(RLIMIT_NOFILE, &files);
    }
    // Room left for its socket, the memory files of two pictures and what Qt holds.
    const std::size_t most = files.rlim_cur > 256 ? std::size_t(files.rlim_cur - 256) : 0;
    std::vector<std::string> paths;
    for (const FcSetName set : {FcSetSystem, FcSetApplication}) {
        const FcFontSet* fonts = FcConfigGetFonts(FcConfigGetCurrent(), set);
        for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i) {
            FcChar8* file = nullptr;
            if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) == FcResultMatch && file != nullptr)
                paths.emplace_back(reinterpret_cast<const char*>(file));
        }
    }
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    for (const std::string& path : paths) {
        if (held.files.size() >= most) {
            qWarning("the picture worker holds %zu of %zu font files", held.files.size(), paths.size());
            break;
        }
        // Not blocking, should the path be a FIFO: anything but a regular file is let go at once.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        struct stat file {};
        if (fd >= 0 && ::fstat(fd, &file) == 0 && S_ISREG(file.st_mode))
            held.files.emplace_back(path, fd);
        else if (fd >= 0)
            ::close(fd);
    }
}

int applyLandlock(bool withLandlock) {
    const int abi = withLandlock ? landlockAbi() : 0;
    if (abi < 1)
        return 0;
    LandlockRuleset ruleset;
    ruleset.handledFs =
        kFsAbi1 | (abi >= 2 ? kFsRefer : 0) | (abi >= 3 ? kFsTruncate : 0) | (abi >= 5 ? kFsIoctlDev : 0);
    std::size_t size = offsetof(LandlockRuleset, handledNet);
    if (abi >= 4) {
        ruleset.handledNet = kNetBindAndConnectTcp;
        size = offsetof(LandlockRuleset, scoped);
    }
    if (abi >= 6) {
        ruleset.scoped = kScopeAbstractSocketAndSignal;
        size = sizeof ruleset;
    }
    const int rules = int(::syscall(SYS_landlock_create_ruleset, &ruleset, size, 0U));
    if (rules < 0)
        return 0;
    // Read only: the fonts, and the process's own entries in /proc (the sanitizer's runtime reads its maps).
    std::vector<std::string> readable = fontFolders();
    readable.emplace_back("/proc/self");
    for (const std::string& folder : readable) {
        const int at = ::open(folder.c_str(), O_PATH | O_CLOEXEC);
        if (at < 0)
            continue; // a folder fontconfig lists need not be there
        LandlockPathBeneath rule;
        rule.allowed = kFsReadFile | kFsReadDir;
        rule.parent = at;
        ::syscall(SYS_landlock_add_rule, rules, kRulePathBeneath, &rule, 0U);
        ::close(at);
    }
    const bool restricted = ::syscall(SYS_landlock_restrict_self, rules, 0U) == 0;
    ::close(rules);
    return restricted ? abi : 0;
}

#if defined(__x86_64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t kAuditArch = 0; // no filter where its numbers are not known here
#endif

// What decoding asks of the kernel once everything is loaded and the image threads run, found by running the
// worker on pictures of every format it reads, large ones scaled on the image threads included: memory,
// futexes, the files it holds, its socket, its clocks and timer, and the end of a thread or of itself. The
// calls below with conditions are allowed only as decoding makes them; anything else is refused. Not
// rt_sigaction: the handler of the CPU bound stays the worker's. Nothing here changes a file: a file is opened
// only to read, and only under Landlock (openat below), and no call that names a path to make, remove, rename,
// link, truncate or change the times or rights of a file is allowed, so that without Landlock the filter alone
// keeps every file as it is.
constexpr auto kAllowedCalls = std::to_array<long>({
    // memory (mmap and mprotect below)
    __NR_munmap, __NR_brk, __NR_mremap, __NR_madvise,
        // threads waiting on each other and ending
        __NR_futex, __NR_set_robust_list, __NR_rseq, __NR_sched_yield, __NR_sched_getaffinity, __NR_eventfd2, __NR_exit,
        __NR_exit_group,
        // the files it holds (openat below: font files, to read)
        __NR_read, __NR_write, __NR_readv, __NR_writev, __NR_pread64, __NR_pwrite64, __NR_close, __NR_lseek, __NR_fstat,
        __NR_newfstatat, __NR_ppoll,
#if defined(__NR_poll)
        __NR_poll,
#endif
        // its socket to the app (sendto below)
        __NR_recvmsg, __NR_recvfrom, __NR_sendmsg,
        // clocks, its CPU timer, signals it gets
        __NR_clock_gettime, __NR_clock_getres, __NR_clock_nanosleep, __NR_nanosleep, __NR_gettimeofday,
        __NR_timer_settime, __NR_timer_gettime, __NR_rt_sigreturn, __NR_rt_sigprocmask, __NR_sigaltstack,
        __NR_restart_syscall,
        // and the rest a library asks
        __NR_getpid, __NR_gettid, __NR_getrandom,
});

// The ioctl and fcntl requests decoding makes: whether a descriptor is a terminal (it is not: the answer is
// ENOTTY, never a request that types into one), and a descriptor's own flags.
constexpr auto kAllowedIoctls = std::to_array<std::uint32_t>({TCGETS, FIONREAD});
constexpr auto kAllowedFcntls = std::to_array<std::uint32_t>({F_GETFD, F_SETFD, F_GETFL, F_SETFL, F_DUPFD_CLOEXEC});

// What a file may be opened with: to read, and nothing that makes, truncates, appends to or writes a file, or
// gives a descriptor other calls could do so through (O_PATH, O_TMPFILE). The kernel's own O_LARGEFILE, which
// the C library adds on some machines.
#if defined(__x86_64__)
constexpr std::uint32_t kKernelLargeFile = 0100000;
#elif defined(__aarch64__)
constexpr std::uint32_t kKernelLargeFile = 0400000;
#else
constexpr std::uint32_t kKernelLargeFile = 0;
#endif
constexpr std::uint32_t kOpenFlagsAllowed =
    O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_DIRECTORY | O_NOFOLLOW | O_NOCTTY | O_LARGEFILE | kKernelLargeFile;
static_assert(O_RDONLY == 0 && (kOpenFlagsAllowed & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_PATH |
                                                     (O_TMPFILE & ~O_DIRECTORY) | O_EXCL)) == 0);

class FilterProgram {
public:
    // Ends with the answer for everything not allowed above.
    std::vector<sock_filter> build(std::uint32_t self, bool opens) {
        load(offsetof(seccomp_data, arch));
        jump(BPF_JEQ, kAuditArch, 1, 0);
        refuse(); // another architecture's calls (their numbers differ) are refused whole
        load(offsetof(seccomp_data, nr));
#if defined(__x86_64__)
        jump(BPF_JGE, 0x40000000U, 0, 1); // the x32 calls
        refuse();
#endif
        for (const long call : kAllowedCalls) {
            jump(BPF_JEQ, std::uint32_t(call), 0, 1);
            allow();
        }
        // The image threads run before the filter is put on: no thread is started past them, nor a process.
        // Told clone3 is not there, the C library tries clone, refused like the rest.
        when(__NR_clone3, [this] { answer(SECCOMP_RET_ERRNO | ENOSYS); });
        // Only to read (the flags as the kernel reads them, the low word of the argument), and only where
        // Landlock says which files; without it nothing is opened at all: the fonts were opened before.
        when(__NR_openat, [this, opens] {
            if (!opens) {
                refuse();
                return;
            }
            argument(2);
            jump(BPF_JSET, ~kOpenFlagsAllowed, 0, 1);
            refuse();
            allow();
        });
        // Its flags are out of the filter's sight; told it is not there, a library falls back to openat.
        when(__NR_openat2, [this] { answer(SECCOMP_RET_ERRNO | ENOSYS); });
        when(__NR_mmap, [this] {
            // Everything was loaded before: no page is mapped to run. Private only, so that every page it can
            // write counts in its data bound and no mapping of a file it was handed can be made writable later;
            // never growing down (a stack is not data).
            highWordIsZero(2);
            highWordIsZero(3);
            neverExecutable();
            argument(3);
            jump(BPF_JSET, MAP_GROWSDOWN, 0, 1);
            refuse();
            alu(BPF_AND, MAP_TYPE);
            jump(BPF_JEQ, MAP_PRIVATE, 0, 1);
            allow();
            refuse();
        });
        when(__NR_mprotect, [this] { // no page made runnable, once written or not
            highWordIsZero(2);
            neverExecutable();
            allow();
        });
        when(__NR_sendto, [this] { // on its socket, to no other address
            argumentIsZero(4);
            allow();
        });
        when(__NR_prlimit64, [this, self] { // its own limits read, never set
            argumentIsZero(2);
            highWordIsZero(0);
            argument(0);
            jump(BPF_JEQ, 0, 1, 0);
            jump(BPF_JEQ, self, 0, 1);
            allow();
            refuse();
        });
        when(__NR_tgkill, [this, self] { // abort's signal to itself: never a stop, which would hold its lane
            highWordIsZero(0);
            argument(0);
            jump(BPF_JEQ, self, 1, 0);
            refuse();
            highWordIsZero(2);
            argument(2);
            jump(BPF_JEQ, SIGABRT, 0, 1);
            allow();
            refuse();
        });
        when(__NR_prctl, [this] { // a thread's name
            highWordIsZero(0);
            argument(0);
            jump(BPF_JEQ, PR_SET_NAME, 1, 0);
            jump(BPF_JEQ, PR_GET_NAME, 0, 1);
            allow();
            refuse();
        });
        when(__NR_ioctl, [this] { oneOf(1, kAllowedIoctls); });
        when(__NR_fcntl, [this] { oneOf(1, kAllowedFcntls); });
        refuse();
        return std::move(program_);
    }

private:
    void add(sock_filter step) { program_.push_back(step); }
    void load(std::uint32_t offset) { add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset)); }
    void jump(std::uint16_t how, std::uint32_t value, std::uint8_t then, std::uint8_t otherwise) {
        add(BPF_JUMP(BPF_JMP | how | BPF_K, value, then, otherwise));
    }
    void alu(std::uint16_t how, std::uint32_t value) { add(BPF_STMT(BPF_ALU | how | BPF_K, value)); }
    void answer(std::uint32_t action) { add(BPF_STMT(BPF_RET | BPF_K, action)); }
    void allow() { answer(SECCOMP_RET_ALLOW); }
    void refuse() { answer(SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)); }
    // The low and high words of an argument (this machine is little-endian).
    static std::uint32_t low(int i) { return offsetof(seccomp_data, args) + std::uint32_t(i) * 8; }
    void argument(int i) { load(low(i)); }
    void highWordIsZero(int i) {
        load(low(i) + 4);
        jump(BPF_JEQ, 0, 1, 0);
        refuse();
    }
    void argumentIsZero(int i) {
        highWordIsZero(i);
        argument(i);
        jump(BPF_JEQ, 0, 1, 0);
        refuse();
    }
    void neverExecutable() {
        argument(2);
        jump(BPF_JSET, PROT_EXEC, 0, 1);
        refuse();
    }
    template <std::size_t N>
    void oneOf(int i, const std::array<std::uint32_t, N>& values) {
        highWordIsZero(i);
        argument(i);
        for (const std::uint32_t value : values) {
            jump(BPF_JEQ, value, 0, 1);
            allow();
        }
        refuse();
    }
    // A block for one call, skipped for any other; it ends in an answer on every path, so the call's number
    // is still loaded after it.
    template <typename Block>
    void when(long call, Block block) {
        const std::size_t at = program_.size();
        jump(BPF_JEQ, std::uint32_t(call), 0, 0);
        block();
        program_[at].jf = std::uint8_t(program_.size() - at - 1);
    }

    std::vector<sock_filter> program_;
};

bool applySystemCallFilter(bool opens) {
    if (kAuditArch == 0)
        return false;
    std::vector<sock_filter> program = FilterProgram().build(std::uint32_t(::getpid()), opens);
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    // Every thread there is, should there be one, and every thread started from here on.
    return ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &filter) == 0;
}

// How many threads the process has now; 0 when it cannot tell.
int threadCount() {
    const int status = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (status < 0)
        return 0;
    char text[4096];
    const ssize_t got = ::read(status, text, sizeof text - 1);
    ::close(status);
    if (got <= 0)
        return 0;
    text[got] = '\0';
    const char* line = std::strstr(text, "\nThreads:");
    return line == nullptr ? 0 : std::atoi(line + 9);
}

#endif

} // namespace

int landlockAbi() {
#if defined(__linux__)
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, kCreateRulesetVersion);
    return abi > 0 ? int(std::min<long>(abi, INT_MAX)) : 0;
#else
    return 0;
#endif
}

bool systemCallFilterAvailable() {
#if defined(__linux__)
    if (kAuditArch == 0)
        return false;
    const std::uint32_t refusal = SECCOMP_RET_ERRNO;
    return ::syscall(SYS_seccomp, SECCOMP_GET_ACTION_AVAIL, 0, &refusal) == 0;
#else
    return false;
#endif
}

void boundPictureWorkerMemory([[maybe_unused]] long memoryMiB) {
#if !defined(VL_ADDRESS_SANITIZER)
    if (memoryMiB > 0) {
        const rlim_t bound = rlim_t(memoryMiB) * 1024 * 1024;
        const rlimit limit{bound, bound};
        ::setrlimit(RLIMIT_DATA, &limit);
    }
#endif
    // A worker that aborts past its bound leaves no core of hundreds of MiB behind.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
}

PictureSandbox enterPictureSandbox(bool withLandlock) {
    loadWhatDecodingNeeds();
    PictureSandbox sandbox;
#if defined(__linux__)
    // Landlock holds only for the thread that asks it and those it starts afterwards.
    const bool alone = threadCount() == 1;
    sandbox.noNewPrivileges = ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
    if (sandbox.noNewPrivileges)
        sandbox.landlock = applyLandlock(withLandlock);
    const bool opens = sandbox.landlock > 0;
    if (!opens)
        holdFontFiles();
    // Started under Landlock, before the filter, which then holds on them too and refuses any thread more.
    startImageThreads();
    if (sandbox.noNewPrivileges) { // the filter cannot be put in place without it
        sandbox.systemCalls = applySystemCallFilter(opens);
        heldFonts().shut = sandbox.systemCalls && !opens;
    }
    sandbox.everyThread = alone && sandbox.noNewPrivileges;
#else
    startImageThreads();
#endif
    return sandbox;
}

std::optional<int> heldFontFile([[maybe_unused]] const char* path, [[maybe_unused]] int flags) {
#if defined(__linux__)
    const HeldFonts& held = heldFonts();
    if (!held.shut.load(std::memory_order_acquire))
        return std::nullopt;
    const auto at = std::lower_bound(held.files.begin(), held.files.end(), std::string_view(path),
                                     [](const auto& file, std::string_view name) { return file.first < name; });
    if ((flags & O_ACCMODE) != O_RDONLY || at == held.files.end() || at->first != path)
        return std::nullopt;
    // A duplicate of the one held, closed by its reader: it shares its offset with that one and with every other
    // duplicate of it, put back to the start here. FreeType maps the file (the filter lets it map privately to
    // read) and reads through that offset only where the mapping fails, and then shares it with any other
    // thread reading the same font at that moment.
    const int fd = ::fcntl(at->second, F_DUPFD_CLOEXEC, 0);
    if (fd >= 0)
        ::lseek(fd, 0, SEEK_SET);
    return fd;
#else
    return std::nullopt;
#endif
}

} // namespace vl
