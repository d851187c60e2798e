/*
 * Accepts WebSocket clients on a local port, records every text and binary message they send, and
 * sends raw messages back. The newest connection becomes peer_, the target of sendText() and
 * sendBinary(), while messages from all connections land in the same lists.
 */
#include "tests/support/socketio/raw_server.h"

#include <QNetworkRequest>

namespace vl::test {

RawServer::RawServer() : server_(QStringLiteral("raw"), QWebSocketServer::NonSecureMode) {
    // Port 0 lets the system pick a free port, which url() reads back.
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QWebSocketServer::newConnection, this, [this] {
        QWebSocket* socket = server_.nextPendingConnection();
        socket->setParent(this);
        peer_ = socket;
        connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString& text) {
            received_ << text;
            // 4 is an Engine.IO message and 0 a Socket.IO CONNECT; the flag is read per message,
            // so a test may change it while connected.
            if (acceptConnect && text.startsWith(QLatin1String("40")))
                socket->sendTextMessage(QStringLiteral(R"(40{"sid":"s1"})"));
        });
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [this](const QByteArray& bytes) { receivedBinary_ << bytes; });
        if (!openPacket.isEmpty())
            socket->sendTextMessage(openPacket);
    });
}

QUrl RawServer::url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort())); }

QByteArray RawServer::requestHeader(const QByteArray& name) const {
    // peer_ is null before the first connection and again once the socket is deleted.
    return peer_ ? peer_->request().rawHeader(name) : QByteArray();
}

void RawServer::sendText(const QString& text) {
    if (peer_)
        peer_->sendTextMessage(text);
}

void RawServer::sendBinary(const QByteArray& bytes) {
    if (peer_)
        peer_->sendBinaryMessage(bytes);
}

} // namespace vl::test
