#include "app/screens/page/widgets/video_relay.h"

#include "kit/http/outside_fetch.h"

#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QThread>

#include <algorithm>
#include <memory>
#include <vector>

namespace vl {

namespace {

constexpr qint64 kPieceBytes = 64 * 1024;
constexpr qint64 kQueuedBytes = 256 * 1024; // written ahead of what the player has read
constexpr qsizetype kMaxRequestHead = 16 * 1024;

QByteArray randomPath() {
    QByteArray bytes(24, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return '/' + bytes.toHex();
}

// "bytes=N-" of a Range header, -1 when there is none or it has another form.
qint64 rangeStart(const QByteArray& head) {
    for (const QByteArray& line : head.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.toLower().startsWith("range:"))
            continue;
        const QByteArray value = trimmed.mid(6).trimmed();
        if (!value.startsWith("bytes=") || !value.endsWith('-'))
            return -1;
        bool ok = false;
        const qint64 start = value.mid(6, value.size() - 7).toLongLong(&ok);
        return ok && start >= 0 ? start : -1;
    }
    return -1;
}

} // namespace

class VideoRelayWorker : public QObject {
    Q_OBJECT
public:
    struct Client {
        QTcpSocket* socket;
        QByteArray head;
        bool asked = false;
        bool headSent = false;
        qint64 from = 0;
        qint64 sent = 0;
    };

    bool setUp(const QString& bufferTemplate, quint16& port, QString& file) {
        buffer_ = new QTemporaryFile(bufferTemplate, this);
        if (!buffer_->open())
            return false;
        server_ = new QTcpServer(this);
        if (!server_->listen(QHostAddress::LocalHost, 0))
            return false;
        connect(server_, &QTcpServer::newConnection, this, &VideoRelayWorker::accept);
        port = server_->serverPort();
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

    QByteArray path;

signals:
    void sizeKnown(qint64 total);
    void progress(qint64 received);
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
        pumpAll();
    }

    void refuse() {
        tooLarge_ = true;
        emit tooLarge();
        if (reply_)
            reply_->abort();
    }

    void accept() {
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            auto client = std::make_shared<Client>(Client{socket, {}});
            clients_.push_back(client);
            connect(socket, &QTcpSocket::readyRead, this, [this, client] { read(*client); });
            connect(socket, &QTcpSocket::bytesWritten, this, [this, client] { pump(*client); });
            connect(socket, &QTcpSocket::disconnected, this, [this, client] {
                std::erase(clients_, client);
                client->socket->deleteLater();
            });
        }
    }

    void read(Client& client) {
        if (client.asked) {
            client.socket->readAll();
            return;
        }
        client.head += client.socket->readAll();
        if (client.head.size() > kMaxRequestHead) {
            answer(client, "400 Bad Request");
            return;
        }
        if (!client.head.contains("\r\n\r\n"))
            return;
        client.asked = true;
        const QList<QByteArray> words = client.head.left(client.head.indexOf("\r\n")).split(' ');
        if (words.size() != 3 || words[0] != "GET" || words[1] != path) {
            answer(client, "404 Not Found");
            return;
        }
        client.from = std::max<qint64>(0, rangeStart(client.head));
        client.sent = client.from;
        pump(client);
    }

    static void answer(Client& client, const QByteArray& status) {
        client.socket->write("HTTP/1.1 " + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        client.socket->disconnectFromHost();
    }

    void pump(Client& client) {
        if (!client.asked || client.socket->state() != QAbstractSocket::ConnectedState)
            return;
        if (!client.headSent) {
            if (done_ && !ok_) {
                answer(client, "502 Bad Gateway");
                return;
            }
            if (status_ < 200 || status_ >= 300)
                return; // the service has not answered yet, or its answer ends in a failure
            QByteArray head;
            if (client.from > 0 && total_ >= 0) {
                if (client.from >= total_) {
                    answer(client, "416 Range Not Satisfiable");
                    return;
                }
                head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + QByteArray::number(client.from) + '-' +
                       QByteArray::number(total_ - 1) + '/' + QByteArray::number(total_) + "\r\n";
            } else {
                client.from = client.sent = 0;
                head = "HTTP/1.1 200 OK\r\n";
            }
            if (total_ >= 0)
                head += "Content-Length: " + QByteArray::number(total_ - client.from) + "\r\n";
            // Offered only once the whole file is here: a player that may seek looks for an index at the
            // end, and would wait for the rest of the download before it shows anything.
            if (done_ && total_ >= 0)
                head += "Accept-Ranges: bytes\r\n";
            head += "Content-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
            client.socket->write(head);
            client.headSent = true;
        }
        while (client.sent < received_ && client.socket->bytesToWrite() < kQueuedBytes) {
            buffer_->seek(client.sent);
            const QByteArray piece = buffer_->read(std::min(kPieceBytes, received_ - client.sent));
            if (piece.isEmpty())
                break;
            client.socket->write(piece);
            client.sent += piece.size();
        }
        if (done_ && client.sent >= received_)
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
            client->socket->abort();
    }

    QTemporaryFile* buffer_ = nullptr;
    QTcpServer* server_ = nullptr;
    kit::http::OutsideFetcher fetcher_{this}; // a child of the worker: on its thread
    QNetworkReply* reply_ = nullptr;
    std::vector<std::shared_ptr<Client>> clients_;
    qint64 maxBytes_ = 0;
    qint64 received_ = 0;
    qint64 total_ = -1;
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
