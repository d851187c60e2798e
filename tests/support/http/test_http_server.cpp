/*
 * Serves scripted HTTP/1.1 answers over plain TCP or TLS, driven entirely by socket signals and
 * timers on its event loop. Incoming bytes gather in a buffer per connection until a whole request
 * can be cut off its front; the request is then recorded, announced and matched to a route, and
 * its answer goes out at once, after a delay or in pieces. Stalled and refused routes are decided
 * from the header block alone, before the body is awaited. TLS has to be chosen before listening.
 * A bound port that never listens and a short-lived certificate round off the helpers.
 */
#include "tests/support/http/test_http_server.h"

#include <algorithm>

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkReply>
#include <QProcess>
#include <QSslServer>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vl::test {
namespace {

// Only the method is upper-cased: "get" and "GET" share the key "GET /a", while "/a" and "/A" stay
// different routes.
QByteArray routeKey(const QByteArray& method, const QByteArray& path) { return method.toUpper() + ' ' + path; }

QByteArray standardReason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 426:
        return "Upgrade Required";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Parses a chunked body from `data`; returns the number of bytes consumed, or -1 when incomplete.
qsizetype dechunk(const QByteArray& data, QByteArray& body) {
    // Each call parses again from the first chunk and rebuilds `body`, so the caller can simply
    // retry with more data after -1. Until then `body` may hold only part of the content.
    qsizetype pos = 0;
    body.clear();
    for (;;) {
        const qsizetype lineEnd = data.indexOf("\r\n", pos);
        if (lineEnd < 0) {
            return -1;
        }
        bool ok = false;
        // The size is hexadecimal, and whatever follows ';' is a chunk extension: "1a;x=1" gives
        // 26.
        const qsizetype size = data.mid(pos, lineEnd - pos).split(';').first().trimmed().toLongLong(&ok, 16);
        if (!ok) {
            return -1;
        }
        pos = lineEnd + 2;
        if (size == 0) {
            // The search starts at the CRLF ending the zero-size line, so it matches at once when
            // there are no trailers and otherwise skips past them. In "3\r\nabc\r\n0\r\n\r\n" that
            // CRLF is at 9, so 13 bytes are consumed.
            const qsizetype end = data.indexOf("\r\n\r\n", lineEnd);
            return end < 0 ? -1 : end + 4;
        }
        // The 2 is for the CRLF that closes the chunk's data.
        if (data.size() < pos + size + 2) {
            return -1;
        }
        body += data.mid(pos, size);
        pos += size + 2;
    }
}

} // namespace

std::optional<QByteArray> RecordedRequest::header(const QByteArray& name) const {
    // The first match wins when a header is repeated. A header sent with an empty value still
    // returns a value, unlike an absent one.
    for (const auto& [n, v] : headers) {
        if (n.compare(name, Qt::CaseInsensitive) == 0) {
            return v;
        }
    }
    return std::nullopt;
}

Answer Answer::json(int status, QByteArray body) {
    Answer a;
    a.status = status;
    a.headers = {{"Content-Type", "application/json"}};
    a.body = std::move(body);
    return a;
}

Answer Answer::text(int status, QByteArray body, QByteArray contentType) {
    Answer a;
    a.status = status;
    a.headers = {{"Content-Type", std::move(contentType)}};
    a.body = std::move(body);
    return a;
}

// What must be remembered about a socket between two readyRead signals. It is held by shared_ptr
// so that onReadable()'s own copy stays valid if a disconnect removes the map entry meanwhile.
struct TestHttpServer::Connection {
    QByteArray buffer;
    // Once set, onReadable() returns before reading, for the rest of the connection's life.
    bool stalled = false;
    qsizetype discard = 0; // bytes of a refused request's body still to drop
    // Set once an answer went out and no request is being handled: the connection is kept alive, idle.
    bool idle = false;
    // Started by respond() together with `idle`; meaningful only while that is set.
    QElapsedTimer idleSince;
    int number = 0;
};

TestHttpServer::TestHttpServer(QObject* parent) : QObject(parent) {}

TestHttpServer::~TestHttpServer() {
    for (auto it = connectionsBySocket_.begin(); it != connectionsBySocket_.end(); ++it) {
        // The sockets are children of server_, which is destroyed after connectionsBySocket_.
        // Without this, a socket closing during that destruction would run the disconnected
        // handler on a map that no longer exists.
        it.key()->disconnect(this);
    }
}

void TestHttpServer::useTls(const QSslCertificate& certificate, const QSslKey& key) {
    auto server = std::make_unique<QSslServer>();
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(certificate);
    config.setPrivateKey(key);
    // The client is not asked for a certificate of its own.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    server->setSslConfiguration(config);
    // listen() creates a plain server only when none is set, so this one is kept and gets its
    // signal connected there.
    server_ = std::move(server);
    tls_ = true;
}

bool TestHttpServer::listen(const QHostAddress& address) {
    if (!server_) {
        server_ = std::make_unique<QTcpServer>();
    }
    // With QSslServer this signal comes after the TLS handshake, so onNewConnection() gets sockets
    // ready to carry HTTP. Port 0 below lets the system choose a free one.
    connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this, &TestHttpServer::onNewConnection);
    return server_->listen(address, 0);
}

quint16 TestHttpServer::port() const { return server_ ? server_->serverPort() : 0; }

QString TestHttpServer::baseUrl() const {
    return QStringLiteral("%1://127.0.0.1:%2").arg(tls_ ? "https" : "http").arg(port());
}

void TestHttpServer::route(const QByteArray& method, const QByteArray& path, Answer answer) {
    routes_[routeKey(method, path)] = [answer](const RecordedRequest&) { return answer; };
}

void TestHttpServer::route(const QByteArray& method, const QByteArray& path, QList<Answer> answers) {
    // Shared because std::function may copy the handler: all copies must advance the same counter.
    auto turn = std::make_shared<qsizetype>(0);
    routes_[routeKey(method, path)] = [answers, turn](const RecordedRequest&) {
        // With answers A and B, turns 0, 1, 2, 3 give A, B, B, B. The list needs at least one
        // entry, as an empty one would give index -1.
        const qsizetype i = std::min(*turn, answers.size() - 1);
        ++*turn;
        return answers.at(i);
    };
}

void TestHttpServer::route(const QByteArray& method, const QByteArray& path, Handler handler) {
    routes_[routeKey(method, path)] = std::move(handler);
}

void TestHttpServer::stallUpload(const QByteArray& method, const QByteArray& path) {
    stalled_.append(routeKey(method, path));
}

void TestHttpServer::refuseBeforeBody(const QByteArray& method, const QByteArray& path, Refusal refusal) {
    refusals_.insert(routeKey(method, path), std::move(refusal));
}

void TestHttpServer::closeIdleAfter(std::chrono::milliseconds idle, bool announce) {
    idleClose_ = idle;
    announceIdleClose_ = announce;
}

void TestHttpServer::onNewConnection() {
    // Drains the queue, since several connections may be waiting by the time the signal is
    // handled.
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        ++connections_;
        auto connection = std::make_shared<Connection>();
        connection->number = connections_;
        connectionsBySocket_.insert(socket, std::move(connection));
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            connectionsBySocket_.remove(socket);
            // Deleted later because this runs inside a signal the socket itself is emitting.
            socket->deleteLater();
        });
        // Data that came in before readyRead was connected may get no further signal, so it is
        // read here.
        if (socket->bytesAvailable() > 0) {
            onReadable(socket);
        }
    }
}

void TestHttpServer::onReadable(QTcpSocket* socket) {
    const auto conn = connectionsBySocket_.value(socket);
    if (!conn || conn->stalled) {
        return;
    }
    // The idle time is tested only when something arrives, so without an announced close the
    // client learns of the dead connection by using it.
    if (idleClose_.count() > 0 && conn->idle && conn->idleSince.elapsed() >= idleClose_.count()) {
        if (socket->bytesAvailable() > 0)
            ++dropped_;
        // abort() closes at once and discards pending data, where disconnectFromHost() would close
        // in an orderly way.
        socket->abort();
        return;
    }
    conn->idle = false;
    conn->buffer += socket->readAll();
    if (conn->discard > 0) { // the rest of a refused request's body
        // With 10 bytes to drop and 4 buffered, 6 stay owed and the function returns. If 8 arrive
        // next, 6 are dropped and the other 2 begin the next request.
        const qsizetype dropped = std::min(conn->discard, conn->buffer.size());
        conn->buffer.remove(0, dropped);
        conn->discard -= dropped;
        if (conn->discard > 0)
            return;
    }
    // One read can bring several requests, so the loop goes on until the buffer holds no complete
    // one. An incomplete request stays in the buffer, and its head is parsed again from the start
    // on the next read.
    for (;;) {
        const qsizetype headEnd = conn->buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            return;
        }
        RecordedRequest req;
        // Read in place, line by line: the benchmarks run this server in the client's thread, so each
        // field's cost counts against the client there.
        const QByteArrayView head(conn->buffer.constData(), headEnd);
        qsizetype lineStart = 0;
        // Returns the next line without its line end and moves lineStart past it. The last line
        // has no '\n' inside `head`; lineStart then becomes head.size() + 1, which ends the header
        // loop below. Stopping at head.size() would make that loop run forever on empty lines.
        const auto nextLine = [&] {
            const qsizetype end = head.indexOf('\n', lineStart);
            const QByteArrayView line = head.sliced(lineStart, (end < 0 ? head.size() : end) - lineStart);
            lineStart = end < 0 ? head.size() + 1 : end + 1;
            return line.endsWith('\r') ? line.chopped(1) : line;
        };
        const QList<QByteArray> requestLine = nextLine().trimmed().toByteArray().split(' ');
        // Method, target and version are all required.
        if (requestLine.size() < 3) {
            socket->disconnectFromHost();
            return;
        }
        req.method = requestLine.at(0);
        req.target = requestLine.at(1);
        // "/a?b=1" gives the path "/a" and the query "b=1"; only the path takes part in routing.
        const qsizetype q = req.target.indexOf('?');
        req.path = q < 0 ? req.target : req.target.left(q);
        req.query = q < 0 ? QByteArray() : req.target.mid(q + 1);
        while (lineStart <= head.size()) {
            const QByteArrayView line = nextLine();
            const qsizetype colon = line.indexOf(':');
            // A line with no colon, or with nothing before it, is skipped.
            if (colon > 0) {
                req.headers.append({line.first(colon).toByteArray(), line.sliced(colon + 1).trimmed().toByteArray()});
            }
        }
        const qsizetype bodyStart = headEnd + 4;
        const QByteArray key = routeKey(req.method, req.path);
        if (stalled_.contains(key)) {
            conn->stalled = true;
            // Stop pulling bytes from the kernel so the client's upload backs up.
            socket->setReadBufferSize(1);
            // Only the part of the body that came along with the header block is recorded, because
            // nothing more will be read.
            req.raw = conn->buffer;
            req.body = conn->buffer.mid(bodyStart);
            requests_.append(req);
            emit requestReceived(req);
            return;
        }
        // Looked up before the body is checked for completeness, so the answer can go out while
        // the client is still uploading.
        if (const auto refusal = refusals_.constFind(key); refusal != refusals_.constEnd()) {
            if (const std::optional<Answer> early = (*refusal)(req)) {
                req.raw = conn->buffer.left(bodyStart);
                req.connection = conn->number;
                requests_.append(req);
                emit requestReceived(req);
                if (!ignoreClose_ && req.header("Connection").value_or("").toLower().contains("close")) {
                    conn->stalled = true; // nothing more is read from it
                    respond(socket, *early, true);
                    return;
                }
                respond(socket, *early, false);
                const qsizetype length = req.header("Content-Length").value_or("0").toLongLong();
                // With Content-Length 100 and 30 body bytes buffered, 30 are removed now and 70
                // are left to discard. The minimum keeps bytes beyond the body, which belong to
                // the next request.
                const qsizetype here = std::min(length, conn->buffer.size() - bodyStart);
                conn->buffer.remove(0, bodyStart + here);
                conn->discard = length - here;
                if (conn->discard > 0)
                    return;
                continue;
            }
        }
        qsizetype consumed = 0;
        if (req.header("Transfer-Encoding").value_or("").toLower().contains("chunked")) {
            const qsizetype used = dechunk(conn->buffer.mid(bodyStart), req.body);
            if (used < 0) {
                // The buffer is left untouched, so the next read tries the same request again.
                return;
            }
            consumed = bodyStart + used;
        } else {
            const qsizetype length = req.header("Content-Length").value_or("0").toLongLong();
            if (conn->buffer.size() < bodyStart + length) {
                return;
            }
            req.body = conn->buffer.mid(bodyStart, length);
            consumed = bodyStart + length;
        }
        // Copied before the buffer is cut. The cut in turn comes before the answer is chosen, so
        // that a `continue` for a hanging answer moves on to the next request instead of meeting
        // this one again.
        req.raw = conn->buffer.left(consumed);
        req.connection = conn->number;
        conn->buffer.remove(0, consumed);
        // Recorded before answering, so a client that has its answer can rely on the request being
        // in requests().
        requests_.append(req);
        emit requestReceived(req);
        const Answer answer = answerFor(req);
        if (answer.hang) {
            continue;
        }
        const bool close = !ignoreClose_ && req.header("Connection").value_or("").toLower().contains("close");
        if (answer.delay.count() > 0) {
            // The socket may be deleted during the delay, which turns the guard null. Using `this`
            // as context cancels the timer if the server goes first.
            QPointer<QTcpSocket> guard(socket);
            QTimer::singleShot(answer.delay, this, [this, guard, answer, close] {
                if (guard) {
                    respond(guard, answer, close);
                }
            });
        } else {
            respond(socket, answer, close);
        }
    }
}

Answer TestHttpServer::answerFor(const RecordedRequest& request) {
    const auto it = routes_.constFind(routeKey(request.method, request.path));
    if (it == routes_.constEnd()) {
        return Answer::text(404, "no route");
    }
    return (*it)(request);
}

void TestHttpServer::respond(QTcpSocket* socket, const Answer& answer, bool close) {
    if (answer.closeWithoutAnswer) {
        socket->disconnectFromHost();
        return;
    }
    // Only a connection that stays open becomes idle; onReadable() clears the mark when the next
    // bytes arrive.
    if (const auto conn = connectionsBySocket_.value(socket); conn && !close) {
        conn->idle = true;
        conn->idleSince.start();
        if (idleClose_.count() > 0 && announceIdleClose_) {
            QPointer<QTcpSocket> guard(socket);
            QTimer::singleShot(idleClose_, this, [this, guard] {
                const auto idle = guard ? connectionsBySocket_.value(guard) : nullptr;
                // A request since then has cleared `idle` or its answer has restarted the clock.
                // In both cases this timer does nothing, and the one started by the later answer
                // decides.
                if (idle && idle->idle && idle->idleSince.elapsed() >= idleClose_.count())
                    guard->disconnectFromHost();
            });
        }
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' +
                     (answer.reason.isEmpty() ? standardReason(answer.status) : answer.reason) + "\r\n";
    bool hasLength = false;
    for (const auto& [name, value] : answer.headers) {
        out += name + ": " + value + "\r\n";
        // A scripted Content-Length is sent as given, even if it differs from the body's size, and
        // no second one is added.
        hasLength = hasLength || name.compare("content-length", Qt::CaseInsensitive) == 0;
    }
    if (!hasLength) {
        out += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    }
    if (close) {
        out += "Connection: close\r\n";
    }
    out += "\r\n";
    if (answer.piecesOnCue && !answer.body.isEmpty()) {
        const qsizetype pieces = std::clamp<qsizetype>(answer.bodyPieces, 1, answer.body.size());
        // Rounded up, so the pieces cover the whole body: 10 bytes in 4 pieces go as 3, 3, 3 and
        // 1.
        const qsizetype size = (answer.body.size() + pieces - 1) / pieces;
        socket->write(out + answer.body.left(size));
        // Queued only if something is left. Otherwise the answer is already complete and the
        // connection can close here.
        if (size < answer.body.size())
            cued_.append(Cued{socket, answer.body, size, size, close});
        else if (close)
            socket->disconnectFromHost();
        return;
    }
    if (answer.bodyGap.count() > 0 && !answer.body.isEmpty()) {
        socket->write(out);
        const qsizetype pieces = std::clamp<qsizetype>(answer.bodyPieces, 1, answer.body.size());
        const qsizetype size = (answer.body.size() + pieces - 1) / pieces;
        for (qsizetype i = 0; i < pieces; ++i) {
            // Timed from now, so the gaps do not add up the loop's delays.
            const bool last = i == pieces - 1;
            // Rounding up can use the body up early: 10 bytes in 6 pieces are 2 each, which leaves
            // the sixth empty, yet that one still carries the close. With the socket as context,
            // the remaining timers die with it.
            QTimer::singleShot(answer.bodyGap * (i + 1), socket,
                               [socket, piece = answer.body.mid(i * size, size), end = last && close] {
                                   socket->write(piece);
                                   if (end)
                                       socket->disconnectFromHost();
                               });
        }
        return;
    }
    socket->write(out + answer.body);
    if (close) {
        socket->disconnectFromHost();
    }
}

qsizetype TestHttpServer::cuedBodySent() const {
    // Passes over entries whose connection is gone, so this reports on the same answer sendCued()
    // would serve next.
    for (const Cued& cued : cued_)
        if (cued.socket)
            return cued.sent;
    return 0;
}

bool TestHttpServer::sendNextPiece() { return sendCued(false); }

bool TestHttpServer::sendCued(bool rest) {
    // A connection gone since has nothing to send to.
    while (!cued_.isEmpty() && !cued_.first().socket)
        cued_.removeFirst();
    if (cued_.isEmpty())
        return false;
    Cued& cued = cued_.first();
    // A length of -1 takes everything up to the end. The last piece may be shorter than the
    // others, hence the count by its real size.
    const QByteArray piece = cued.body.mid(cued.sent, rest ? -1 : cued.piece);
    cued.sent += piece.size();
    // Copied out with the flags below because removeFirst() destroys the entry that `cued` refers
    // to.
    QTcpSocket* socket = cued.socket;
    const bool end = cued.sent == cued.body.size();
    const bool close = cued.close;
    if (end)
        cued_.removeFirst();
    socket->write(piece);
    if (end && close)
        socket->disconnectFromHost();
    return true;
}

void TestHttpServer::trickleTo(QNetworkReply* reply, std::chrono::milliseconds lasting) {
    // Started by the first readyRead, so the wait for the answer does not count towards `lasting`.
    // It lives on the heap because the handler outlives this call and cannot change what it
    // captured by value.
    auto since = std::make_shared<QElapsedTimer>();
    connect(reply, &QNetworkReply::readyRead, this, [this, since, lasting] {
        if (!since->isValid())
            since->start();
        // One piece in flight at a time: this arrival was the piece sent last.
        if (since->elapsed() < lasting.count()) {
            // This and sendCued() serve the earliest cued answer without looking at `reply`, so
            // that answer has to be the one `reply` is reading.
            sendNextPiece();
            return;
        }
        sendCued(true);
    });
}

std::optional<QPair<QSslCertificate, QSslKey>> makeSelfSignedCertificate() {
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    // Removes the key and certificate files on return; the results are read into memory before
    // that.
    QTemporaryDir dir;
    if (openssl.isEmpty() || !dir.isValid()) {
        return std::nullopt;
    }
    const QString keyPath = dir.filePath(QStringLiteral("key.pem"));
    const QString certPath = dir.filePath(QStringLiteral("cert.pem"));
    QProcess p;
    // "-nodes" leaves the key unencrypted, so it can be loaded without a passphrase. The
    // subjectAltName entry is what lets a client match the certificate to an IP address.
    p.start(openssl,
            {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", keyPath,
             "-out", certPath, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    // Also false when the process could not be started.
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        return std::nullopt;
    }
    QFile keyFile(keyPath);
    QFile certFile(certPath);
    if (!keyFile.open(QIODevice::ReadOnly) || !certFile.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QSslKey key(keyFile.readAll(), QSsl::Ec);
    QSslCertificate cert(certFile.readAll());
    if (key.isNull() || cert.isNull()) {
        return std::nullopt;
    }
    return QPair<QSslCertificate, QSslKey>{cert, key};
}

RefusingPort::RefusingPort() {
    // Close-on-exec keeps programs started by a test from inheriting the socket and holding the
    // port longer than this object does.
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The address was zero-initialized, so bind() gets port 0 and the system picks one, which
    // getsockname() then reads back. If any step fails, port_ stays 0.
    if (socket_ >= 0 && ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port_ = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() {
    if (socket_ >= 0)
        ::close(socket_);
}

QString RefusingPort::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

} // namespace vl::test
