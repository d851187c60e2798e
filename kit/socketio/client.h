#pragma once

#include "kit/socketio/packet.h"
#include "kit/socketio/payload.h"
#include "kit/socketio/timer_source.h"

#include <QByteArray>
#include <QList>
#include <QAbstractSocket>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QWebSocket;

namespace vl::kit::sio {

struct ClientOptions {
    // The server's base address (http, https, ws or wss); its path is ignored in favour of `path`.
    QUrl url;
    QString path = QStringLiteral("/socket.io/");
    // Sent with the WebSocket handshake, e.g. {"x-app-version", "1.2.0"}.
    QList<QPair<QByteArray, QByteArray>> extraHeaders;
    // The CONNECT packet's auth object; none sends no data.
    std::optional<boost::json::object> auth;
    // Default time-out of an acknowledged emit.
    std::chrono::milliseconds ackTimeout{10000};
    // From open() until the server accepts the CONNECT.
    std::chrono::milliseconds connectTimeout{20000};
    // A larger incoming WebSocket message closes the connection.
    quint64 maxIncomingMessageSize = 16 * 1024 * 1024;
    // Real timers when empty.
    std::shared_ptr<TimerSource> timers;

    // Automatic reconnection after a drop the client did not ask for (transport close or error, ping
    // time-out, a failed transport or connect time-out while connecting). Never after the server refused
    // the CONNECT or sent a namespace disconnect, nor after close().
    bool reconnect = false;
    // Delay of attempt k: reconnectDelay * 2^k, spread by +/- randomizationFactor, at most reconnectDelayMax.
    std::chrono::milliseconds reconnectDelay{1000};
    std::chrono::milliseconds reconnectDelayMax{5000};
    double randomizationFactor = 0.5;
    // Uniform in [0, 1); QRandomGenerator::global() when empty.
    std::function<double()> random;
};

// An event the server sent; `ackId` is set when the server waits for an acknowledgement (see sendAck).
struct Event {
    QString name;
    Payload payload;
    std::optional<std::int64_t> ackId;
};

// One Socket.IO connection (namespace "/") over the WebSocket transport. Unless the options ask for
// automatic reconnection, it never reconnects by itself: after a disconnect, open() starts a new connection.
// With it, a connection that drops reports disconnected() once, then every failed attempt as connectError()
// with a text (not a map) and every successful one as connected(). Signals are emitted on the owning thread
// in the order the frames arrived; none is emitted after close() returns or after destruction.
class Client : public QObject {
    Q_OBJECT

public:
    enum class State { Disconnected, Connecting, Connected };

    explicit Client(ClientOptions options, QObject* parent = nullptr);
    ~Client() override;

    // Starts connecting (closing any current connection silently first, and forgetting a pending
    // reconnection). Reports connected() or connectError().
    void open();
    // Leaves the namespace and closes the transport; reports disconnected("io client disconnect") when it
    // was connected. Pending acknowledgements fail with DisconnectedError. A pending reconnection is cancelled.
    void close();

    State state() const { return state_; }
    bool isConnected() const { return state_ == State::Connected; }
    // A reconnection attempt is scheduled (the client is Disconnected until it starts).
    bool reconnectPending() const { return reconnectTimer_ != nullptr; }
    // Attempts since the last successful connect.
    int reconnectAttempts() const { return reconnectAttempt_; }
    // The namespace session id given by the server's CONNECT; empty until then.
    QString sid() const { return sid_; }
    // The server's max payload per frame, once the transport is open.
    std::optional<std::int64_t> maxPayload() const { return maxPayload_; }

    // Fire-and-forget. False (and nothing sent) when not connected or a frame would exceed the max payload.
    bool emitEvent(const QString& name, Payload payload);
    bool emitEvent(const QString& name, std::vector<boost::json::value> args = {});

    // Resolves with the acknowledgement's arguments. Fails with AckTimeoutError after `timeout` (the options'
    // default when none) while the connection stays up, with DisconnectedError when the connection ends
    // first, and at once with NotConnectedError or PayloadTooLargeError when nothing could be sent.
    QCoro::Task<Payload> emitWithAck(QString name, Payload payload,
                                     std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    QCoro::Task<std::vector<boost::json::value>> emitWithAck(
        QString name, std::vector<boost::json::value> args,
        std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    // Answers an event that carried an ack id.
    bool sendAck(std::int64_t id, Payload payload = {});

Q_SIGNALS:
    void connected();
    // The connection attempt failed: the server's CONNECT_ERROR data (usually {"message": ...}), or a text
    // naming a transport failure ("transport error", "transport close", "parse error", "timeout").
    void connectError(const boost::json::value& data);
    // After connected(): "io server disconnect", "io client disconnect", "ping timeout", "transport close",
    // "transport error" or "parse error".
    void disconnected(const QString& reason);
    void eventReceived(const vl::kit::sio::Event& event);

private:
    struct AckState;
    struct PendingAck {
        std::shared_ptr<AckState> state;
        std::unique_ptr<TimerHandle> timer;
    };

    void onTextMessage(const QString& message);
    void onBinaryMessage(const QByteArray& message);
    void onSocketDisconnected();
    void onSocketError(QAbstractSocket::SocketError error);
    void handleEngineFrame(std::string_view frame);
    void handlePacket(Packet packet, std::vector<QByteArray> binaries);
    void handleEvent(Packet& packet, std::vector<QByteArray>& binaries);
    void handleAck(Packet& packet, std::vector<QByteArray>& binaries);
    void armWatchdog();
    bool sendPacket(Packet packet, const std::vector<QByteArray>& binaries);
    void startAck(const QString& name, Payload payload, std::optional<std::chrono::milliseconds> timeout,
                  const std::shared_ptr<AckState>& state);
    void completeAck(std::int64_t id, Payload payload);
    void timeOutAck(std::int64_t id);

    enum class Notify { None, Disconnected, ConnectError };
    // Ends the current connection: timers stop, the socket is let go, pending acks fail; then at most one
    // signal tells the owner.
    void finish(const QString& reason, Notify notify, const boost::json::value& connectErrorData = {});
    void releaseSocket(bool graceful);
    void startTransport();
    void scheduleReconnect();
    std::chrono::milliseconds reconnectDelay(int attempt);
    void failPending(const QString& reason);

    ClientOptions options_;
    std::shared_ptr<TimerSource> timers_;
    QWebSocket* socket_ = nullptr;
    State state_ = State::Disconnected;
    bool engineOpen_ = false;
    QString sid_;
    std::optional<std::int64_t> maxPayload_;
    std::chrono::milliseconds pingWindow_{0};
    std::unique_ptr<TimerHandle> watchdog_;
    std::unique_ptr<TimerHandle> connectTimer_;
    std::unique_ptr<TimerHandle> reconnectTimer_;
    int reconnectAttempt_ = 0;
    std::int64_t nextAckId_ = 0;
    std::map<std::int64_t, PendingAck> pending_;
    // A binary packet waiting for its attachments.
    std::optional<Packet> partial_;
    std::vector<QByteArray> partialBinaries_;
    // Events and acks the server sent before its CONNECT (from its connection middleware), kept for delivery
    // once connected.
    std::vector<std::pair<Packet, std::vector<QByteArray>>> early_;
    // Counts open() calls, so a delivery loop notices that a slot started another connection.
    std::uint64_t generation_ = 0;
};

} // namespace vl::kit::sio

Q_DECLARE_METATYPE(vl::kit::sio::Event)
