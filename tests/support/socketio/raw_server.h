#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWebSocket>
#include <QWebSocketServer>

namespace vl::test {

// A bare WebSocket server on 127.0.0.1 that speaks just enough Engine.IO to let a test send anything it
// likes: it sends `openPacket` on accept and accepts the CONNECT when `acceptConnect` is set.
class RawServer : public QObject {
    Q_OBJECT

public:
    RawServer();
    QUrl url() const;

    QString openPacket =
        QStringLiteral(R"(0{"sid":"e1","upgrades":[],"pingInterval":25000,"pingTimeout":20000,"maxPayload":1000000})");
    bool acceptConnect = true;

    QWebSocket* peer() const { return peer_; }
    QStringList received() const { return received_; }
    QList<QByteArray> receivedBinary() const { return receivedBinary_; }
    QByteArray requestHeader(const QByteArray& name) const;
    void sendText(const QString& text);
    void sendBinary(const QByteArray& bytes);

private:
    QWebSocketServer server_;
    QPointer<QWebSocket> peer_;
    QStringList received_;
    QList<QByteArray> receivedBinary_;
};

} // namespace vl::test
