#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkReply;
class QTcpSocket;

namespace vl::test {

// One request as it arrived on the wire.
struct RecordedRequest {
    QByteArray method;
    QByteArray target; // request target as sent: path and query, still encoded
    QByteArray path;   // target without the query, still encoded
    QByteArray query;  // after "?", still encoded
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;    // de-chunked when sent chunked
    QByteArray raw;     // request line, header block and body exactly as received
    int connection = 0; // which connection it came on: 1 for the server's first, and so on

    std::optional<QByteArray> header(const QByteArray& name) const;
};

// A scripted answer.
struct Answer {
    int status = 200;
    QByteArray reason; // empty: a standard phrase
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    std::chrono::milliseconds delay{0}; // wait this long before answering
    bool hang = false;                  // read the request, never answer
    bool closeWithoutAnswer = false;    // read the request, then close the connection
    // When set, the head goes at once and the body follows in `bodyPieces` pieces, this long apart.
    std::chrono::milliseconds bodyGap{0};
    int bodyPieces = 1;
    // When set, the head and the first of `bodyPieces` pieces go at once and each further piece only on
    // TestHttpServer::sendNextPiece(): a test paces the body by what its reader has had, not by the clock.
    bool piecesOnCue = false;

    static Answer json(int status, QByteArray body);
    static Answer text(int status, QByteArray body, QByteArray contentType = "text/plain; charset=utf-8");
};

// A raw HTTP/1.1 server on 127.0.0.1 (port chosen by the system) with per-route answers.
// Routes match the method and the encoded path; unmatched requests get 404.
// Keep-alive is supported; every request is recorded in arrival order.
class TestHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<Answer(const RecordedRequest&)>;

    explicit TestHttpServer(QObject* parent = nullptr);
    ~TestHttpServer() override;

    // Serve TLS with this certificate and key (call before listen()).
    void useTls(const QSslCertificate& certificate, const QSslKey& key);
    bool listen(const QHostAddress& address = QHostAddress::LocalHost);
    quint16 port() const;
    // "http://127.0.0.1:<port>" or "https://..."
    QString baseUrl() const;

    // Every matching request gets this answer.
    void route(const QByteArray& method, const QByteArray& path, Answer answer);
    // Matching requests get the answers in turn; the last one repeats.
    void route(const QByteArray& method, const QByteArray& path, QList<Answer> answers);
    void route(const QByteArray& method, const QByteArray& path, Handler handler);
    // Matching requests are never answered and their body is not read once the header block is
    // in: the client's upload stalls when the socket buffers fill.
    void stallUpload(const QByteArray& method, const QByteArray& path);
    // A matching request that `refusal` answers is answered as soon as its header block is in, as a service does
    // that checks a request before reading its body: the rest of the body is read and dropped, or, when the request
    // asked for "Connection: close", the connection is closed without reading it (the upload then meets a reset).
    // One it does not answer goes on to its route. The refusal sees the head only, and may see it more than once.
    using Refusal = std::function<std::optional<Answer>(const RecordedRequest&)>;
    void refuseBeforeBody(const QByteArray& method, const QByteArray& path, Refusal refusal);
    // A kept-alive connection idle for `idle` since its last answer is dead: a request arriving on it is
    // dropped unhandled and the connection reset, as a service that closed it a moment before does (its close
    // and the request crossed) or a middlebox that forgot it. With `announce`, the server also closes it
    // itself once the time is up, as services do.
    void closeIdleAfter(std::chrono::milliseconds idle, bool announce);
    // Requests dropped that way.
    int droppedCount() const { return dropped_; }
    // Keeps every connection open after its answer even when the request asked for "Connection: close", as
    // some services do.
    void ignoreConnectionClose(bool ignore) { ignoreClose_ = ignore; }

    // For the earliest answer still holding pieces back (Answer::piecesOnCue): how much of its body has gone
    // out (0 when no answer holds any back), and sending its next piece (false when none waits).
    qsizetype cuedBodySent() const;
    bool sendNextPiece();
    // Paces that answer by `reply`, its reader: each further piece goes once the reply has had the one before,
    // and all that is left once the answer has lasted `lasting` since its first bytes arrived. However long the
    // whole answer lasts, the reader never waits longer than its own turn for the next piece.
    void trickleTo(QNetworkReply* reply, std::chrono::milliseconds lasting);

    const QList<RecordedRequest>& requests() const { return requests_; }
    int connectionCount() const { return connections_; }
    void clear() { requests_.clear(); }

signals:
    void requestReceived(const vl::test::RecordedRequest& request);

private:
    struct Connection;
    struct Cued {
        QPointer<QTcpSocket> socket;
        // The whole body, sent `piece` bytes at a time: held once, however many pieces it is cut into.
        QByteArray body;
        qsizetype piece = 0;
        qsizetype sent = 0;
        bool close = false;
    };
    void onNewConnection();
    void onReadable(QTcpSocket* socket);
    // `close`: the request asked for "Connection: close", so the connection ends after the answer.
    void respond(QTcpSocket* socket, const Answer& answer, bool close);
    // The next piece of the earliest cued answer, or all that is left of it.
    bool sendCued(bool rest);
    Answer answerFor(const RecordedRequest& request);

    std::unique_ptr<QTcpServer> server_;
    bool tls_ = false;
    QHash<QByteArray, Handler> routes_;
    QList<QByteArray> stalled_;
    QHash<QByteArray, Refusal> refusals_;
    QHash<QTcpSocket*, std::shared_ptr<Connection>> connectionsBySocket_;
    QList<RecordedRequest> requests_;
    QList<Cued> cued_;
    int connections_ = 0;
    std::chrono::milliseconds idleClose_{0};
    bool announceIdleClose_ = false;
    int dropped_ = 0;
    bool ignoreClose_ = false;
};

// A loopback port that refuses every connection for as long as this lives: bound but never listening, so no
// other test running beside this one can take it over (a port merely released can be handed out again).
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    quint16 port() const { return port_; }
    QString baseUrl() const;

private:
    int socket_ = -1;
    quint16 port_ = 0;
};

// A self-signed certificate and key for "127.0.0.1" made with the openssl command, or nothing
// when openssl is not available. Test-only.
std::optional<QPair<QSslCertificate, QSslKey>> makeSelfSignedCertificate();

} // namespace vl::test
