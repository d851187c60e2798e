#include "app/shell/single_launch.h"

#include <QApplication>
#include <QByteArray>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QWidget>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

namespace vl {

namespace {

const QByteArray kRequest = QByteArrayLiteral("raise");
const QByteArray kAnswer = QByteArrayLiteral("ok");
constexpr qint64 kLongestRequest = 64;
// Between a failed connection and the next try: the running copy may be between its lock and its socket.
constexpr unsigned long kRetryMs = 50;

// Only this user's own processes may ask: the socket sits in a folder only this user can enter, and the
// kernel's word on the peer is checked too (root can enter any folder).
bool peerIsThisUser(qintptr descriptor) {
    ucred peer{};
    socklen_t size = sizeof(peer);
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return false;
    return peer.uid == ::geteuid();
}

int remainingMs(const QDeadlineTimer& deadline) {
    return static_cast<int>(std::max<qint64>(0, deadline.remainingTime()));
}

QString socketPath(const QString& runtimeFolder, const QString& dataFolder) {
    return QDir(runtimeFolder).filePath(SingleLaunch::nameFor(dataFolder) + QStringLiteral(".socket"));
}

} // namespace

SingleLaunch::SingleLaunch(QString dataFolder, QString runtimeFolder, std::function<void()> bringForward)
    : dataFolder_(std::move(dataFolder)),
      runtimeFolder_(std::move(runtimeFolder)),
      bringForward_(std::move(bringForward)) {}

SingleLaunch::~SingleLaunch() {
    delete server_.data(); // closes the socket and removes its file, before the lock goes
    if (lock_)
        lock_->unlock();
}

QString SingleLaunch::nameFor(const QString& dataFolder) {
    const QFileInfo info(dataFolder);
    QString path = info.canonicalFilePath(); // one folder under any of its names
    if (path.isEmpty())
        path = QDir::cleanPath(info.absoluteFilePath());
    const QByteArray hash = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    return QStringLiteral("velmora-") + QString::fromLatin1(hash);
}

bool SingleLaunch::isPrivateFolder(const QString& folder) {
    if (folder.isEmpty())
        return false;
    struct stat info {};
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

SingleLaunch::Outcome SingleLaunch::claim(std::chrono::milliseconds answerWithin) {
    if (!isPrivateFolder(runtimeFolder_)) {
        qWarning().noquote() << "[single_launch] claim failure: no private runtime folder at" << runtimeFolder_;
        return Outcome::unguarded;
    }
    lock_ = std::make_unique<QLockFile>(QDir(runtimeFolder_).filePath(nameFor(dataFolder_) + QStringLiteral(".lock")));
    // Only a copy that is gone lets go of the folder, however long it has run.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0)) {
        listen();
        return Outcome::first;
    }
    if (lock_->error() != QLockFile::LockFailedError) {
        qWarning().noquote() << "[single_launch] claim failure: lock error" << lock_->error();
        lock_.reset();
        return Outcome::unguarded;
    }
    return askRunningCopy(answerWithin);
}

SingleLaunch::Outcome SingleLaunch::askRunningCopy(std::chrono::milliseconds answerWithin) {
    const QDeadlineTimer deadline(answerWithin);
    const QString path = socketPath(runtimeFolder_, dataFolder_);
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (socket.waitForConnected(remainingMs(deadline))) {
            socket.write(kRequest + '\n');
            QByteArray reply;
            if (socket.waitForBytesWritten(remainingMs(deadline))) {
                while (!reply.contains('\n') &&
                       (socket.bytesAvailable() > 0 || socket.waitForReadyRead(remainingMs(deadline))))
                    reply += socket.readAll();
            }
            if (reply.trimmed() == kAnswer)
                return Outcome::handedOff;
            break;
        }
        // Nobody listens: the holder is still starting, or it ended a moment ago and the folder is free now.
        if (lock_->tryLock(0)) {
            listen();
            return Outcome::first;
        }
        if (deadline.hasExpired())
            break;
        QThread::msleep(kRetryMs);
    }
    qWarning().noquote() << "[single_launch] hand-off failure: the copy running on" << dataFolder_ << "did not answer";
    lock_.reset();
    return Outcome::unanswered;
}

void SingleLaunch::listen() {
    const QString path = socketPath(runtimeFolder_, dataFolder_);
    QLocalServer::removeServer(path); // left by a copy that ended without closing it; the lock is ours now
    server_ = new QLocalServer(QCoreApplication::instance());
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(server_, &QLocalServer::newConnection, server_, [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection())
            answer(peer);
    });
    if (!server_->listen(path)) {
        // Later launches find the lock held and nobody answering: they end rather than end this session.
        qWarning().noquote() << "[single_launch] listen failure:" << server_->errorString();
    }
}

void SingleLaunch::answer(QLocalSocket* peer) {
    QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    if (!peerIsThisUser(peer->socketDescriptor())) {
        qWarning().noquote() << "[single_launch] refused a launch of another user";
        peer->abort();
        peer->deleteLater();
        return;
    }
    const auto read = [this, peer] {
        if (!peer->canReadLine()) {
            if (peer->bytesAvailable() > kLongestRequest)
                peer->abort();
            return;
        }
        if (peer->readLine(kLongestRequest).trimmed() == kRequest) {
            if (bringForward_)
                bringForward_();
            peer->write(kAnswer + '\n');
            peer->flush();
        }
        peer->disconnectFromServer();
    };
    QObject::connect(peer, &QLocalSocket::readyRead, peer, read);
    if (peer->bytesAvailable() > 0)
        read();
}

std::optional<int> handOffToRunningCopy() {
    static std::unique_ptr<SingleLaunch> claimed; // the process's claim, until it ends
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QDir().mkpath(data); // named by its canonical path, which only an existing folder has
    // An engine started again in this process (tests do) is the same copy.
    if (claimed && SingleLaunch::nameFor(claimed->dataFolder()) == SingleLaunch::nameFor(data))
        return std::nullopt;
    claimed.reset();
    auto launch = std::make_unique<SingleLaunch>(
        data, QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation), &bringAppWindowForward);
    switch (launch->claim()) {
    case SingleLaunch::Outcome::first:
        claimed = std::move(launch);
        return std::nullopt;
    case SingleLaunch::Outcome::unguarded:
        return std::nullopt;
    case SingleLaunch::Outcome::handedOff:
        qInfo().noquote() << "[single_launch] the client already runs on" << data << "and was brought forward";
        return 0;
    case SingleLaunch::Outcome::unanswered:
        break;
    }
    return 1;
}

void bringAppWindowForward() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        const bool ours = top->findChild<QWidget*>(QStringLiteral("velmora_root")) != nullptr ||
                          top->findChild<QWidget*>(QStringLiteral("velmora_start_failure")) != nullptr;
        if (!ours || !top->isVisible())
            continue; // a window not shown yet comes up with its first frame anyway
        top->setWindowState((top->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        top->raise();
        top->activateWindow();
    }
}

} // namespace vl
