#include "app/services/launch_at_startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <qcoro/qcorosignal.h>

#include <stdexcept>

namespace vl {

namespace {

QString runningExecutable(const QString& given) {
    if (!given.isEmpty())
        return given;
    return QDir::toNativeSeparators(QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath());
}

std::shared_ptr<LaunchAtStartup>& launchAtStartupSlot() {
    static std::shared_ptr<LaunchAtStartup> instance;
    return instance;
}

} // namespace

QCoro::Task<int> runProcess(QString program, QStringList arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    // Waits for the end by state, not by a time-out: a program that cannot start ends at once instead
    // of holding the switch for the default wait.
    process.start(program, arguments);
    while (process.state() != QProcess::NotRunning) {
        auto changed = qCoro(&process, &QProcess::stateChanged);
        co_await std::move(changed);
    }
    if (process.error() == QProcess::FailedToStart)
        throw std::runtime_error(process.errorString().toStdString());
    if (process.exitStatus() != QProcess::NormalExit)
        co_return -1;
    co_return process.exitCode();
}

RegistryLaunchAtStartup::RegistryLaunchAtStartup(ProcessRunner runner, QString executable)
    : runner_(std::move(runner)), executable_(std::move(executable)) {}

QCoro::Task<bool> RegistryLaunchAtStartup::isSupported() { co_return true; }

QCoro::Task<bool> RegistryLaunchAtStartup::isEnabled() {
    const QStringList arguments{QStringLiteral("query"), runKey, QStringLiteral("/v"), valueName};
    auto run = runner_(QStringLiteral("reg"), arguments);
    const int code = co_await std::move(run);
    co_return code == 0;
}

QCoro::Task<bool> RegistryLaunchAtStartup::setEnabled(bool on) {
    QStringList arguments;
    if (on) {
        const QString data = QLatin1Char('"') + runningExecutable(executable_) + QLatin1Char('"');
        arguments = {QStringLiteral("add"), runKey,
                     QStringLiteral("/v"),  valueName,
                     QStringLiteral("/t"),  QStringLiteral("REG_SZ"),
                     QStringLiteral("/d"),  data,
                     QStringLiteral("/f")};
    } else {
        arguments = {QStringLiteral("delete"), runKey, QStringLiteral("/v"), valueName, QStringLiteral("/f")};
    }
    // The exit code is not the answer: deleting a missing value fails harmlessly, so read back instead.
    auto run = runner_(QStringLiteral("reg"), arguments);
    co_await std::move(run);
    auto readBack = isEnabled();
    co_return co_await std::move(readBack);
}

QString autostartExecValue(const QString& executable) {
    // Inside quotes the entry format reserves " ` $ and \, each escaped by a backslash; the value itself
    // then escapes every backslash once more.
    QString quoted;
    for (const QChar c : executable) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

AutostartLaunchAtStartup::AutostartLaunchAtStartup(QString configHome, QString executable)
    : configHome_(std::move(configHome)), executable_(std::move(executable)) {}

QString AutostartLaunchAtStartup::entryPath() const {
    QString base = configHome_;
    if (base.isEmpty())
        base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The autostart standard ignores a relative XDG_CONFIG_HOME.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return QDir(base).filePath(QStringLiteral("autostart/velmora.desktop"));
}

QCoro::Task<bool> AutostartLaunchAtStartup::isSupported() { co_return true; }

QCoro::Task<bool> AutostartLaunchAtStartup::isEnabled() {
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        co_return false;
    // An entry that another tool marked hidden or disabled does not start the client.
    const QString text = QString::fromUtf8(file.readAll());
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line == QStringLiteral("Hidden=true") || line == QStringLiteral("X-GNOME-Autostart-enabled=false"))
            co_return false;
    }
    co_return true;
}

QCoro::Task<bool> AutostartLaunchAtStartup::setEnabled(bool on) {
    const QString path = entryPath();
    if (on) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=Velmora\nExec=") +
                                  autostartExecValue(runningExecutable(executable_)) +
                                  QStringLiteral("\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
            file.write(entry.toUtf8());
            file.commit(); // a failed write leaves the folder as it was; the read-back tells
        }
    } else {
        QFile::remove(path);
    }
    auto readBack = isEnabled();
    co_return co_await std::move(readBack);
}

std::shared_ptr<LaunchAtStartup> launchAtStartup() {
    auto& slot = launchAtStartupSlot();
    if (!slot) {
#ifdef Q_OS_WIN
        slot = std::make_shared<RegistryLaunchAtStartup>();
#else
        slot = std::make_shared<AutostartLaunchAtStartup>();
#endif
    }
    return slot;
}

void setLaunchAtStartup(std::shared_ptr<LaunchAtStartup> instance) { launchAtStartupSlot() = std::move(instance); }

} // namespace vl
