#include "app/shell/single_launch.h"

#include "app/config/locale.h"
#include "app/l10n/localization_scope.h"
#include "app/state/theme_controller.h"
#include "app/theme/app_theme.h"
#include "app/theme/system_appearance.h"
#include "kit/prefs/prefs_store.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/plain_label.h"

#include <QApplication>
#include <QByteArray>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace vl {

namespace {

const QByteArray kRequest = QByteArrayLiteral("raise");
const QByteArray kAnswer = QByteArrayLiteral("ok");
constexpr qint64 kLongestRequest = 64;
constexpr qint64 kLongestRecord = 4096;
// Between tries: the running copy may be between its lock and its socket.
constexpr unsigned long kRetryMs = 50;
// Between tries once the member has been told, while the event loop runs.
constexpr int kLateRetryMs = 250;
// A socket's path must fit the address's fixed field with its terminating zero.
constexpr qsizetype kLongestSocketPath = static_cast<qsizetype>(sizeof(sockaddr_un::sun_path)) - 1;
const QString kOwnFolderPrefix = QStringLiteral("velmora-");
const QString kOwnFolderPattern = kOwnFolderPrefix + QStringLiteral("XXXXXX");
const QString kSocketInOwnFolder = QStringLiteral("socket");

// The kernel's word on the process at the other end of a local socket.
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

bool fitsSocketPath(const QString& path) { return QFile::encodeName(path).size() <= kLongestSocketPath; }

// The socket path the holder wrote, once it is whole: one absolute path ending in a line break.
QString readRecord(int fd) {
    QByteArray bytes(kLongestRecord, Qt::Uninitialized);
    const ssize_t read = ::pread(fd, bytes.data(), static_cast<size_t>(bytes.size()), 0);
    if (read <= 0)
        return {};
    bytes.truncate(read);
    const qsizetype end = bytes.indexOf('\n');
    if (end <= 0)
        return {};
    const QString path = QFile::decodeName(bytes.left(end));
    if (!path.startsWith(QLatin1Char('/')) || !fitsSocketPath(path) || bytes.left(end).contains('\0'))
        return {};
    return path;
}

bool writeRecord(int fd, const QString& socket) {
    const QByteArray bytes = QFile::encodeName(socket) + '\n';
    // Written over the old one, then cut: a reader sees the old path, the new one or a part without its line
    // break, never a mix that reads as a path.
    return ::pwrite(fd, bytes.constData(), static_cast<size_t>(bytes.size()), 0) == bytes.size() &&
           ::ftruncate(fd, bytes.size()) == 0;
}

bool ownedPrivate(const struct stat& info) {
    return info.st_uid == ::geteuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// What a copy that ended without closing left: its socket file and the folder it made for it. Only a socket of
// this user's in a private folder of this user's is removed, and the folder only when this client made it.
void removeLeftSocket(const QString& path) {
    struct stat socket {};
    struct stat folder {};
    const QString parent = QFileInfo(path).absolutePath();
    if (::lstat(QFile::encodeName(path).constData(), &socket) != 0 || !S_ISSOCK(socket.st_mode) ||
        socket.st_uid != ::geteuid())
        return;
    if (::lstat(QFile::encodeName(parent).constData(), &folder) != 0 || !S_ISDIR(folder.st_mode) ||
        !ownedPrivate(folder))
        return;
    ::unlink(QFile::encodeName(path).constData());
    if (QFileInfo(parent).fileName().startsWith(kOwnFolderPrefix) && QFileInfo(path).fileName() == kSocketInOwnFolder)
        ::rmdir(QFile::encodeName(parent).constData()); // fails, harmlessly, unless it is empty
}

} // namespace

SingleLaunch::SingleLaunch(QString dataFolder, QStringList socketPlaces, std::function<void()> bringForward)
    : dataFolder_(std::move(dataFolder)),
      socketPlaces_(std::move(socketPlaces)),
      bringForward_(std::move(bringForward)) {}

SingleLaunch::~SingleLaunch() {
    delete retryTimer_.data();
    delete pending_.data();
    delete server_.data(); // closes the socket and removes its file, before the lock goes
    if (!ownFolder_.isEmpty())
        ::rmdir(QFile::encodeName(ownFolder_).constData());
    if (lockFd_ >= 0)
        ::close(lockFd_); // lets go of the lock
}

QString SingleLaunch::lockPathFor(const QString& dataFolder) {
    return QDir(dataFolder).filePath(QStringLiteral("launch.lock"));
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
    return S_ISDIR(info.st_mode) && ownedPrivate(info);
}

QStringList SingleLaunch::defaultSocketPlaces() {
    QStringList places;
    for (const QString& place : {QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation), QDir::tempPath(),
                                 QStringLiteral("/tmp")}) {
        if (!place.isEmpty() && !places.contains(place))
            places.append(place);
    }
    return places;
}

SingleLaunch::Outcome SingleLaunch::claim(std::chrono::milliseconds answerWithin) {
    // The lock sits in the data folder itself, so every copy on the folder meets there, whatever its runtime
    // folder and under whatever name it reaches the folder.
    const QByteArray lockPath = QFile::encodeName(lockPathFor(dataFolder_));
    lockFd_ = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd_ < 0) {
        qWarning().noquote() << "[single_launch] claim failure: cannot open" << lockPathFor(dataFolder_) << ":"
                             << std::strerror(errno);
        return Outcome::unguarded;
    }
    const QDeadlineTimer deadline(answerWithin);
    for (;;) {
        if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) {
            const QString left = readRecord(lockFd_);
            if (!listen()) {
                // A lock nobody can reach would turn every later launch away: this copy runs without it.
                qWarning().noquote() << "[single_launch] listen failure: no place for a socket among"
                                     << socketPlaces_.join(QStringLiteral(", "));
                ::close(std::exchange(lockFd_, -1));
                return Outcome::unguarded;
            }
            if (!writeRecord(lockFd_, socketPath_)) {
                qWarning().noquote() << "[single_launch] claim failure: cannot write" << lockPathFor(dataFolder_) << ":"
                                     << std::strerror(errno);
                delete server_.data();
                if (!ownFolder_.isEmpty())
                    ::rmdir(QFile::encodeName(std::exchange(ownFolder_, {})).constData());
                socketPath_.clear();
                ::close(std::exchange(lockFd_, -1));
                return Outcome::unguarded;
            }
            if (!left.isEmpty() && left != socketPath_)
                removeLeftSocket(left);
            return Outcome::first;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            qWarning().noquote() << "[single_launch] claim failure: lock error:" << std::strerror(errno);
            ::close(std::exchange(lockFd_, -1));
            return Outcome::unguarded;
        }
        // Held: the holder says where it listens once it does.
        const QString socket = readRecord(lockFd_);
        if (!socket.isEmpty() && ask(socket, std::chrono::milliseconds(remainingMs(deadline)))) {
            ::close(std::exchange(lockFd_, -1));
            return Outcome::handedOff;
        }
        if (deadline.hasExpired())
            break;
        QThread::msleep(kRetryMs);
    }
    qWarning().noquote() << "[single_launch] hand-off failure: the copy running on" << dataFolder_ << "did not answer";
    return Outcome::unanswered; // the lock file stays open, holding nothing, for a late answer's path
}

bool SingleLaunch::ask(const QString& socketPath, std::chrono::milliseconds within) {
    const QDeadlineTimer deadline(within);
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(socketPath);
    if (!socket->waitForConnected(remainingMs(deadline)))
        return false; // still starting, ended a moment ago, or a path left by a copy that is gone
    if (!peerIsThisUser(socket->socketDescriptor())) {
        qWarning().noquote() << "[single_launch] hand-off failure: the socket at" << socketPath
                             << "belongs to another user";
        return false;
    }
    socket->write(kRequest + '\n');
    QByteArray reply;
    if (socket->waitForBytesWritten(remainingMs(deadline))) {
        while (!reply.contains('\n') &&
               (socket->bytesAvailable() > 0 || socket->waitForReadyRead(remainingMs(deadline))))
            reply += socket->readAll();
    }
    if (reply.trimmed() == kAnswer)
        return true;
    if (!reply.contains('\n') && socket->state() == QLocalSocket::ConnectedState) {
        // Asked and not answered yet: the request stays with a copy that may only be slow.
        delete pending_.data();
        pending_ = socket.release();
        pendingReply_ = reply;
    }
    return false;
}

void SingleLaunch::waitForLateAnswer(std::function<void()> answered) {
    answered_ = std::move(answered);
    auto* retry = new QTimer(QCoreApplication::instance());
    retryTimer_ = retry;
    retry->setInterval(kLateRetryMs);
    QObject::connect(retry, &QTimer::timeout, retry, [this] { askAgain(); });
    retry->start();
    if (pending_)
        watch(pending_);
    else
        askAgain();
}

void SingleLaunch::askAgain() {
    if (pending_ || !answered_ || lockFd_ < 0)
        return;
    const QString path = readRecord(lockFd_);
    if (path.isEmpty())
        return;
    pending_ = new QLocalSocket();
    pendingReply_.clear();
    QLocalSocket* socket = pending_;
    QObject::connect(socket, &QLocalSocket::connected, socket, [socket] {
        if (!peerIsThisUser(socket->socketDescriptor())) {
            socket->abort();
            return;
        }
        socket->write(kRequest + '\n');
    });
    watch(socket);
    socket->connectToServer(path);
}

void SingleLaunch::watch(QLocalSocket* socket) {
    const auto read = [this, socket] {
        pendingReply_ += socket->read(kLongestRequest);
        if (!pendingReply_.contains('\n') && pendingReply_.size() < kLongestRequest)
            return;
        const bool forward = pendingReply_.trimmed() == kAnswer;
        socket->abort(); // drops it as pending
        if (forward && answered_) {
            delete retryTimer_.data();
            std::exchange(answered_, {})();
        }
    };
    QObject::connect(socket, &QLocalSocket::readyRead, socket, read);
    // Gone without an answer: the next try asks afresh.
    QObject::connect(socket, &QLocalSocket::disconnected, socket, [this, socket] { dropPending(socket); });
    QObject::connect(socket, &QLocalSocket::errorOccurred, socket, [this, socket] { dropPending(socket); });
    if (socket->bytesAvailable() > 0)
        QTimer::singleShot(0, socket, read);
}

void SingleLaunch::dropPending(QLocalSocket* socket) {
    if (pending_ == socket)
        pending_ = nullptr;
    socket->deleteLater();
}

bool SingleLaunch::listen() {
    const QString name = nameFor(dataFolder_) + QStringLiteral(".socket");
    for (const QString& place : socketPlaces_) {
        if (isPrivateFolder(place)) {
            const QString path = QDir(place).filePath(name);
            if (!fitsSocketPath(path))
                continue;
            QLocalServer::removeServer(path); // left by a copy that ended without closing it; the folder is ours
            if (listenAt(path))
                return true;
            continue;
        }
        // Anywhere else the socket gets a private folder of its own, made fresh.
        const QString pattern = QDir(place).filePath(kOwnFolderPattern);
        if (!QFileInfo(place).isDir() || !fitsSocketPath(QDir(pattern).filePath(kSocketInOwnFolder)))
            continue;
        QByteArray folder = QFile::encodeName(pattern);
        if (::mkdtemp(folder.data()) == nullptr)
            continue;
        const QString made = QFile::decodeName(folder);
        if (listenAt(QDir(made).filePath(kSocketInOwnFolder))) {
            ownFolder_ = made;
            return true;
        }
        ::rmdir(folder.constData());
    }
    return false;
}

bool SingleLaunch::listenAt(const QString& path) {
    auto* server = new QLocalServer(QCoreApplication::instance());
    // The folder keeps others out; the peer's credentials are checked too (root can enter any folder).
    server->setSocketOptions(QLocalServer::NoOptions);
    if (!server->listen(path)) {
        qWarning().noquote() << "[single_launch] listen failure at" << path << ":" << server->errorString();
        delete server;
        return false;
    }
    server_ = server;
    socketPath_ = path;
    QObject::connect(server_, &QLocalServer::newConnection, server_, [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection())
            answer(peer);
    });
    return true;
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

namespace {

// A launch whose running copy did not answer, kept while the member is told, for an answer that comes late.
std::unique_ptr<SingleLaunch>& unansweredLaunch() {
    static std::unique_ptr<SingleLaunch> launch;
    return launch;
}

} // namespace

LaunchClaim claimDataFolder() {
    static std::unique_ptr<SingleLaunch> claimed; // the process's claim, until it ends
    unansweredLaunch().reset();
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QDir().mkpath(data); // the lock file goes in it
    // An engine started again in this process (tests do) is the same copy.
    if (claimed && SingleLaunch::nameFor(claimed->dataFolder()) == SingleLaunch::nameFor(data))
        return LaunchClaim::run;
    claimed.reset();
    auto launch = std::make_unique<SingleLaunch>(data, SingleLaunch::defaultSocketPlaces(), &bringAppWindowForward);
    switch (launch->claim()) {
    case SingleLaunch::Outcome::first:
        claimed = std::move(launch);
        return LaunchClaim::run;
    case SingleLaunch::Outcome::unguarded:
        return LaunchClaim::run;
    case SingleLaunch::Outcome::handedOff:
        qInfo().noquote() << "[single_launch] the client already runs on" << data << "and was brought forward";
        return LaunchClaim::broughtForward;
    case SingleLaunch::Outcome::unanswered:
        unansweredLaunch() = std::move(launch);
        break;
    }
    return LaunchClaim::notAnswering;
}

void endNotAnswering() {
    // Only the notice's closing or the running copy's answer ends this launch.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QPointer<QDialog> notice = showNotAnsweringNotice([] {
        unansweredLaunch().reset(); // no answer counts any more
        QCoreApplication::exit(1);
    });
    if (SingleLaunch* launch = unansweredLaunch().get()) {
        launch->waitForLateAnswer([notice] {
            qInfo().noquote() << "[single_launch] the running copy answered late and was brought forward";
            if (notice) {
                QObject::disconnect(notice, &QDialog::finished, nullptr, nullptr); // not the member's closing
                notice->close();
            }
            QCoreApplication::exit(0);
        });
    }
}

QDialog* showNotAnsweringNotice(std::function<void()> closed) {
    // No language or theme is set yet: resolve both as the root would, from the member's choices.
    const kit::prefs::PrefsStore& prefs = *kit::prefs::PrefsStore::shared();
    const QString language = resolveAppLocale(ThemeController::localePref.read(prefs));
    kit::theme::ThemeManager& themes = kit::theme::ThemeManager::instance();
    const ThemeMode mode = parseThemeMode(ThemeController::themeModePref.read(prefs));
    if (mode == ThemeMode::System)
        themes.setSystemDark(createSystemAppearance()->isDark());
    themes.setMode(mode);
    themes.setThemeBuilders(&buildAppTheme, &buildDarkTheme);
    const std::unique_ptr<AppLocalizations> l10n = lookupAppLocalizations(QLocale(language));

    auto* notice = new QDialog();
    notice->setObjectName(QStringLiteral("velmora_not_answering"));
    notice->setAttribute(Qt::WA_DeleteOnClose);
    notice->setWindowTitle(l10n->singleLaunchNotAnsweringTitle());
    auto* layout = new QVBoxLayout(notice);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    QLabel* title = kit::ui::makePlainLabel(l10n->singleLaunchNotAnsweringTitle(), notice);
    title->setObjectName(QStringLiteral("not_answering_title"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setWordWrap(true);
    QLabel* message = kit::ui::makePlainLabel(l10n->singleLaunchNotAnsweringBody(), notice);
    message->setObjectName(QStringLiteral("not_answering_message"));
    message->setWordWrap(true);
    message->setMinimumWidth(320);
    layout->addWidget(title);
    layout->addWidget(message);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    auto* close = new QPushButton(l10n->singleLaunchClose(), notice);
    close->setObjectName(QStringLiteral("not_answering_close"));
    close->setAccessibleName(l10n->singleLaunchClose());
    close->setDefault(true);
    close->setStyleSheet(QStringLiteral("QPushButton { outline: none; }"));
    kit::ui::drawFocusRing(close);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    notice->setAccessibleName(l10n->singleLaunchNotAnsweringTitle());
    notice->setAccessibleDescription(l10n->singleLaunchNotAnsweringBody());

    QObject::connect(close, &QPushButton::clicked, notice, &QDialog::accept);
    QObject::connect(notice, &QDialog::finished, notice, [closed = std::move(closed)] {
        if (closed)
            closed();
    });
    notice->show();
    notice->raise();
    notice->activateWindow();
    close->setFocus(Qt::ActiveWindowFocusReason);
    return notice;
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
