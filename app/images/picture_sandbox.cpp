#include "app/images/picture_sandbox.h"

#include "app/images/picture_decode.h"

#include <QImage>
#include <QPainter>
#include <QSemaphore>
#include <QThreadPool>

#include <fontconfig/fontconfig.h>

#if defined(__linux__)
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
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
// now, while there is memory for their stacks: one started past the memory bound fails, and the part handed
// to it would be waited for until the worker is killed.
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

int applyLandlock() {
    const int abi = landlockAbi();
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

// What a decoder never asks: a socket (the one to the app is already open), a program run, another process
// traced or read, a namespace, a mount, the kernel's keys, BPF, io_uring (whose requests no filter sees).
constexpr auto kRefusedCalls = std::to_array<long>({
    __NR_socket, __NR_connect, __NR_bind, __NR_listen, __NR_accept4, __NR_execve, __NR_execveat, __NR_ptrace,
        __NR_process_vm_readv, __NR_process_vm_writev, __NR_unshare, __NR_setns, __NR_mount, __NR_umount2,
        __NR_pivot_root, __NR_chroot, __NR_keyctl, __NR_add_key, __NR_request_key, __NR_bpf, __NR_userfaultfd,
        __NR_perf_event_open, __NR_open_by_handle_at, __NR_io_uring_setup,
#if defined(__NR_accept)
        __NR_accept,
#endif
});

bool applySystemCallFilter() {
    if (kAuditArch == 0)
        return false;
    std::vector<sock_filter> program;
    const auto add = [&program](sock_filter step) { program.push_back(step); };
    const auto refused = sock_filter BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA));
    // Another architecture's calls (their numbers differ) are refused whole.
    add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
    add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0));
    add(refused);
    add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
#if defined(__x86_64__)
    add(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000U, 0, 1)); // the x32 calls
    add(refused);
#endif
    for (const long call : kRefusedCalls) {
        add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, std::uint32_t(call), 0, 1));
        add(refused);
    }
    add(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter, 0, 0) == 0;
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

PictureSandbox enterPictureSandbox() {
    loadWhatDecodingNeeds();
    startImageThreads();
    PictureSandbox sandbox;
#if defined(__linux__)
    sandbox.noNewPrivileges = ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
    if (!sandbox.noNewPrivileges)
        return sandbox; // neither can be put in place without it
    sandbox.landlock = applyLandlock();
    sandbox.systemCalls = applySystemCallFilter();
#endif
    return sandbox;
}

} // namespace vl
