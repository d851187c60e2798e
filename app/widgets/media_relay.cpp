/*
 * Serves one upstream file to a player over HTTP on the loopback address, adding request headers
 * the player need not know. listen() must succeed before address() gives a URL; accept() then
 * makes one Exchange per connection. An Exchange reads the request head, sends its own request
 * upstream, answers with the head it gets and pumps the body across. Its relay supplies the
 * address, headers and size cap, and emits progress, tooLarge and failed.
 */
#include "app/widgets/media_relay.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <array>

namespace vl {

namespace {

constexpr qsizetype kMaxRequestHead = 16 * 1024;
// Bytes held for a player that reads slower than the file arrives; the upstream waits beyond that.
constexpr qint64 kSocketBacklog = 1024 * 1024;
// Caps what the reply holds. Once the socket backlog is full, pump() stops reading, this buffer
// fills and Qt stops taking data from the network.
constexpr qint64 kReadBuffer = 512 * 1024;

// Four 32-bit words from the system's generator, 16 bytes, become 32 hex digits. They form the
// only path the relay answers.
QByteArray randomSecret() {
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    QByteArray raw(reinterpret_cast<const char*>(words.data()), sizeof(words));
    return raw.toHex();
}

// The whole file's size from a 200's length or a 206's "bytes a-b/total"; -1 when not given.
qint64 totalSize(QNetworkReply* reply, int status, qint64* start) {
    *start = 0;
    if (status == 206) {
        static const QRegularExpression range(QStringLiteral("^bytes (\\d+)-\\d+/(\\d+|\\*)$"));
        const auto match = range.match(QString::fromLatin1(reply->rawHeader("Content-Range")).trimmed());
        if (!match.hasMatch())
            return -1;
        *start = match.captured(1).toLongLong();
        return match.captured(2) == QLatin1String("*") ? -1 : match.captured(2).toLongLong();
    }
    bool ok = false;
    const qint64 length = reply->rawHeader("Content-Length").toLongLong(&ok);
    return ok ? length : -1;
}

QByteArray plainAnswer(int status, const char* reason) {
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

} // namespace

// One request of the player and its forwarded answer.
class MediaRelay::Exchange : public QObject {
public:
    Exchange(MediaRelay* relay, QTcpSocket* socket) : QObject(relay), relay_(relay), socket_(socket) {
        // Takes the socket over from the server, so it is deleted together with the exchange.
        socket_->setParent(this);
        connect(socket_, &QTcpSocket::readyRead, this, [this] { readHead(); });
        connect(socket_, &QTcpSocket::bytesWritten, this, [this] { pump(); });
        connect(socket_, &QTcpSocket::disconnected, this, [this] { end(); });
    }
    ~Exchange() override {
        if (reply_) {
            // Disconnected first, because abort() emits finished and would call back into an
            // object being destroyed.
            reply_->disconnect(this);
            reply_->abort();
            reply_->deleteLater();
        }
    }

private:
    void readHead() {
        // One request per connection: whatever follows the first head is ignored.
        if (reply_ || answered_)
            return;
        // The head may arrive in pieces, so it is collected until the blank line that ends it.
        head_ += socket_->readAll();
        const qsizetype endOfHead = head_.indexOf("\r\n\r\n");
        if (endOfHead < 0) {
            if (head_.size() > kMaxRequestHead)
                refuse(431, "Request Header Fields Too Large");
            return;
        }
        const QList<QByteArray> lines = head_.left(endOfHead).split('\n');
        const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
        const QByteArray method = request.value(0);
        // Only the one address, and only reads: the relay is no open proxy.
        if (request.size() != 3 || request.value(1) != '/' + relay_->secret_) {
            refuse(404, "Not Found");
            return;
        }
        if (method != "GET" && method != "HEAD") {
            refuse(405, "Method Not Allowed");
            return;
        }
        QNetworkRequest upstream(relay_->upstream_);
        for (const auto& [name, value] : relay_->headers_)
            upstream.setRawHeader(name, value);
        // Range is the only header taken over from the player, so that seeking works: "Range:
        // bytes=100-" goes upstream as "bytes=100-". Set last, it replaces a Range from headers_.
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == "range")
                upstream.setRawHeader("Range", line.mid(colon + 1).trimmed());
        }
        headOnly_ = method == "HEAD";
        reply_ = headOnly_ ? relay_->network_->head(upstream) : relay_->network_->get(upstream);
        reply_->setReadBufferSize(kReadBuffer);
        connect(reply_, &QNetworkReply::metaDataChanged, this, [this] { answerHead(); });
        connect(reply_, &QNetworkReply::readyRead, this, [this] { pump(); });
        connect(reply_, &QNetworkReply::finished, this, [this] { upstreamDone(); });
    }

    void answerHead() {
        if (answered_ || !reply_)
            return;
        const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 0)
            return; // redirects and the like report again
        answered_ = true;
        if (status != 200 && status != 206) {
            emit relay_->failed(status);
            refuse(502, "Bad Gateway");
            return;
        }
        total_ = totalSize(reply_, status, &offset_);
        // Compares the size of the whole file, not of the part: with a cap of 1000, "bytes
        // 0-9/5000" is refused. An unknown size, -1, passes here and is counted in pump().
        if (total_ > relay_->maxBytes_) {
            emit relay_->tooLarge(total_);
            refuse(413, "Content Too Large");
            return;
        }
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + (status == 206 ? " Partial Content" : " OK");
        for (const char* name : {"Content-Type", "Content-Length", "Content-Range"})
            if (reply_->hasRawHeader(name))
                head += "\r\n" + QByteArray(name) + ": " + reply_->rawHeader(name);
        head += "\r\nAccept-Ranges: bytes\r\nConnection: close\r\n\r\n";
        socket_->write(head);
        emit relay_->progress(offset_, total_);
        pump();
    }

    // Moves what has arrived to the player, no faster than it reads.
    void pump() {
        // Runs on upstream data, on bytes written to the player and at the upstream's end; the
        // second of these resumes a transfer that stopped at the backlog.
        if (!answered_ || !reply_ || socket_->state() != QAbstractSocket::ConnectedState)
            return;
        qint64 moved = 0;
        while (reply_->bytesAvailable() > 0 && socket_->bytesToWrite() < kSocketBacklog) {
            const QByteArray chunk = reply_->read(64 * 1024);
            if (chunk.isEmpty())
                break;
            forwarded_ += chunk.size();
            // Counts by position in the file: a part starting at 100 stands at 150 after 50 bytes.
            if (offset_ + forwarded_ > relay_->maxBytes_) {
                // A file without a stated size can still grow past the cap.
                emit relay_->tooLarge(total_);
                // The head has already gone out, so no error status can follow; the connection is
                // dropped instead.
                socket_->abort();
                return;
            }
            socket_->write(chunk);
            moved += chunk.size();
        }
        if (moved > 0)
            emit relay_->progress(offset_ + forwarded_, total_);
        // Closes only when the upstream has ended and both buffers are empty. If the socket still
        // has bytes at that moment, a later bytesWritten brings control back here.
        if (finished_ && reply_->bytesAvailable() == 0 && socket_->bytesToWrite() == 0)
            socket_->disconnectFromHost();
    }

    void upstreamDone() {
        finished_ = true;
        if (!answered_) {
            // No answer at all: the service could not be reached.
            answered_ = true;
            // Status 0 marks a failure without any HTTP answer.
            emit relay_->failed(0);
            refuse(502, "Bad Gateway");
            return;
        }
        // A HEAD answer has no body that could be cut short, so it goes on to the normal close.
        if (reply_->error() != QNetworkReply::NoError && reply_->error() != QNetworkReply::OperationCanceledError &&
            !headOnly_) {
            socket_->abort(); // a cut-off file must not look complete
            return;
        }
        pump();
    }

    void refuse(int status, const char* reason) {
        answered_ = true;
        if (reply_) {
            // Without this, the finished signal from abort() would enter upstreamDone() in the
            // middle of the refusal.
            reply_->disconnect(this);
            reply_->abort();
        }
        socket_->write(plainAnswer(status, reason));
        // Closes after the pending answer has been written.
        socket_->disconnectFromHost();
    }

    // Called from a signal of the socket, which is a child of this object, so deletion has to wait
    // for the event loop. The destructor then aborts the upstream request, which is how a player
    // that leaves early stops the download.
    void end() { deleteLater(); }

    MediaRelay* relay_;
    QTcpSocket* socket_;
    // The network manager owns the reply and may be destroyed before this exchange; the QPointer
    // then reads null.
    QPointer<QNetworkReply> reply_;
    QByteArray head_;
    bool headOnly_ = false;
    bool answered_ = false;
    bool finished_ = false;
    // Position in the file of the first byte sent; above 0 only for a partial answer.
    qint64 offset_ = 0;
    qint64 total_ = -1;
    qint64 forwarded_ = 0;
};

MediaRelay::MediaRelay(QUrl upstream, Headers headers, qint64 maxBytes, QObject* parent)
    : QObject(parent),
      upstream_(std::move(upstream)),
      headers_(std::move(headers)),
      maxBytes_(maxBytes),
      secret_(randomSecret()),
      server_(new QTcpServer(this)),
      network_(new QNetworkAccessManager(this)) {
    connect(server_, &QTcpServer::newConnection, this, [this] { accept(); });
}

MediaRelay::~MediaRelay() {
    // Exchanges are children: they abort their upstream requests as they go.
    server_->close();
}

// Port 0 lets the system pick a free port, which address() then reads back.
bool MediaRelay::listen() { return server_->listen(QHostAddress::LocalHost, 0); }

QUrl MediaRelay::address() const {
    // Empty while not listening, since no port is known yet.
    if (!server_->isListening())
        return {};
    return QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(server_->serverPort()).arg(QString::fromLatin1(secret_)));
}

void MediaRelay::accept() {
    // One newConnection signal may stand for several sockets, so all that are pending are taken.
    // Each Exchange is a child of the relay and deletes itself when its socket disconnects.
    while (QTcpSocket* socket = server_->nextPendingConnection())
        new Exchange(this, socket);
}

} // namespace vl
