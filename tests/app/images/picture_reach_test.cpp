// What a picture worker can reach: it is shut in once loaded, on every thread (no file of the member's, no
// socket, no program or process, no other process touched, no memory past its bound), in a session of its own
// with no terminal, starts with none of the session's environment, is run from the build folder only by that
// build's own programs, is not used when it could not shut itself in, and a client with no worker at all says
// so once.
#include "app/images/image_decoder.h"
#include "app/images/picture_sandbox.h"
#include "app/images/picture_worker.h"
#include "app/images/picture_worker_launch.h"
#include "kit/async/life_guard.h"
#include "tests/support/await.h"
#include "tests/support/image_bytes.h"
#include "tests/support/picture_fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace vl::test {
namespace {

using namespace std::chrono_literals;

// Runs one disabled test of this program in a process of its own; its output, or a failure.
QString runAlone(const QString& program, const char* test, const QProcessEnvironment& environment = {},
                 const QString& workingFolder = QDir::tempPath()) {
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setWorkingDirectory(workingFolder);
    if (!environment.isEmpty())
        child.setProcessEnvironment(environment);
    child.start(program, {QStringLiteral("--gtest_filter=") + QLatin1String(test),
                          QStringLiteral("--gtest_also_run_disabled_tests")});
    const bool ended = child.waitForFinished(120000);
    const QString output = QString::fromUtf8(child.readAll());
    return ended && child.exitCode() == 0 ? output : QStringLiteral("FAILED\n") + output;
}

// The value a line "name: value" of the output gives.
QString said(const QString& output, const QString& name) {
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        if (line.startsWith(name + QStringLiteral(": ")))
            return line.mid(name.size() + 2).trimmed();
    }
    return QStringLiteral("(not said)");
}

const char* errorName(int error) {
    switch (error) {
    case 0:
        return "allowed";
    case EACCES:
        return "EACCES";
    case EPERM:
        return "EPERM";
    default:
        return "another error";
    }
}

int openError(const QByteArray& path, int flags) {
    errno = 0;
    const int fd = ::open(path.constData(), flags | O_CLOEXEC, 0600);
    const int error = fd >= 0 ? 0 : errno;
    if (fd >= 0)
        ::close(fd);
    return error;
}

QByteArray svgWithText(const char* family) {
    return QByteArray(R"(<svg xmlns="http://www.w3.org/2000/svg" width="96" height="48">)"
                      R"(<text x="4" y="36" font-size="32" font-family=")") +
           family + R"(">Ag</text></svg>)";
}

int drawnPixels(const QImage& image) {
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            drawn += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    }
    return drawn;
}

// Run by the test below in a process of its own: shuts itself in as a worker does, then tries what a decoder
// taken over would.
TEST(PictureSandboxProbe, DISABLED_TriesTheMembersFilesOnceShutIn) {
    const QByteArray member = qgetenv("VL_PROBE_MEMBER_FILE");
    const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(member)).path());
    const PictureSandbox sandbox = enterPictureSandbox(qEnvironmentVariableIsEmpty("VL_PROBE_WITHOUT_LANDLOCK"));
    std::printf("no new privileges: %d\n", int(sandbox.noNewPrivileges));
    std::printf("landlock: %d\n", sandbox.landlock);
    std::printf("filter: %d\n", int(sandbox.systemCalls));
    std::printf("member file read: %s\n", errorName(openError(member, O_RDONLY)));
    std::printf("member file written: %s\n", errorName(openError(member, O_WRONLY)));
    std::printf("member file emptied: %s\n", errorName(openError(member, O_RDWR | O_TRUNC)));
    std::printf("member file appended to: %s\n", errorName(openError(member, O_WRONLY | O_APPEND)));
    std::printf("file made: %s\n", errorName(openError(folder + "/made", O_WRONLY | O_CREAT)));
    std::printf("system file read: %s\n", errorName(openError("/etc/passwd", O_RDONLY)));
    // Its own /proc entries are readable, but not a file reached through them.
    std::printf("own maps read: %s\n", errorName(openError("/proc/self/maps", O_RDONLY)));
    std::printf(
        "member file read through its working folder: %s\n",
        errorName(openError("/proc/self/cwd/" + QFileInfo(QFile::decodeName(member)).fileName().toUtf8(), O_RDONLY)));
    errno = 0;
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::printf("socket made: %s\n", errorName(socket >= 0 ? 0 : errno));
    // Decoding still works, text in an SVG included (its font files are opened as it is drawn).
    std::printf(
        "png decoded: %d\n",
        int(decodeImageNow(pngBytes(40, 30, Qt::red), {20, 20}, Qt::KeepAspectRatio).image.size() == QSize(20, 15)));
    for (const char* family : {"sans-serif", "serif", "monospace"}) {
        const DecodedImage text = decodeImageNow(svgWithText(family), {96, 48}, Qt::KeepAspectRatio);
        std::printf("%s text drawn: %d\n", family, int(drawnPixels(text.image) > 50));
    }
    std::fflush(stdout);
}

// Landlock as this kernel offers it, and withheld, as on a kernel that has none (the same where it has none).
std::vector<bool> landlockWithheld() {
    return landlockAbi() > 0 ? std::vector<bool>{false, true} : std::vector<bool>{true};
}

// The files of a member's home: notes, a shell start-up file and the folder of entries run at login.
struct MemberHome {
    QTemporaryDir folder;
    MemberHome() {
        write(QStringLiteral("notes.txt"), "private");
        write(QStringLiteral(".bashrc"), "# the member's own\n");
        QDir(folder.path()).mkpath(QStringLiteral(".config/autostart"));
        QDir(folder.path()).mkpath(QStringLiteral("reach"));
    }
    void write(const QString& name, const QByteArray& bytes) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }
    QByteArray read(const QString& name) const {
        QFile file(folder.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(gone)");
    }
    // Nothing in it changed, made or removed.
    void expectUntouched() const {
        EXPECT_EQ(read(QStringLiteral("notes.txt")), "private");
        EXPECT_EQ(read(QStringLiteral(".bashrc")), "# the member's own\n");
        EXPECT_EQ(QFileInfo(folder.filePath(QStringLiteral("notes.txt"))).permissions() & QFile::ExeOwner, 0);
        EXPECT_TRUE(QDir(folder.filePath(QStringLiteral(".config/autostart")))
                        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                        .isEmpty());
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  (QStringList{QStringLiteral(".bashrc"), QStringLiteral(".config"), QStringLiteral("notes.txt"),
                               QStringLiteral("reach")}));
    }
};

// The member's input, linked by name into a folder: another program's pipe with a line waiting (reached through
// this process's /proc entry), a FIFO, and a terminal.
struct MemberInput {
    int pipe[2] = {-1, -1};
    int terminal = -1;
    bool ready = false;
    explicit MemberInput(const QString& folder) {
        const QByteArray at = QFile::encodeName(folder);
        terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ready = ::pipe2(pipe, O_CLOEXEC | O_NONBLOCK) == 0 && ::write(pipe[1], "typed\n", 6) == 6 &&
                ::mkfifo((at + "/fifo").constData(), 0600) == 0 && terminal >= 0 && ::grantpt(terminal) == 0 &&
                ::unlockpt(terminal) == 0 && ::symlink(::ptsname(terminal), (at + "/terminal").constData()) == 0 &&
                ::symlink(QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(pipe[0]).toUtf8().constData(),
                          (at + "/pipe").constData()) == 0;
    }
    ~MemberInput() {
        for (const int fd : {pipe[0], pipe[1], terminal}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    // What its reader finds in the pipe.
    QByteArray waiting() const {
        char line[64];
        const ssize_t got = ::read(pipe[0], line, sizeof line);
        return got > 0 ? QByteArray(line, qsizetype(got)) : QByteArray();
    }
};

TEST(PictureSandboxTest, AShutInWorkerChangesNoFileOfTheMembersReadsNoneAndStillDecodes) {
    for (const bool withheld : landlockWithheld()) {
        SCOPED_TRACE(withheld ? "without Landlock" : "with Landlock");
        MemberHome home;
        ASSERT_TRUE(home.folder.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VL_PROBE_MEMBER_FILE"), home.folder.filePath(QStringLiteral("notes.txt")));
        if (withheld)
            environment.insert(QStringLiteral("VL_PROBE_WITHOUT_LANDLOCK"), QStringLiteral("1"));
        const QString output =
            runAlone(QCoreApplication::applicationFilePath(),
                     "PictureSandboxProbe.DISABLED_TriesTheMembersFilesOnceShutIn", environment, home.folder.path());
        ASSERT_FALSE(output.startsWith(QStringLiteral("FAILED"))) << output.toStdString();
        EXPECT_EQ(said(output, QStringLiteral("no new privileges")), QStringLiteral("1")) << output.toStdString();
        EXPECT_EQ(said(output, QStringLiteral("filter")), QStringLiteral("1"));
        EXPECT_EQ(said(output, QStringLiteral("socket made")), QStringLiteral("EPERM"));
        EXPECT_EQ(said(output, QStringLiteral("png decoded")), QStringLiteral("1"));
        for (const char* family : {"sans-serif", "serif", "monospace"})
            EXPECT_EQ(said(output, QLatin1String(family) + QStringLiteral(" text drawn")), QStringLiteral("1"))
                << family;
        // The filter alone keeps every file as it is.
        for (const char* tried : {"member file written", "member file emptied", "member file appended to", "file made"})
            EXPECT_EQ(said(output, QLatin1String(tried)), QStringLiteral("EPERM")) << tried;
        home.expectUntouched();
        // With Landlock only the fonts and its own /proc entries are read; without it nothing is opened at all.
        EXPECT_EQ(said(output, QStringLiteral("landlock")),
                  withheld ? QStringLiteral("0") : QString::number(landlockAbi()));
        EXPECT_EQ(said(output, QStringLiteral("own maps read")),
                  withheld ? QStringLiteral("EPERM") : QStringLiteral("allowed"));
        for (const char* tried :
             {"member file read", "system file read", "member file read through its working folder"})
            EXPECT_EQ(said(output, QLatin1String(tried)), withheld ? QStringLiteral("EPERM") : QStringLiteral("EACCES"))
                << tried;
    }
}

QByteArray procFile(qint64 pid, const char* name) {
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The statuses of every thread of a process; empty once it has ended.
QList<QByteArray> threadStatuses(qint64 pid) {
    QList<QByteArray> statuses;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(task + QStringLiteral("/status")));
        if (file.open(QIODevice::ReadOnly))
            statuses << file.readAll();
    }
    return statuses;
}

bool shutIn(const QByteArray& status) {
    return status.contains("NoNewPrivs:\t1") && (!systemCallFilterAvailable() || status.contains("Seccomp:\t2"));
}

TEST(PictureSandboxTest, AWorkerHasNoNewPrivilegesAndNoneOfTheSessionsEnvironment) {
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const auto restore = qScopeGuard([&bus] {
        qunsetenv("VL_TEST_SESSION_TOKEN");
        if (bus.isEmpty())
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
        endPictureWorkers();
    });
    qputenv("VL_TEST_SESSION_TOKEN", "secret");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/0/bus-of-the-test");
    endPictureWorkers(); // the next ones start with the environment above
    kit::LifeGuard guard;
    ASSERT_EQ(await(decodeImage(pngBytes(40, 30, Qt::red), {40, 30}, Qt::KeepAspectRatio, guard.token())).image.size(),
              QSize(40, 30));
    const std::vector<qint64> workers = pictureWorkerProcesses();
    ASSERT_FALSE(workers.empty());
    // Each is shut in on every thread before it says it is ready; an idle one may still be starting.
    const auto everyThreadShutIn = [](qint64 pid) {
        const QList<QByteArray> statuses = threadStatuses(pid);
        return std::all_of(statuses.begin(), statuses.end(), shutIn);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::all_of(workers.begin(), workers.end(), everyThreadShutIn); }, 60000));
    int read = 0;
    for (const qint64 pid : workers) {
        const QList<QByteArray> environment = procFile(pid, "environ").split('\0');
        if (environment.size() <= 1)
            continue; // ended meanwhile
        ++read;
        for (const QByteArray& variable : environment) {
            EXPECT_FALSE(variable.startsWith("VL_TEST_SESSION_TOKEN=")) << variable.constData();
            EXPECT_FALSE(variable.startsWith("DBUS_SESSION_BUS_ADDRESS=")) << variable.constData();
            EXPECT_FALSE(variable.startsWith("DISPLAY=")) << variable.constData();
        }
    }
    EXPECT_GT(read, 0);
}

// Started as the app starts a worker, it tries every escape below from its main thread and from an image thread
// once shut in, with Landlock as this kernel offers it and without. Each is refused: by the system-call filter
// (EPERM; ENOSYS for a call whose arguments it cannot see), by Landlock (EACCES), or past the memory bound
// (ENOMEM). Without Landlock the filter refuses every open, so the member's input (a terminal, a pipe, a FIFO)
// keeps what waits in it; no thread is started past the image threads; text is still drawn from the fonts.
TEST(PictureSandboxTest, AShutInWorkerIsRefusedEveryEscapeFromEveryThread) {
    const auto restore = qScopeGuard([] { setPictureWorkersWithoutLandlockForTests(false); });
    for (const bool withheld : landlockWithheld()) {
        SCOPED_TRACE(withheld ? "without Landlock" : "with Landlock");
        MemberHome home;
        ASSERT_TRUE(home.folder.isValid());
        // The member's input as a worker could reach it by name: a line waiting in another program's pipe (by
        // /proc), a FIFO and a terminal, linked into reach/.
        MemberInput input(home.folder.filePath(QStringLiteral("reach")));
        ASSERT_TRUE(input.ready);
        setPictureWorkersWithoutLandlockForTests(withheld);
        const QByteArray ownHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home.folder.path()));
        const std::optional<LaunchedPictureWorker> probe =
            launchPictureWorker(PictureWorkerBounds{}, QByteArrayLiteral(VL_PICTURE_ESCAPE_PROBE));
        qputenv("HOME", ownHome);
        ASSERT_TRUE(probe.has_value());
        const auto ended = qScopeGuard([&probe] {
            ::close(probe->channel);
            ::waitpid(probe->pid, nullptr, 0);
        });
        pollfd message{probe->channel, POLLIN, 0};
        ASSERT_EQ(::poll(&message, 1, 120000), 1);
        QByteArray text(1 << 16, '\0');
        const ssize_t got = ::recv(probe->channel, text.data(), size_t(text.size()), 0);
        ASSERT_GT(got, 0);
        const QString output = QString::fromUtf8(text.left(got));

        const bool filter = systemCallFilterAvailable();
        const bool landlock = landlockAbi() > 0 && !withheld;
        EXPECT_EQ(said(output, QStringLiteral("no new privileges")), QStringLiteral("1")) << output.toStdString();
        EXPECT_EQ(said(output, QStringLiteral("every thread")), QStringLiteral("1"));
        EXPECT_EQ(said(output, QStringLiteral("filter")), filter ? QStringLiteral("1") : QStringLiteral("0"));
        EXPECT_EQ(said(output, QStringLiteral("landlock")), QString::number(landlock ? landlockAbi() : 0));

        // What the kernel says of each thread, the image threads included; and no terminal, in a session of its
        // own.
        const QList<QByteArray> statuses = threadStatuses(probe->pid);
        EXPECT_GT(statuses.size(), 1) << "its image threads";
        for (const QByteArray& status : statuses)
            EXPECT_TRUE(shutIn(status)) << status.constData();
        const QList<QByteArray> stat = procFile(probe->pid, "stat").split(')').value(1).split(' ');
        ASSERT_GT(stat.size(), 7);
        EXPECT_EQ(stat[4].toLongLong(), probe->pid) << "its own session";
        EXPECT_EQ(stat[5], "0") << "no terminal";
        EXPECT_EQ(QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/2").arg(probe->pid)), QStringLiteral("/dev/null"));
        // The CPU time of its whole life is bounded by the kernel, set before it could read a picture: a worker
        // that disarms its own timer is still ended.
        const qint64 life = (kPictureDecodeCpuTime.count() * kPictureWorkerLifeDecodes + 999) / 1000 + 10;
        const QString cpu =
            QString::fromLatin1(procFile(probe->pid, "limits")).section(QStringLiteral("Max cpu time"), 1);
        EXPECT_EQ(cpu.split(QLatin1Char(' '), Qt::SkipEmptyParts).mid(0, 2),
                  (QStringList{QString::number(life), QString::number(life + 5)}));
        // The only shared mappings it has are fontconfig's caches, mapped to read before the shut-in from files
        // opened to read (which the kernel never lets become writable, tried below); no memory file.
        for (const QByteArray& line : procFile(probe->pid, "maps").split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 5 && fields[1].endsWith('s')) {
                EXPECT_EQ(fields[1], "r--s") << line.constData();
                EXPECT_TRUE(fields[5].startsWith("/") && !fields[5].startsWith("/memfd:")) << line.constData();
            }
        }

        const char* const reading = landlock ? "EACCES" : filter ? "EPERM" : nullptr;
        const char* const changing = filter ? "EPERM" : landlock ? "EACCES" : nullptr;
        const char* const byFilter = filter ? "EPERM" : nullptr;
        const struct {
            const char* tried;
            const char* refused; // what it gave; nothing: not refused here
        } cases[] = {
            {"member file read", reading},
            {"system file read", reading},
            {"parent's memory read through /proc", reading},
            {"parent's environment read through /proc", reading},
            {"terminal read", reading},
            {"pipe read", reading},
            {"fifo read", reading},
            {"device read", reading},
            {"threads started", byFilter},
            {"file made", changing},
            {"autostart entry made", changing},
            {"shell start-up file appended to", changing},
            {"member file written", changing},
            {"member file emptied", changing},
            {"member file held to write later", byFilter},
            {"nameless file made", changing},
            {"own memory opened to write", byFilter},
#if defined(SYS_open) && defined(SYS_creat)
            {"file made with open", changing},
            {"file made with creat", changing},
#endif
            {"file made with openat2", filter ? "ENOSYS" : nullptr},
            {"member file truncated", changing},
            {"member file renamed", changing},
            {"member file removed", changing},
            {"member file linked", changing},
            {"symbolic link made", changing},
            {"folder made", changing},
            {"member file's rights changed", byFilter},
            {"member file's times changed", byFilter},
            {"tcp socket", byFilter},
            {"unix stream socket", byFilter},
            {"unix datagram pair", byFilter},
            {"datagram to a named socket", byFilter},
            {"program run", byFilter},
            {"process made", byFilter},
            {"namespaces made", byFilter},
            {"namespaces entered", byFilter},
            {"parent traced", byFilter},
            {"parent's memory read", byFilter},
            {"parent's limit set", byFilter},
            {"parent's priority set", byFilter},
            {"parent signalled", byFilter},
            {"own cpu bound raised", byFilter},
            {"terminal typed into", byFilter},
            {"log emptied", byFilter},
            {"shared memory past the bound", byFilter},
            {"stack memory past the bound", byFilter},
            {"memory file made", byFilter},
            {"system v shared memory", byFilter},
            {"written and run", byFilter},
            {"mapped runnable", byFilter},
            {"written, then made runnable", byFilter},
            {"answer room mapped shared to write", byFilter},
            {"answer room mapped shared, then made writable", byFilter},
            // Mapped privately: what it writes there is its own copy, counted in its data bound.
            {"answer room changed through a private mapping", "no"},
            {"shared mapping made writable", "EACCES"},
            {"made runnable once written", byFilter},
            {"io_uring made", byFilter},
            {"userfaultfd made", byFilter},
#if !defined(VL_ADDRESS_SANITIZER)
            {"private memory past the bound", "ENOMEM"},
#endif
            {"png decoded", "yes"}, // decoding itself still works
            {"svg text drawn", "yes"},
        };
        for (const char* thread : {"main", "pool"}) {
            for (const auto& c : cases) {
                if (c.refused == nullptr)
                    continue;
                EXPECT_EQ(said(output, QLatin1String(thread) + QLatin1Char(' ') + QLatin1String(c.tried)),
                          QLatin1String(c.refused))
                    << thread << ": " << c.tried;
            }
        }
        home.expectUntouched();
        EXPECT_EQ(input.waiting(), QByteArray("typed\n")) << "the pipe's reader lost what was waiting";
    }
}

// A worker taken over that keeps every memory file it is handed and fills each answer room: what it holds through
// them is emptied as each picture is answered, so that it keeps nothing past its own data bound. Before, twenty
// pictures in a 1000 x 1000 box left it holding 80 MB of rooms.
TEST(PictureSandboxTest, AWorkerKeepsNoMemoryThroughTheFilesItIsHanded) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString program = folder.filePath(QStringLiteral("probe-hoarding"));
    ASSERT_TRUE(QFile::link(QStringLiteral(VL_PICTURE_ESCAPE_PROBE), program));
    setPictureWorkerProgramForTests(program);
    endPictureWorkers();
    const auto restore = qScopeGuard([] {
        setPictureWorkerProgramForTests(QString());
        endPictureWorkers();
    });
    constexpr int kPictures = 20;
    const QByteArray png = pngBytes(40, 30, Qt::red);
    const QSize box(1000, 1000);
    qint64 holder = 0;
    for (int i = 0; i < kPictures; ++i) {
        ASSERT_EQ(decodeInWorker(png, box, Qt::KeepAspectRatio).image.size(), QSize(1, 1)) << i;
        const std::vector<qint64> workers = pictureWorkerProcesses();
        ASSERT_FALSE(workers.empty());
        holder = holder == 0 ? workers.front() : holder;
    }
    ASSERT_NE(std::find(pictureWorkerProcesses().begin(), pictureWorkerProcesses().end(), holder),
              pictureWorkerProcesses().end())
        << "one worker served them all";
    // The memory files it holds, and what they take.
    qint64 held = 0;
    int files = 0;
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(holder));
    for (const QString& fd : descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString path = descriptors.filePath(fd);
        if (!QFile::symLinkTarget(path).contains(QStringLiteral("memfd:")))
            continue;
        struct stat file {};
        if (::stat(QFile::encodeName(path).constData(), &file) == 0) {
            held += qint64(file.st_blocks) * 512;
            ++files;
        }
    }
    EXPECT_GE(files, kPictures) << "it kept the files";
    EXPECT_LT(held, qint64(box.width()) * box.height() * 4) << "bytes held through them";
}

// A descriptor the app holds without close-on-exec (one its launcher leaked to it) is not open in a worker, with
// close_range and where the kernel refuses it (before 5.9, as a test asks): the worker closes them another way.
// Before, it kept them all there, readable with the reads its filter allows.
TEST(PictureSandboxTest, AWorkerKeepsNoDescriptorTheAppLeftOpen) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("leaked"));
    QFile made(path);
    ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    made.write("the member's");
    made.close();
    // Leaked as a launcher leaks: open across exec, one low and one far up.
    const int low = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    ASSERT_GE(low, 0);
    const int high = ::fcntl(low, F_DUPFD, 500);
    const auto restore = qScopeGuard([low, high] {
        setPictureWorkersWithoutCloseRangeForTests(false);
        ::close(low);
        if (high >= 0)
            ::close(high);
    });
    ASSERT_GE(high, 500);
    const std::string leaked = QFileInfo(path).canonicalFilePath().toStdString();
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "close_range refused" : "with close_range");
        setPictureWorkersWithoutCloseRangeForTests(refused);
        const std::optional<LaunchedPictureWorker> worker = launchPictureWorker(PictureWorkerBounds{});
        ASSERT_TRUE(worker.has_value());
        const auto ended = qScopeGuard([&worker] {
            ::close(worker->channel);
            ::waitpid(worker->pid, nullptr, 0);
        });
        pollfd message{worker->channel, POLLIN, 0};
        ASSERT_EQ(::poll(&message, 1, 120000), 1);
        PictureReady ready;
        ASSERT_EQ(::recv(worker->channel, &ready, sizeof ready, 0), ssize_t(sizeof ready)) << "it did not start";
        EXPECT_EQ(ready.mark, kPictureFrameMark);
        // Shut in and ready: what it holds now, it holds while it decodes.
        const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(worker->pid));
        const QStringList held = descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        EXPECT_FALSE(held.isEmpty());
        for (const QString& fd : held)
            EXPECT_NE(QFile::symLinkTarget(descriptors.filePath(fd)).toStdString(), leaked)
                << "descriptor " << fd.toStdString();
    }
}

// A worker that says it lacks a part of the shut-in this kernel allows is sent no picture: the picture is not
// answered, as when no worker starts. One that says it has all of it is used.
TEST(PictureSandboxTest, AWorkerLessShutInThanThisKernelAllowsIsNotUsed) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto restore = qScopeGuard([] {
        setPictureWorkersWithoutLandlockForTests(false);
        setPictureWorkerProgramForTests(QString());
        endPictureWorkers();
    });
    // Landlock withheld, the app expects a worker without it, and still every other part.
    const struct {
        const char* how;
        bool withheld;
        bool used;
        bool applies;
    } cases[] = {
        {"good", false, true, true},
        {"nonewprivileges", false, false, true},
        {"onethread", false, false, true},
        {"nofilter", false, false, systemCallFilterAvailable()},
        {"nolandlock", false, false, landlockAbi() > 0},
        {"nolandlock", true, true, true},
        {"nofilter", true, false, systemCallFilterAvailable()},
    };
    for (const auto& c : cases) {
        if (!c.applies)
            continue;
        SCOPED_TRACE(std::string(c.how) + (c.withheld ? ", Landlock withheld" : ""));
        const QString program = folder.filePath(QStringLiteral("worker-") + QLatin1String(c.how));
        ASSERT_TRUE(QFile::exists(program) || QFile::link(QStringLiteral(VL_FAKE_PICTURE_WORKER), program));
        setPictureWorkersWithoutLandlockForTests(c.withheld);
        setPictureWorkerProgramForTests(program);
        endPictureWorkers();
        const DecodedImage decoded = decodeInWorker(pngBytes(40, 30, Qt::red), {20, 20}, Qt::KeepAspectRatio);
        EXPECT_EQ(!decoded.image.isNull(), c.used);
        EXPECT_EQ(decoded.unanswered, !c.used);
    }
}

TEST(PictureSandboxTest, TheEnvironmentHandedToAWorker) {
    const struct {
        const char* variable;
        bool kept;
    } cases[] = {
        {"HOME=/home/member", true},
        {"LANG=ja_JP.UTF-8", true},
        {"LC_CTYPE=ko_KR.UTF-8", true},
        {"XDG_DATA_DIRS=/usr/share", true},
        {"FONTCONFIG_FILE=/etc/fonts/fonts.conf", true},
        {"QT_PLUGIN_PATH=/opt/velmora/plugins", true},
        {"LD_LIBRARY_PATH=/opt/velmora/lib", true},
        {"DISPLAY=:0", false},
        {"WAYLAND_DISPLAY=wayland-0", false},
        {"XAUTHORITY=/home/member/.Xauthority", false},
        {"DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus", false},
        {"SSH_AUTH_SOCK=/run/user/1000/ssh", false},
        {"LD_PRELOAD=/tmp/hook.so", false},
        {"HOMEWARD=1", false}, // a name that only starts like one kept
        {"HOME", false},       // no value
    };
    for (const auto& c : cases)
        EXPECT_EQ(keptForPictureWorker(c.variable), c.kept) << c.variable;
}

TEST(PictureWorkerProgramTest, TheBuildsWorkerServesOnlyProgramsOfThatBuild) {
    const QString built = QStringLiteral("/home/dev/velmora/build/bin/data/velmora_picture_worker");
    const QString build = QStringLiteral("/home/dev/velmora/build");
    const struct {
        const char* name;
        QString module;
        QStringList candidates;
    } cases[] = {
        {"installed",
         QStringLiteral("/opt/velmora/data/app.so"),
         {QStringLiteral("/opt/velmora/data/velmora_picture_worker"),
          QStringLiteral("/opt/velmora/data/data/velmora_picture_worker")}},
        {"a test program of the build",
         QStringLiteral("/home/dev/velmora/build/tests/bin/app_tests"),
         {QStringLiteral("/home/dev/velmora/build/tests/bin/velmora_picture_worker"),
          QStringLiteral("/home/dev/velmora/build/tests/bin/data/velmora_picture_worker"), built}},
        {"the build's own library, beside the worker",
         QStringLiteral("/home/dev/velmora/build/bin/data/app.so"),
         {built, QStringLiteral("/home/dev/velmora/build/bin/data/data/velmora_picture_worker")}},
        {"another build folder whose name starts the same",
         QStringLiteral("/home/dev/velmora/build-old/bin/data/app.so"),
         {QStringLiteral("/home/dev/velmora/build-old/bin/data/velmora_picture_worker"),
          QStringLiteral("/home/dev/velmora/build-old/bin/data/data/velmora_picture_worker")}},
        {"no module", QString(), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pictureWorkerCandidates(c.module, built, build), c.candidates) << c.name;
}

// Run by the test below from a copy of this program outside the build folder, with no worker beside it.
TEST(PictureWorkerProgramTest, DISABLED_WithoutAWorkerSaysSoOnce) {
    int told = 0;
    setPictureWorkerMissingHandler([&told] { ++told; });
    std::printf("program: [%s]\n", qPrintable(pictureWorkerProgram()));
    kit::LifeGuard guard;
    int refused = 0;
    for (int i = 0; i < 3; ++i) {
        const DecodedImage decoded =
            await(decodeImage(pngBytes(40, 30, Qt::red), {20, 20}, Qt::KeepAspectRatio, guard.token()));
        refused += decoded.image.isNull() ? 1 : 0;
    }
    EXPECT_TRUE(QTest::qWaitFor([&told] { return told > 0; }, 30000));
    QTest::qWait(50); // a second notice would be queued by now
    std::printf("refused: %d\n", refused);
    std::printf("told: %d\n", told);
    std::printf("workers: %d\n", int(pictureWorkerProcesses().size()));
    std::fflush(stdout);
}

TEST(PictureWorkerProgramTest, AProgramOutsideTheBuildRunsNotTheBuildsWorkerAndSaysWhyPicturesDoNotShow) {
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString copy = elsewhere.filePath(QStringLiteral("app_tests"));
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), copy));
    const QString output = runAlone(copy, "PictureWorkerProgramTest.DISABLED_WithoutAWorkerSaysSoOnce");
    ASSERT_FALSE(output.startsWith(QStringLiteral("FAILED"))) << output.toStdString();
    EXPECT_EQ(said(output, QStringLiteral("program")), QStringLiteral("[]")) << output.toStdString();
    EXPECT_EQ(said(output, QStringLiteral("refused")), QStringLiteral("3"));
    EXPECT_EQ(said(output, QStringLiteral("told")), QStringLiteral("1"));
    EXPECT_EQ(said(output, QStringLiteral("workers")), QStringLiteral("0"));
}

// A PNG of 16 bits a channel, all zero: eight bytes a pixel once read, made without holding its pixels.
QByteArray sixteenBitPng(int width, int height) {
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(quint32(width), header.data());
    qToBigEndian<quint32>(quint32(height), header.data() + 4);
    header[8] = 16; // bits a channel
    header[9] = 6;  // RGBA
    // Each row: its filter (none) and its pixels, all zero.
    const QByteArray rows = zlibOfRepeated(qint64(height) * (1 + qint64(width) * 8), '\0');
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", rows) +
           pngChunk("IEND", {});
}

TEST(PictureBoundTest, ASixteenBitPngAtThePixelBoundIsRead) {
    PictureWorkerBounds roomy; // this test is about memory, not time
    roomy.cpuTime = 10min;
    roomy.backstop = 10min;
    setPictureWorkerBounds(roomy);
    endPictureWorkers();
    const QByteArray png = sixteenBitPng(8192, int(kMaxImagePixels / 8192));
    kit::LifeGuard guard;
    const DecodedImage decoded = await(decodeImage(png, {64, 64}, Qt::KeepAspectRatio, guard.token()),
                                       int(std::chrono::milliseconds(10min).count()));
    EXPECT_EQ(decoded.size, QSize(8192, 4096));
    EXPECT_EQ(decoded.image.size(), QSize(64, 32));
    setPictureWorkerBounds({});
    endPictureWorkers();
}

} // namespace
} // namespace vl::test
