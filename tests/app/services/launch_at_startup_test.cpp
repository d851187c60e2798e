/*
 * Tests switching the start at login on and off, through the Windows registry tool and through a
 * desktop entry in the autostart folder. In both, setEnabled makes its change and then returns the
 * state it reads back, so the result means "is on now" and not "it worked". The registry tests
 * pass in a process runner that records its arguments, while the autostart tests write real files
 * below a temporary folder.
 */
#include "app/services/launch_at_startup.h"

#include "tests/support/await.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <stdexcept>

namespace vl {
namespace {

using test::await;

const QString kKey = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");

// Records every run and answers from a stand-in registry: query succeeds while the value exists, add
// creates it, delete fails when it is missing.
struct FakeReg {
    QList<QStringList> runs;
    bool exists = false;
    bool failWrites = false;

    ProcessRunner runner() {
        // The closure holds a pointer to this object, so the FakeReg must outlive the service that
        // uses the runner.
        return [this](QString program, QStringList arguments) -> QCoro::Task<int> {
            EXPECT_EQ(program, QStringLiteral("reg"));
            runs.push_back(arguments);
            const QString op = arguments.value(0);
            // Failure is the starting value, so a blocked write, a delete of a missing value and
            // an unknown operation all end with exit code 1.
            int code = 1;
            if (op == QStringLiteral("query")) {
                code = exists ? 0 : 1;
            } else if (op == QStringLiteral("add") && !failWrites) {
                exists = true;
                code = 0;
            } else if (op == QStringLiteral("delete") && !failWrites && exists) {
                exists = false;
                code = 0;
            }
            co_return code;
        };
    }
};

TEST(RegistryLaunchAtStartup, ArgumentListsAndReadBack) {
    const QString exe = QStringLiteral("C:\\Program Files\\Velmora\\velmora_mobile.exe");
    const QStringList query{QStringLiteral("query"), kKey, QStringLiteral("/v"), QStringLiteral("Velmora")};
    // The path is stored with its own quotes because it contains a blank. Without them the command
    // line could be split after "Program".
    const QStringList add{QStringLiteral("add"), kKey,
                          QStringLiteral("/v"),  QStringLiteral("Velmora"),
                          QStringLiteral("/t"),  QStringLiteral("REG_SZ"),
                          QStringLiteral("/d"),  QStringLiteral("\"C:\\Program Files\\Velmora\\velmora_mobile.exe\""),
                          QStringLiteral("/f")};
    const QStringList remove{QStringLiteral("delete"), kKey, QStringLiteral("/v"), QStringLiteral("Velmora"),
                             QStringLiteral("/f")};
    FakeReg reg;
    RegistryLaunchAtStartup service(reg.runner(), exe);

    EXPECT_TRUE(await(service.isSupported()));
    EXPECT_FALSE(await(service.isEnabled()));
    EXPECT_TRUE(await(service.setEnabled(true)));
    EXPECT_TRUE(await(service.setEnabled(true))); // overwrites without a prompt
    EXPECT_FALSE(await(service.setEnabled(false)));
    // Removed by hand already: the delete fails, the read-back still says off.
    EXPECT_FALSE(await(service.setEnabled(false)));
    // The first query belongs to isEnabled, and isSupported runs nothing. Each of the four
    // setEnabled calls then adds its write and one query, nine runs in all.
    const QList<QStringList> expected{query, add, query, add, query, remove, query, remove, query};
    EXPECT_EQ(reg.runs, expected);
}

TEST(RegistryLaunchAtStartup, FailedWriteReportsWhatTheRegistryHolds) {
    FakeReg reg;
    reg.failWrites = true;
    RegistryLaunchAtStartup service(reg.runner(), QStringLiteral("C:\\v.exe"));
    // The add is refused and the query finds no value, so the answer is off. Below, a refused
    // delete leaves the value in place and the answer to "switch off" is still on.
    EXPECT_FALSE(await(service.setEnabled(true)));
    reg.exists = true;
    EXPECT_TRUE(await(service.setEnabled(false)));
}

TEST(RegistryLaunchAtStartup, ToolThatCannotStartFails) {
    RegistryLaunchAtStartup service(
        [](QString, QStringList) -> QCoro::Task<int> {
            throw std::runtime_error("The system cannot find the file specified.");
            // Not reached, but it makes the lambda a coroutine, so the exception travels in the
            // task and comes out at the await.
            co_return 0;
        },
        QStringLiteral("C:\\v.exe"));
    EXPECT_THROW(await(service.isEnabled()), std::runtime_error);
    EXPECT_THROW(await(service.setEnabled(true)), std::runtime_error);
}

TEST(RegistryLaunchAtStartup, DefaultRunnerStartsARealProgram) {
    // An exit code other than zero is a normal result and is handed back. Only a program that
    // cannot be started throws.
    EXPECT_EQ(await(runProcess(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exit 3")})), 3);
    EXPECT_THROW(await(runProcess(QStringLiteral("/nonexistent/reg"), {})), std::runtime_error);
}

TEST(AutostartLaunchAtStartup, WritesReadsBackAndRemovesTheEntry) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString exe = QStringLiteral("/opt/Velmora Apps/$HOME/velmora_mobile");
    AutostartLaunchAtStartup service(home.path(), exe);
    const QString path = QDir(home.path()).filePath(QStringLiteral("autostart/velmora.desktop"));
    EXPECT_EQ(service.entryPath(), path);

    EXPECT_TRUE(await(service.isSupported()));
    EXPECT_FALSE(await(service.isEnabled()));
    EXPECT_TRUE(await(service.setEnabled(true))); // creates the autostart folder too
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString entry = QString::fromUtf8(file.readAll());
    // Closed before the entry is rewritten, because the same QFile is opened again below and
    // cannot be opened twice.
    file.close();
    EXPECT_TRUE(entry.startsWith(QStringLiteral("[Desktop Entry]\n")));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nType=Application\n")));
    // The blank stays inside the quotes and "$" is escaped, so the path is never split or expanded.
    EXPECT_TRUE(entry.contains(QStringLiteral("\nExec=\"/opt/Velmora Apps/\\\\$HOME/velmora_mobile\"\n")))
        << entry.toStdString();

    // Started from another folder: switching on again writes the new path.
    AutostartLaunchAtStartup moved(home.path(), QStringLiteral("/usr/bin/velmora_mobile"));
    EXPECT_TRUE(await(moved.setEnabled(true)));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains(QStringLiteral("\nExec=\"/usr/bin/velmora_mobile\"\n")));
    file.close();

    // Both services share the folder and so the entry path, which lets this one remove the entry
    // the other wrote.
    EXPECT_FALSE(await(service.setEnabled(false)));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(await(service.setEnabled(false))); // already gone: still off, no error
}

TEST(AutostartLaunchAtStartup, EntryDisabledByAnotherToolReadsOff) {
    QTemporaryDir home;
    AutostartLaunchAtStartup service(home.path(), QStringLiteral("/usr/bin/velmora_mobile"));
    ASSERT_TRUE(await(service.setEnabled(true)));
    QFile file(service.entryPath());
    ASSERT_TRUE(file.open(QIODevice::Append));
    // In a desktop entry this key means "treat as deleted". The file is still there, so isEnabled
    // has to look at its content and not only at its existence.
    file.write("Hidden=true\n");
    file.close();
    EXPECT_FALSE(await(service.isEnabled()));
}

TEST(AutostartLaunchAtStartup, FollowsXdgConfigHome) {
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    EXPECT_EQ(AutostartLaunchAtStartup().entryPath(),
              QDir(home.path()).filePath(QStringLiteral("autostart/velmora.desktop")));
    // The XDG rules accept only absolute paths here, so a relative one is ignored and ~/.config is
    // used.
    qputenv("XDG_CONFIG_HOME", "relative/ignored");
    EXPECT_EQ(AutostartLaunchAtStartup().entryPath(),
              QDir::homePath() + QStringLiteral("/.config/autostart/velmora.desktop"));
    // The environment belongs to the whole process, so the variable must not stay set for later
    // tests.
    qunsetenv("XDG_CONFIG_HOME");
}

// Two layers of escaping add up. Quoting puts a backslash before a quote, backtick, dollar or
// backslash, and the desktop entry's string rules then double every backslash. A quote thus gets
// two backslashes in front, and a single backslash becomes four.
TEST(AutostartExecValue, EscapesReservedCharacters) {
    const struct {
        const char* path;
        const char* exec;
    } cases[] = {
        {"/usr/bin/velmora", "\"/usr/bin/velmora\""},
        {"/a b/v", "\"/a b/v\""},
        {"/a\"b`c", "\"/a\\\\\"b\\\\`c\""},
        {"/a\\b", "\"/a\\\\\\\\b\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(autostartExecValue(QString::fromUtf8(c.path)), QString::fromUtf8(c.exec)) << c.path;
}

} // namespace
} // namespace vl
