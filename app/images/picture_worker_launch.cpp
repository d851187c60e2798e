#include "app/images/picture_worker_launch.h"

#include "app/images/picture_frames.h"
#include "app/images/picture_sandbox.h"
#include "app/images/picture_worker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

extern char** environ;

namespace vl {

// Where the build put the worker program, and the build folder (picture_worker_path.cpp).
const char* builtPictureWorkerProgram();
const char* pictureWorkerBuildFolder();

namespace {

struct MissingNotice {
    std::mutex lock;
    std::function<void()> shown;
    bool due = false;  // there is no worker program: the member is to be told
    bool told = false; // and has been
};

MissingNotice& missingNotice() {
    static auto* const notice = new MissingNotice; // never destroyed: lanes may ask as the process exits
    return *notice;
}

// On the application's thread, once.
void tellIfDue() {
    MissingNotice& notice = missingNotice();
    std::function<void()> shown;
    {
        const std::lock_guard<std::mutex> locked(notice.lock);
        if (!notice.due || notice.told || !notice.shown)
            return;
        notice.told = true;
        shown = notice.shown;
    }
    if (QCoreApplication* application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, std::move(shown), Qt::QueuedConnection);
}

void noticeMissing() {
    {
        MissingNotice& notice = missingNotice();
        const std::lock_guard<std::mutex> locked(notice.lock);
        if (notice.due)
            return;
        notice.due = true;
    }
    tellIfDue();
}

// What a worker on this kernel puts in place; said once per run where the kernel lacks a part.
const PictureSandbox& expectedSandbox() {
    static const PictureSandbox expected = [] {
        PictureSandbox sandbox;
        sandbox.noNewPrivileges = true;
        sandbox.landlock = landlockAbi();
        sandbox.systemCalls = systemCallFilterAvailable();
        sandbox.everyThread = true;
        if (sandbox.landlock < 1 && sandbox.systemCalls)
            qWarning(
                "this kernel offers no Landlock: picture workers run with their system calls filtered but "
                "their files not restricted");
        else if (sandbox.landlock < 1)
            qWarning("this kernel offers neither Landlock nor a system-call filter: picture workers are not shut in");
        else if (!sandbox.systemCalls)
            qWarning("this kernel offers no system-call filter: picture workers run with only their files restricted");
        return sandbox;
    }();
    return expected;
}

std::atomic<bool> withoutLandlock{false};
std::atomic<bool> withoutCloseRange{false};

bool inside(const QString& path, const QString& folder) {
    const QString root = QDir::cleanPath(folder);
    return !root.isEmpty() &&
           QDir::cleanPath(path).startsWith(root == QLatin1String("/") ? root : root + QLatin1Char('/'));
}

} // namespace

QStringList pictureWorkerCandidates(const QString& module, const QString& built, const QString& buildFolder) {
    const QString name = QStringLiteral("velmora_picture_worker");
    QStringList candidates;
    if (!module.isEmpty()) {
        const QString folder = QFileInfo(module).path();
        candidates << QDir::cleanPath(folder + QLatin1Char('/') + name)
                   << QDir::cleanPath(folder + QStringLiteral("/data/") + name);
    }
    if (!built.isEmpty() && !module.isEmpty() && inside(module, buildFolder))
        candidates << QDir::cleanPath(built);
    candidates.removeDuplicates();
    return candidates;
}

QString pictureWorkerProgram() {
    static const QString found = [] {
        // The module holding this code: the app's library in data/, or a program that links the picture classes.
        QString module;
        Dl_info info{};
        if (::dladdr(reinterpret_cast<void*>(&pictureWorkerProgram), &info) != 0 && info.dli_fname != nullptr) {
            module = QFile::decodeName(info.dli_fname);
            if (!QFileInfo(module).isAbsolute()) // the main program, named as it was started
                module = QStringLiteral("/proc/self/exe");
            module = QFileInfo(module).canonicalFilePath();
        }
        const QString buildFolder = QFileInfo(QFile::decodeName(pictureWorkerBuildFolder())).canonicalFilePath();
        const QStringList candidates =
            pictureWorkerCandidates(module, QFile::decodeName(builtPictureWorkerProgram()), buildFolder);
        for (const QString& candidate : candidates) {
            const QFileInfo program(candidate);
            if (program.isFile() && program.isExecutable())
                return program.absoluteFilePath();
        }
        qWarning("the picture worker is in none of %s: no picture from outside is shown",
                 qPrintable(candidates.join(QStringLiteral(", "))));
        return QString();
    }();
    return found;
}

bool keptForPictureWorker(std::string_view variable) {
    const std::string_view name = variable.substr(0, variable.find('='));
    // Locale, the folders fontconfig reads its settings, cache and the member's fonts from, where Qt and its
    // plug-ins are, and the sanitizer's settings.
    static constexpr std::string_view kKept[] = {
        "HOME",
        "LANG",
        "LANGUAGE",
        "XDG_CONFIG_HOME",
        "XDG_CONFIG_DIRS",
        "XDG_DATA_HOME",
        "XDG_DATA_DIRS",
        "XDG_CACHE_HOME",
        "FONTCONFIG_FILE",
        "FONTCONFIG_PATH",
        "FONTCONFIG_SYSROOT",
        "QT_PLUGIN_PATH",
        "QT_QPA_PLATFORM_PLUGIN_PATH",
        "QT_QPA_FONTDIR",
        "LD_LIBRARY_PATH",
        "ASAN_OPTIONS",
        "UBSAN_OPTIONS",
        "XDG_RUNTIME_DIR",
    };
    return name.size() < variable.size() &&
           (name.starts_with("LC_") || std::find(std::begin(kKept), std::end(kKept), name) != std::end(kKept));
}

void setPictureWorkersWithoutLandlockForTests(bool without) { withoutLandlock = without; }

void setPictureWorkersWithoutCloseRangeForTests(bool without) { withoutCloseRange = without; }

void setPictureWorkerMissingHandler(std::function<void()> shown) {
    {
        MissingNotice& notice = missingNotice();
        const std::lock_guard<std::mutex> locked(notice.lock);
        notice.shown = std::move(shown);
    }
    tellIfDue();
}

bool pictureWorkerShutIn(const PictureReady& ready) {
    const PictureSandbox& expected = expectedSandbox();
    const quint32 needed =
        kShutInNoNewPrivileges | kShutInEveryThread | (expected.systemCalls ? kShutInSystemCalls : 0);
    const int landlock = withoutLandlock ? 0 : expected.landlock;
    if ((ready.shutIn & needed) == needed && ready.landlock >= landlock)
        return true;
    static std::once_flag said;
    std::call_once(said, [&ready, landlock] {
        qWarning(
            "[images] picture worker refused: it could not shut itself in (no new privileges %d, system-call "
            "filter %d, every thread %d, Landlock %d of %d)",
            int((ready.shutIn & kShutInNoNewPrivileges) != 0), int((ready.shutIn & kShutInSystemCalls) != 0),
            int((ready.shutIn & kShutInEveryThread) != 0), int(ready.landlock), landlock);
    });
    return false;
}

std::optional<LaunchedPictureWorker> launchPictureWorker(const PictureWorkerBounds& bounds, const QByteArray& other) {
    static const QByteArray worker = QFile::encodeName(pictureWorkerProgram());
    const QByteArray& program = other.isEmpty() ? worker : other;
    if (program.isEmpty()) {
        noticeMissing();
        return std::nullopt;
    }
    expectedSandbox();
    const int nothing = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nothing < 0)
        return std::nullopt;
    int ends[2];
    // One message a request and one an answer, each with the memory files it hands over.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        ::close(nothing);
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Its end of the socket as its standard input and output (dup2 clears close-on-exec there only).
    posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    // Not the app's standard error, which may be its terminal or its log.
    posix_spawn_file_actions_adddup2(&actions, nothing, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // A session of its own has no controlling terminal to type into or to be signalled from.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    const std::string parent = std::to_string(::getpid());
    const std::string memory = std::to_string(bounds.memoryMiB);
    std::vector<char*> arguments{const_cast<char*>(program.constData()), const_cast<char*>("--parent"),
                                 const_cast<char*>(parent.c_str()), const_cast<char*>("--memory-mib"),
                                 const_cast<char*>(memory.c_str())};
    if (withoutLandlock)
        arguments.push_back(const_cast<char*>("--without-landlock"));
    if (withoutCloseRange)
        arguments.push_back(const_cast<char*>("--without-close-range"));
    arguments.push_back(nullptr);
    std::vector<char*> environment;
#if defined(VL_ADDRESS_SANITIZER)
    // A sanitized worker cannot bound its data (the sanitizer's shadow memory counts against it): it is given
    // the bound as the sanitizer's own; not its bound of the resident memory, which watches from a thread of
    // its own that would start before the shut-in and escape it.
    const std::string sanitizer =
        "ASAN_OPTIONS=malloc_limit_mb=" + memory + ":allocator_may_return_null=1:detect_leaks=0";
    environment.push_back(const_cast<char*>(sanitizer.c_str()));
#endif
    for (char** variable = environ; *variable != nullptr; ++variable) {
#if defined(VL_ADDRESS_SANITIZER)
        if (std::strncmp(*variable, "ASAN_OPTIONS=", 13) == 0)
            continue;
#endif
        if (keptForPictureWorker(*variable))
            environment.push_back(*variable);
    }
    environment.push_back(nullptr);
    pid_t pid = -1;
    const int failed =
        posix_spawn(&pid, program.constData(), &actions, &attributes, arguments.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(ends[1]);
    ::close(nothing);
    if (failed != 0) {
        ::close(ends[0]);
        return std::nullopt;
    }
    // Its life's CPU time, set before it can be ready and read a picture; past the soft bound it is told
    // (SIGXCPU), a few seconds later killed.
    const qint64 decodeMs = std::max<qint64>(bounds.cpuTime.count(), 1);
    const rlim_t life = rlim_t((decodeMs * kPictureWorkerLifeDecodes + 999) / 1000 + 10);
    rlimit own{};
    ::getrlimit(RLIMIT_CPU, &own); // what it has from this process, which is as far as it may go
    const rlimit cpu{std::min(life, own.rlim_max), std::min(life + 5, own.rlim_max)};
    if (::prlimit(pid, RLIMIT_CPU, &cpu, nullptr) != 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(ends[0]);
        return std::nullopt;
    }
    ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    return LaunchedPictureWorker{pid, ends[0]};
}

} // namespace vl
