#include "app/screens/page/widgets/video_relay.h"

#include "kit/http/outside_fetch.h"

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vl {

namespace {

constexpr qint64 kPieceBytes = 64 * 1024;
constexpr qint64 kQueuedBytes = 256 * 1024; // written ahead of what the player has read
constexpr qsizetype kMaxRequestHead = 16 * 1024;
constexpr int kListenBacklog = 64;
constexpr int kAcceptsPerTurn = 4;  // then the connections already held are read, the player's among them
constexpr int kAcceptPauseMs = 200; // after the process ran out of descriptors
constexpr int kMaxHeadBoxes = 64;   // boxes or chunks looked at before the head counts as unknown

QByteArray randomPath() {
    QByteArray bytes(24, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return '/' + bytes.toHex();
}

// The whole path at the same cost whatever it holds, so that timing tells nothing of the token.
bool samePath(const QByteArray& asked, const QByteArray& path) {
    if (asked.size() != path.size())
        return false;
    unsigned char differ = 0;
    for (qsizetype i = 0; i < path.size(); ++i)
        differ |= static_cast<unsigned char>(asked[i] ^ path[i]);
    return differ == 0;
}

struct ByteRange {
    qint64 from = -1; // -1: no range asked, or one of another form
    qint64 to = -1;   // inclusive; -1: to the end
};

// "bytes=N-" or "bytes=N-M" of a Range header.
ByteRange rangeAsked(const QByteArray& head) {
    for (const QByteArray& line : head.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.toLower().startsWith("range:"))
            continue;
        const QByteArray value = trimmed.mid(6).trimmed();
        const qsizetype dash = value.indexOf('-');
        if (!value.startsWith("bytes=") || dash < 0 || value.contains(','))
            return {};
        bool ok = false;
        const qint64 from = value.mid(6, dash - 6).toLongLong(&ok);
        if (!ok || from < 0)
            return {};
        if (dash == value.size() - 1)
            return {from, -1};
        const qint64 to = value.mid(dash + 1).toLongLong(&ok);
        return ok && to >= from ? ByteRange{from, to} : ByteRange{};
    }
    return {};
}

quint32 bigEndian32(const QByteArray& bytes, qsizetype at) {
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(bytes.constData() + at));
}

quint32 littleEndian32(const QByteArray& bytes, qsizetype at) {
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(bytes.constData() + at));
}

using HeadReader = std::function<QByteArray(qint64, qint64)>;

// Top-level boxes of an MP4 (or QuickTime) file, in order: the index before the first media data.
qint64 mp4EarlyStart(const HeadReader& read, qint64 received) {
    qint64 at = 0;
    for (int step = 0; step < kMaxHeadBoxes; ++step) {
        if (at + 16 > received)
            return 0;
        const QByteArray head = read(at, 16);
        if (head.size() < 16)
            return 0;
        qint64 size = bigEndian32(head, 0);
        const QByteArray type = head.mid(4, 4);
        if (size == 1)
            size = qint64(qFromBigEndian<quint64>(reinterpret_cast<const uchar*>(head.constData() + 8)));
        if (type == "moov")
            return size >= 8 ? at + size : kWholeFile; // a box that runs to the end is as good as last
        if (type == "mdat" || size < 8)
            return kWholeFile;
        at += size;
    }
    return kWholeFile;
}

// An AVI's chunks up to its pictures ("movi"); its own index comes after them but a player reading the
// stream in order does without it.
qint64 aviEarlyStart(const HeadReader& read, qint64 received) {
    qint64 at = 12;
    for (int step = 0; step < kMaxHeadBoxes; ++step) {
        if (at + 12 > received)
            return 0;
        const QByteArray head = read(at, 12);
        if (head.size() < 12)
            return 0;
        const qint64 size = littleEndian32(head, 4);
        if (head.left(4) == "LIST" && head.mid(8, 4) == "movi")
            return at + 12;
        at += 8 + size + (size & 1);
    }
    return kWholeFile;
}

} // namespace

qint64 videoEarlyStart(const HeadReader& read, qint64 received) {
    if (received < 12)
        return 0;
    const QByteArray magic = read(0, 12);
    if (magic.size() < 12)
        return 0;
    if (magic.startsWith("RIFF") && magic.mid(8, 4) == "AVI ")
        return aviEarlyStart(read, received);
    for (const char* box : {"ftyp", "styp", "moov", "mdat", "free", "skip", "wide", "pnot"})
        if (magic.mid(4, 4) == box)
            return mp4EarlyStart(read, received);
    return kWholeFile;
}

class VideoRelayWorker : public QObject {
    Q_OBJECT
public:
    struct Client {
        QTcpSocket* socket = nullptr;
        qint64 since = 0; // when accepted, on clock_
        QByteArray head;
        bool asked = false; // the request head is in, valid or not
        bool valid = false; // a GET of the relay's path: the player's
        bool headSent = false;
        qint64 from = 0;
        qint64 to = -1; // the last byte asked, -1 for the end
        qint64 sent = 0;
    };

    ~VideoRelayWorker() override { stopListening(); }

    bool setUp(const QString& bufferTemplate, quint16& port, QString& file) {
        buffer_ = new QTemporaryFile(bufferTemplate, this);
        if (!buffer_->open() || !listen(port))
            return false;
        clock_.start();
        late_.setSingleShot(true);
        connect(&late_, &QTimer::timeout, this, &VideoRelayWorker::dropLate);
        resume_.setSingleShot(true);
        connect(&resume_, &QTimer::timeout, this, [this] {
            if (incoming_)
                incoming_->setEnabled(true);
        });
        file = buffer_->fileName();
        return true;
    }

    void fetch(QNetworkRequest request, qint64 maxBytes) {
        maxBytes_ = maxBytes;
        // Redirects stay within the service's origin, so the token goes nowhere else.
        reply_ = fetcher_.get(request);
        if (!reply_) {
            done_ = true;
            emit finished(false);
            return;
        }
        connect(reply_, &QNetworkReply::metaDataChanged, this, [this] {
            status_ = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            bool ok = false;
            const qint64 length = reply_->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
            total_ = ok ? length : -1;
            emit sizeKnown(total_);
            if (total_ > maxBytes_)
                refuse();
            pumpAll();
        });
        connect(reply_, &QNetworkReply::readyRead, this, [this] { take(); });
        connect(reply_, &QNetworkReply::finished, this, [this] {
            if (!tooLarge_)
                take();
            const bool ok = !tooLarge_ && reply_->error() == QNetworkReply::NoError && status_ >= 200 && status_ < 300;
            done_ = true;
            ok_ = ok;
            reply_->deleteLater();
            reply_ = nullptr;
            emit finished(ok);
            if (!ok)
                dropClients();
            else
                pumpAll();
        });
    }

    // The player is being released: its reads end and new ones are refused.
    void endReads() {
        stopListening();
        dropClients();
    }

    QByteArray path;

signals:
    void sizeKnown(qint64 total);
    void progress(qint64 received);
    void earlyStart();
    void tooLarge();
    void finished(bool ok);

private:
    void take() {
        if (!reply_ || tooLarge_)
            return;
        const QByteArray chunk = reply_->readAll();
        if (chunk.isEmpty())
            return;
        // A file without a stated size can still grow past the cap.
        if (received_ + chunk.size() > maxBytes_) {
            refuse();
            return;
        }
        buffer_->seek(received_);
        if (buffer_->write(chunk) != chunk.size()) {
            reply_->abort();
            return;
        }
        buffer_->flush();
        received_ += chunk.size();
        emit progress(received_);
        checkEarlyStart();
        pumpAll();
    }

    void checkEarlyStart() {
        if (!earlyAt_) {
            const auto read = [this](qint64 at, qint64 size) {
                buffer_->seek(at);
                return buffer_->read(std::clamp<qint64>(received_ - at, 0, size));
            };
            earlyAt_ = videoEarlyStart(read, received_);
        }
        if (earlyAt_ > 0 && received_ >= earlyAt_ && !earlySent_) {
            earlySent_ = true;
            emit earlyStart();
        }
    }

    void refuse() {
        tooLarge_ = true;
        emit tooLarge();
        if (reply_)
            reply_->abort();
    }

    // The listening socket is our own: a toolkit server that cannot accept for want of descriptors tries
    // again at once, and spins for as long as connections wait in its backlog.
    bool listen(quint16& port) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (listener_ < 0)
            return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, kListenBacklog) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return false;
        port = ntohs(address.sin_port);
        incoming_ = new QSocketNotifier(qintptr(listener_), QSocketNotifier::Read, this);
        connect(incoming_, &QSocketNotifier::activated, this, &VideoRelayWorker::accept);
        return true;
    }

    void stopListening() {
        delete incoming_;
        incoming_ = nullptr;
        resume_.stop();
        if (listener_ >= 0)
            ::close(listener_);
        listener_ = -1;
    }

    // A few a turn, so that a flood of connections cannot keep the ones already held from being read.
    void accept() {
        for (int turn = 0; turn < kAcceptsPerTurn && listener_ >= 0; ++turn) {
            const int descriptor = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (descriptor >= 0) {
                hold(descriptor);
                continue;
            }
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                incoming_->setEnabled(false);
                resume_.start(kAcceptPauseMs);
            }
            return;
        }
    }

    // Any user of the machine may connect: what is held stays bounded, and a newcomer takes the place of the
    // oldest connection that has not asked for the file, so that silent ones cannot lock the player out.
    void hold(int descriptor) {
        if (qsizetype(clients_.size()) >= VideoRelay::kMaxConnections) {
            const auto unasked =
                std::find_if(clients_.begin(), clients_.end(), [](const auto& c) { return !c->valid; });
            if (unasked == clients_.end()) {
                ::close(descriptor);
                return;
            }
            drop(*unasked);
        }
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            ::close(descriptor);
            delete socket;
            return;
        }
        auto client = std::make_shared<Client>();
        client->socket = socket;
        client->since = clock_.elapsed();
        clients_.push_back(client);
        connect(socket, &QTcpSocket::readyRead, this, [this, client] { read(*client); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, client] { pump(*client); });
        connect(socket, &QTcpSocket::disconnected, this, [this, client] { drop(client); });
        if (!late_.isActive())
            watchLate();
    }

    // One timer for all: it fires when the oldest connection without a valid request runs out of time.
    void watchLate() {
        for (const auto& client : clients_)
            if (!client->valid) {
                late_.start(int(std::max<qint64>(0, client->since + VideoRelay::kRequestHeadMs - clock_.elapsed())));
                return;
            }
        late_.stop();
    }

    void dropLate() {
        const qint64 now = clock_.elapsed();
        const auto clients = clients_;
        for (const auto& client : clients)
            if (!client->valid && now - client->since >= VideoRelay::kRequestHeadMs)
                drop(client);
        watchLate();
    }

    // By value: often called from the client's own signal, whose copy goes with the connection.
    void drop(std::shared_ptr<Client> client) {
        if (std::erase(clients_, client) == 0)
            return;
        client->socket->disconnect(this);
        client->socket->abort();
        client->socket->deleteLater();
    }

    void read(Client& client) {
        if (client.asked) {
            client.socket->readAll();
            return;
        }
        client.head += client.socket->readAll();
        // Another address is refused as soon as its request line is in.
        const qsizetype lineEnd = client.head.indexOf("\r\n");
        if (lineEnd >= 0) {
            const QList<QByteArray> words = client.head.left(lineEnd).split(' ');
            if (words.size() != 3 || words[0] != "GET" || !samePath(words[1], path)) {
                client.asked = true;
                answer(client, "404 Not Found");
                return;
            }
        }
        if (client.head.size() > kMaxRequestHead) {
            client.asked = true;
            answer(client, "400 Bad Request");
            return;
        }
        if (!client.head.contains("\r\n\r\n"))
            return;
        client.asked = true;
        client.valid = true;
        const ByteRange range = rangeAsked(client.head);
        client.from = std::max<qint64>(0, range.from);
        client.to = range.from >= 0 ? range.to : -1;
        client.sent = client.from;
        pump(client);
    }

    static void answer(Client& client, const QByteArray& status) {
        client.socket->write("HTTP/1.1 " + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        client.socket->disconnectFromHost();
    }

    void pump(Client& client) {
        if (!client.valid || client.socket->state() != QAbstractSocket::ConnectedState)
            return;
        if (!client.headSent) {
            if (done_ && !ok_) {
                answer(client, "502 Bad Gateway");
                return;
            }
            if (status_ < 200 || status_ >= 300)
                return; // the service has not answered yet, or its answer ends in a failure
            QByteArray head;
            // A read from the start is answered whole and, while the file downloads, as a stream that
            // cannot seek; any other range as asked.
            if ((client.from > 0 || client.to >= 0) && total_ >= 0) {
                if (client.from >= total_) {
                    answer(client, "416 Range Not Satisfiable");
                    return;
                }
                if (client.to < 0 || client.to >= total_)
                    client.to = total_ - 1;
                head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + QByteArray::number(client.from) + '-' +
                       QByteArray::number(client.to) + '/' + QByteArray::number(total_) + "\r\n" +
                       "Content-Length: " + QByteArray::number(client.to - client.from + 1) + "\r\n";
            } else {
                client.from = client.sent = 0;
                client.to = -1;
                head = "HTTP/1.1 200 OK\r\n";
                if (total_ >= 0)
                    head += "Content-Length: " + QByteArray::number(total_) + "\r\n";
            }
            // Offered only once the whole file is here: a player that may seek looks for an index at the
            // end, and would wait for the rest of the download before it shows anything.
            if (done_ && total_ >= 0)
                head += "Accept-Ranges: bytes\r\n";
            head += "Content-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
            client.socket->write(head);
            client.headSent = true;
        }
        const qint64 end = client.to >= 0 ? std::min(received_, client.to + 1) : received_;
        while (client.sent < end && client.socket->bytesToWrite() < kQueuedBytes) {
            buffer_->seek(client.sent);
            const QByteArray piece = buffer_->read(std::min(kPieceBytes, end - client.sent));
            if (piece.isEmpty())
                break;
            client.socket->write(piece);
            client.sent += piece.size();
        }
        if ((done_ && client.sent >= received_) || (client.to >= 0 && client.sent > client.to))
            client.socket->disconnectFromHost();
    }

    void pumpAll() {
        const auto clients = clients_;
        for (const auto& client : clients)
            pump(*client);
    }

    void dropClients() {
        const auto clients = clients_;
        for (const auto& client : clients)
            drop(client);
        late_.stop();
    }

    QTemporaryFile* buffer_ = nullptr;
    int listener_ = -1;
    QSocketNotifier* incoming_ = nullptr;
    QTimer resume_{this}; // accepting again after a pause for want of descriptors
    QTimer late_{this};   // the next connection that has had its time to ask
    QElapsedTimer clock_;
    kit::http::OutsideFetcher fetcher_{this}; // a child of the worker: on its thread
    QNetworkReply* reply_ = nullptr;
    std::vector<std::shared_ptr<Client>> clients_;
    qint64 maxBytes_ = 0;
    qint64 received_ = 0;
    qint64 total_ = -1;
    qint64 earlyAt_ = 0; // from videoEarlyStart
    bool earlySent_ = false;
    int status_ = 0;
    bool tooLarge_ = false;
    bool done_ = false;
    bool ok_ = false;
};

VideoRelay::VideoRelay(const QNetworkRequest& upstream, qint64 maxBytes, const QString& bufferTemplate, QObject* parent)
    : QObject(parent), thread_(new QThread), worker_(new VideoRelayWorker) {
    thread_->setObjectName(QStringLiteral("video relay"));
    worker_->path = randomPath();
    worker_->moveToThread(thread_);
    connect(worker_, &VideoRelayWorker::sizeKnown, this, &VideoRelay::sizeKnown, Qt::QueuedConnection);
    connect(worker_, &VideoRelayWorker::progress, this, &VideoRelay::progress, Qt::QueuedConnection);
    connect(worker_, &VideoRelayWorker::earlyStart, this, &VideoRelay::earlyStart, Qt::QueuedConnection);
    connect(worker_, &VideoRelayWorker::tooLarge, this, &VideoRelay::tooLarge, Qt::QueuedConnection);
    connect(worker_, &VideoRelayWorker::finished, this, &VideoRelay::finished, Qt::QueuedConnection);
    thread_->start();
    quint16 port = 0;
    QString file;
    bool listening = false;
    VideoRelayWorker* worker = worker_;
    QMetaObject::invokeMethod(
        worker_,
        [worker, bufferTemplate, &port, &file, &listening] { listening = worker->setUp(bufferTemplate, port, file); },
        Qt::BlockingQueuedConnection);
    if (!listening)
        return;
    address_ = QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QString::fromLatin1(worker_->path)));
    bufferFile_ = file;
    QNetworkRequest request = upstream;
    QMetaObject::invokeMethod(worker_, [worker, request, maxBytes] { worker->fetch(request, maxBytes); });
}

void VideoRelay::endReads() {
    VideoRelayWorker* worker = worker_;
    QMetaObject::invokeMethod(worker_, [worker] { worker->endReads(); });
}

VideoRelay::~VideoRelay() {
    // The worker's children (sockets, the download, the buffer file) go on their own thread.
    VideoRelayWorker* worker = worker_;
    QMetaObject::invokeMethod(
        worker_, [worker] { delete worker; }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    delete thread_;
}

} // namespace vl

#include "video_relay.moc"
