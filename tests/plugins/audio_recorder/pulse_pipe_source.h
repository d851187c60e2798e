/*
 * Runs a pulseaudio process out of a temporary folder that holds its script, its socket and the
 * pipe. start() writes the script, launches the server, waits for socket and pipe to appear and
 * then points this process at the socket through PULSE_SERVER. It has to succeed before write() is
 * called, because the server creates the pipe, and before the code under test connects.
 */
#pragma once
// A private PulseAudio server whose default input is a pipe: what a test writes into the pipe is what the
// microphone hears. Ended by its own process id.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

namespace vl::test {

class PulsePipeSource {
public:
    // Empty when it started; else why not.
    QString start() {
        const QString binary = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (binary.isEmpty())
            return QStringLiteral("pulseaudio is not installed (scripts/setup installs it)");
        if (!dir_.isValid())
            return QStringLiteral("no temporary folder");
        const QString script = dir_.filePath(QStringLiteral("server.pa"));
        QFile file(script);
        if (!file.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write the server script");
        // The format given here is what write() has to be fed: signed 16-bit little-endian, mono,
        // 16000 samples a second, so 32000 bytes make one second.
        file.write(QStringLiteral("load-module module-native-protocol-unix socket=%1 auth-anonymous=1\n"
                                  "load-module module-pipe-source source_name=vl_test_mic file=%2 format=s16le "
                                  "rate=16000 channels=1\n"
                                  "set-default-source vl_test_mic\n")
                       .arg(socketPath(), pipePath())
                       .toUtf8());
        // Closing flushes the script to disk before the server is started to read it.
        file.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Home and runtime folders move into the temporary one, which keeps the user's own
        // PulseAudio settings and sockets out of the test.
        env.insert(QStringLiteral("HOME"), dir_.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
        env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), dir_.filePath(QStringLiteral("runtime")));
        // Kept off every bus, so servers of tests running side by side do not fight over one bus name.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + dir_.filePath("no-bus"));
        env.remove(QStringLiteral("DISPLAY"));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // -n skips the default script, so just the one given with -F is loaded. Without a daemon
        // the server stays the direct child that process_ can kill, and the idle time of -1 keeps
        // it running while no client is connected.
        process_.start(binary, {QStringLiteral("-n"), QStringLiteral("-F"), script, QStringLiteral("--daemonize=no"),
                                QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                                QStringLiteral("--disable-shm=yes"), QStringLiteral("--log-level=error")});
        if (!process_.waitForStarted(5000))
            return QStringLiteral("pulseaudio did not start");
        // Being started does not mean being ready: this polls for both files, for up to 100 * 50
        // ms = 5 seconds.
        for (int i = 0; i < 100 && !(QFile::exists(socketPath()) && QFile::exists(pipePath())); ++i)
            QThread::msleep(50);
        if (!QFile::exists(socketPath()))
            return QStringLiteral("pulseaudio did not open its socket");
        // Set last, so a failed start leaves the environment as it was. It applies to the whole
        // test process.
        qputenv("PULSE_SERVER", ("unix:" + socketPath()).toUtf8());
        return {};
    }

    // Blocks while the pipe is full; run it off the UI thread.
    bool write(const QByteArray& pcm) const {
        // Opening a pipe for writing alone also waits until some process has it open for reading.
        const int fd = ::open(QFile::encodeName(pipePath()).constData(), O_WRONLY);
        if (fd < 0)
            return false;
        qsizetype at = 0;
        // One call may take just part of the data, so the loop goes on from where the last one
        // ended; an error leaves it early and the result is false.
        while (at < pcm.size()) {
            const ssize_t n = ::write(fd, pcm.constData() + at, static_cast<size_t>(pcm.size() - at));
            if (n <= 0)
                break;
            at += n;
        }
        ::close(fd);
        // True means that all bytes went into the pipe, not that the server has read them yet.
        return at == pcm.size();
    }

    // Waits for the end after the kill, so the server is gone before its folder is removed.
    ~PulsePipeSource() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

private:
    QString socketPath() const { return dir_.filePath(QStringLiteral("native")); }
    QString pipePath() const { return dir_.filePath(QStringLiteral("mic.fifo")); }

    // Declared before process_ and so destroyed after it: the folder outlives the process that
    // uses it.
    QTemporaryDir dir_{QDir::tempPath() + QStringLiteral("/vl-pulse-XXXXXX")};
    QProcess process_;
};

} // namespace vl::test
