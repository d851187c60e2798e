#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace vl {

// Runs a program with arguments to its end and completes with its exit code. Throws when the program
// cannot be started at all (the operating system's error text).
using ProcessRunner = std::function<QCoro::Task<int>(QString program, QStringList arguments)>;

// The real runner over QProcess, awaited without blocking the UI thread; the output is not read.
QCoro::Task<int> runProcess(QString program, QStringList arguments);

// Whether the operating system starts the client when the user signs in. The state lives only in the
// system (the registry on Windows, the autostart folder on Linux); nothing is kept by the client.
class LaunchAtStartup {
public:
    virtual ~LaunchAtStartup() = default;
    virtual QCoro::Task<bool> isSupported() = 0;
    virtual QCoro::Task<bool> isEnabled() = 0;
    // Adds or removes the entry, then completes with what the system holds afterwards.
    virtual QCoro::Task<bool> setEnabled(bool on) = 0;
};

// Windows: the value "Velmora" under the current user's Run key, through the "reg" tool.
class RegistryLaunchAtStartup : public LaunchAtStartup {
public:
    static inline const QString runKey = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    static inline const QString valueName = QStringLiteral("Velmora");

    // `executable`: the full path of the running program (its own path when empty).
    explicit RegistryLaunchAtStartup(ProcessRunner runner = runProcess, QString executable = {});
    QCoro::Task<bool> isSupported() override;
    QCoro::Task<bool> isEnabled() override;
    QCoro::Task<bool> setEnabled(bool on) override;

private:
    ProcessRunner runner_;
    QString executable_;
};

// Linux: a desktop entry "velmora.desktop" in the user's autostart folder ($XDG_CONFIG_HOME/autostart,
// else ~/.config/autostart).
class AutostartLaunchAtStartup : public LaunchAtStartup {
public:
    // `configHome`: the base folder (from the environment when empty); `executable` as above.
    explicit AutostartLaunchAtStartup(QString configHome = {}, QString executable = {});
    QCoro::Task<bool> isSupported() override;
    QCoro::Task<bool> isEnabled() override;
    QCoro::Task<bool> setEnabled(bool on) override;

    QString entryPath() const;

private:
    QString configHome_;
    QString executable_;
};

// The desktop entry's Exec value for a program path: quoted, with the characters the entry format
// reserves escaped.
QString autostartExecValue(const QString& executable);

// The one instance for this platform, for the life of the process.
std::shared_ptr<LaunchAtStartup> launchAtStartup();
// Test seam: replaces the process-wide instance (nullptr goes back to the default).
void setLaunchAtStartup(std::shared_ptr<LaunchAtStartup> instance);

} // namespace vl
