/*
 * Runs server.js under node as a child process and learns its port from standard output. start()
 * blocks until that line arrives, so url() is useful only after it returns true; freeze() and
 * thaw() act on the running child through POSIX signals.
 */
#include "tests/support/socketio/reference_server.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

#include <csignal>

namespace vl::test {

ReferenceServer::~ReferenceServer() { kill(); }

QString ReferenceServer::supportDir() { return QStringLiteral(VL_SIO_SUPPORT_DIR); }

bool ReferenceServer::start(const QJsonObject& options) {
    if (!QFileInfo::exists(supportDir() + QStringLiteral("/node_modules/socket.io"))) {
        error_ = QStringLiteral("node_modules missing: run npm ci in ") + supportDir();
        return false;
    }
    process_.setWorkingDirectory(supportDir());
    process_.start(QStringLiteral("node"), {QStringLiteral("server.js"),
                                            QString::fromUtf8(QJsonDocument(options).toJson(QJsonDocument::Compact))});
    if (!process_.waitForStarted(10000)) {
        error_ = QStringLiteral("node did not start: ") + process_.errorString();
        return false;
    }
    QByteArray out;
    // The line may arrive in pieces, so collect until the newline; the 10 seconds limit each wait,
    // not the whole loop.
    while (!out.contains('\n')) {
        if (!process_.waitForReadyRead(10000)) {
            error_ = QStringLiteral("no port from the server: ") + QString::fromUtf8(process_.readAllStandardError());
            return false;
        }
        out += process_.readAllStandardOutput();
    }
    // Text that is not a number parses as 0, which counts as a failed start.
    port_ = static_cast<quint16>(out.trimmed().toUInt());
    return port_ != 0;
}

void ReferenceServer::kill() {
    if (process_.state() == QProcess::NotRunning)
        return;
    thaw();
    process_.kill();
    process_.waitForFinished(5000);
}

void ReferenceServer::freeze() {
    // The process id is 0 when nothing runs, and signalling 0 would stop the whole process group,
    // the test included. The :: selects the POSIX function over the member kill().
    if (process_.processId() > 0)
        ::kill(static_cast<pid_t>(process_.processId()), SIGSTOP);
}

void ReferenceServer::thaw() {
    if (process_.processId() > 0)
        ::kill(static_cast<pid_t>(process_.processId()), SIGCONT);
}

QUrl ReferenceServer::url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port_)); }

QString ReferenceServer::log() {
    // Reading drains the pipe, so the text is gathered in log_ and each call returns the earlier
    // output too.
    log_ += QString::fromUtf8(process_.readAllStandardError());
    return log_;
}

} // namespace vl::test
