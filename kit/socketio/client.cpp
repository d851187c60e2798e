/*
 * Speaks Socket.IO over a WebSocket-only Engine.IO transport. Text frames enter through
 * handleEngineFrame, which answers pings and decodes messages; a message with attachments waits in
 * partial_ until its binary frames have arrived, and handlePacket then changes the connection
 * state, emits the event or completes the ack. Outgoing packets pass through sendPacket, which
 * applies the size limit the server announced. A connection ends in finish(), which resets the
 * state, fails the waiting acks and may schedule a reconnect. An emit with an ack parks its
 * coroutine in pending_ until the ack, a time-out or a disconnect resumes it.
 */
#include "kit/socketio/client.h"
#include "kit/json/json_reader.h"

#include "kit/socketio/errors.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>
#include <QtDebug>

#include <boost/json.hpp>

#include <algorithm>
#include <cmath>
#include <coroutine>

namespace vl::kit::sio {

namespace json = boost::json;
using std::chrono::milliseconds;

namespace {

// These texts are more than messages for the owner: finish() compares against them to choose
// between a graceful close and an abort, and to decide whether to reconnect.
const QString reasonClient = QStringLiteral("io client disconnect");
const QString reasonServer = QStringLiteral("io server disconnect");
const QString reasonPingTimeout = QStringLiteral("ping timeout");
const QString reasonTransportClose = QStringLiteral("transport close");
const QString reasonTransportError = QStringLiteral("transport error");
const QString reasonParseError = QStringLiteral("parse error");

// Maps http to ws and https to wss and leaves other schemes as they are. The path, query and
// fragment of the configured URL are replaced, so parameters put into its query are not sent.
QUrl engineUrl(const ClientOptions& options) {
    QUrl url = options.url;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http"))
        url.setScheme(QStringLiteral("ws"));
    else if (scheme == QLatin1String("https"))
        url.setScheme(QStringLiteral("wss"));
    url.setPath(options.path);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("EIO"), QStringLiteral("4"));
    query.addQueryItem(QStringLiteral("transport"), QStringLiteral("websocket"));
    url.setQuery(query);
    url.setFragment({});
    return url;
}

} // namespace

// Shared by the waiting coroutine and the entry in pending_. Whoever completes it sets either
// result or error before done, and the coroutine reads them only after that.
struct Client::AckState {
    std::coroutine_handle<> waiter;
    std::optional<Payload> result;
    std::exception_ptr error;
    bool done = false;

    void finish() {
        done = true;
        // The handle is taken out before it is resumed, so it cannot be resumed twice. Without a
        // waiter only done is set, and a later co_await does not suspend.
        if (auto handle = std::exchange(waiter, {}))
            handle.resume();
    }
};

namespace {

// Holds a plain pointer and is awaited as a named object: GCC 12 can destroy a temporary awaiter twice.
template <typename State>
struct AckAwaiter {
    // Stays valid because the coroutine frame that holds the awaiter also holds a shared_ptr to
    // the state.
    State* state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { state->waiter = handle; }
    void await_resume() const noexcept {}
};

} // namespace

Client::Client(ClientOptions options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      timers_(options_.timers ? options_.timers : QtTimerSource::shared()) {
    // Registration lets an Event travel through queued signal connections.
    qRegisterMetaType<vl::kit::sio::Event>();
}

// Acks still waiting are failed with DisconnectedError, so their coroutines do not hang.
Client::~Client() {
    // Quietly: nobody is told anything once the object is going away.
    finish(reasonClient, Notify::None);
}

void Client::open() {
    // Drops a scheduled reconnect, which would otherwise replace the transport started here.
    // Zeroing the attempt count makes later delays start from the base again.
    reconnectTimer_.reset();
    reconnectAttempt_ = 0;
    startTransport();
}

void Client::startTransport() {
    // Opening over a live connection replaces it without a signal, and Notify::None also keeps
    // finish() from scheduling a reconnect.
    if (socket_)
        finish(reasonClient, Notify::None);

    state_ = State::Connecting;
    // Lets handlePacket notice that a slot has reopened the client while it was still delivering
    // packets of the older connection.
    ++generation_;
    engineOpen_ = false;
    sid_.clear();
    maxPayload_.reset();
    socket_ = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket_->setMaxAllowedIncomingMessageSize(options_.maxIncomingMessageSize);
    socket_->setMaxAllowedIncomingFrameSize(options_.maxIncomingMessageSize);
    connect(socket_, &QWebSocket::textMessageReceived, this, &Client::onTextMessage);
    connect(socket_, &QWebSocket::binaryMessageReceived, this, &Client::onBinaryMessage);
    connect(socket_, &QWebSocket::disconnected, this, &Client::onSocketDisconnected);
    connect(socket_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, &Client::onSocketError);

    // Covers the whole handshake and not just the opening of the socket: it is cleared when the
    // server's Connect packet arrives, or by finish().
    connectTimer_ = timers_->singleShot(options_.connectTimeout, [this] {
        finish(QStringLiteral("timeout"), Notify::ConnectError, json::string("timeout"));
    });

    QNetworkRequest request(engineUrl(options_));
    for (const auto& [name, value] : options_.extraHeaders)
        request.setRawHeader(name, value);
    socket_->open(request);
}

void Client::close() {
    // Done before the socket check, so that close() also cancels a reconnect that is waiting while
    // there is no socket.
    reconnectTimer_.reset();
    reconnectAttempt_ = 0;
    if (!socket_)
        return;
    // The Disconnect packet has to go out before finish() gives up the socket; the graceful
    // release then flushes it.
    if (state_ == State::Connected) {
        Packet packet;
        packet.type = PacketType::Disconnect;
        sendPacket(std::move(packet), {});
    }
    // Closing during the handshake emits nothing, since the owner was never told of a connection.
    finish(reasonClient, state_ == State::Connected ? Notify::Disconnected : Notify::None);
}

// Does nothing when the client is already down, so it may be called again. State, timers and
// partly received data are cleared before any signal goes out, so a slot that calls open() starts
// from a fresh client.
void Client::finish(const QString& reason, Notify notify, const json::value& connectErrorData) {
    if (!socket_ && state_ == State::Disconnected)
        return;
    const bool graceful = reason == reasonClient || reason == reasonServer;
    state_ = State::Disconnected;
    engineOpen_ = false;
    watchdog_.reset();
    connectTimer_.reset();
    partial_.reset();
    partialBinaries_.clear();
    early_.clear();
    releaseSocket(graceful);
    failPending(reason);
    // Drops the client did not ask for and the server did not decide on come back by themselves. Scheduled
    // before the owner hears of it, so a slot that closes or reopens cancels it.
    const bool dropped = reason == reasonTransportClose || reason == reasonTransportError ||
                         reason == reasonPingTimeout || reason == reasonParseError ||
                         reason == QLatin1String("timeout");
    if (options_.reconnect && notify != Notify::None && dropped)
        scheduleReconnect();
    // Signals come last because a slot may delete the client; no member may be touched after them.
    if (notify == Notify::Disconnected)
        Q_EMIT disconnected(reason);
    else if (notify == Notify::ConnectError)
        Q_EMIT connectError(connectErrorData);
}

void Client::releaseSocket(bool graceful) {
    QWebSocket* socket = std::exchange(socket_, nullptr);
    if (!socket)
        return;
    // From here on the old socket's signals no longer reach the client, which may already own a
    // new socket.
    socket->disconnect(this);
    // The socket may be inside one of its own signals right now, and a graceful close still has to flush:
    // hand it to the application, which deletes it once it is closed (or at exit).
    if (auto* app = QCoreApplication::instance())
        socket->setParent(app);
    else
        socket->setParent(nullptr);
    if (graceful && socket->state() == QAbstractSocket::ConnectedState) {
        socket->flush();
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        // Bounds the wait for a peer that never completes the closing handshake. The socket is the
        // timer's context, so the timer is dropped if the socket is deleted earlier.
        QTimer::singleShot(std::chrono::seconds(5), socket, &QObject::deleteLater);
        socket->close();
    } else {
        socket->abort();
        socket->deleteLater();
    }
}

// Doubles the base delay with each attempt, spreads it by the randomization factor and then limits
// it. With a base of 1000 ms, a factor of 0.5 and attempt 2, the middle is 4000 ms and the random
// value moves it between 2000 and 6000. A maximum of 5000 cuts that to 5000, since the limit is
// applied after the spread. The exponent stops at 30, which bounds the power during a long outage.
std::chrono::milliseconds Client::reconnectDelay(int attempt) {
    const double base = double(options_.reconnectDelay.count()) * std::pow(2.0, std::min(attempt, 30));
    double delay = base;
    if (options_.randomizationFactor > 0) {
        const double r = options_.random ? options_.random() : QRandomGenerator::global()->generateDouble();
        delay = base * (1.0 + options_.randomizationFactor * (2.0 * std::clamp(r, 0.0, 1.0) - 1.0));
    }
    delay = std::clamp(delay, 0.0, double(options_.reconnectDelayMax.count()));
    return milliseconds(static_cast<std::int64_t>(delay));
}

void Client::scheduleReconnect() {
    const milliseconds delay = reconnectDelay(reconnectAttempt_);
    // Counted after the delay is computed, so the first retry uses the base delay undoubled.
    ++reconnectAttempt_;
    reconnectTimer_ = timers_->singleShot(delay, [this] {
        // Destroying the handle inside its own callback is allowed by both timer sources.
        reconnectTimer_.reset();
        // Calls startTransport rather than open(), which would zero the attempt count and keep the
        // delay from growing.
        startTransport();
    });
}

void Client::failPending(const QString& reason) {
    if (pending_.empty())
        return;
    std::vector<std::shared_ptr<AckState>> states;
    for (auto& [id, pending] : pending_)
        states.push_back(pending.state);
    // Clearing the map also destroys the time-out timers, so an ack failed here cannot time out as
    // well. The states live on in the vector.
    pending_.clear();
    const auto error = std::make_exception_ptr(DisconnectedError(reason.toStdString()));
    // Resumed from the event loop, never from inside close() or the destructor, so the awaiting code does
    // not run on top of a half-torn-down client.
    auto resumeAll = [states = std::move(states), error] {
        for (const auto& state : states) {
            state->error = error;
            state->finish();
        }
    };
    // The lambda captures no client pointer and runs in the application's context, so it works
    // after the client has been destroyed.
    if (auto* app = QCoreApplication::instance())
        QTimer::singleShot(0, app, std::move(resumeAll));
    else
        resumeAll();
}

void Client::armWatchdog() {
    // Assigning a new handle replaces the previous timer, so each call moves the deadline a full
    // window ahead.
    watchdog_ = timers_->singleShot(pingWindow_, [this] { finish(reasonPingTimeout, Notify::Disconnected); });
}

void Client::onSocketDisconnected() {
    const auto code = socket_ ? socket_->closeCode() : QWebSocketProtocol::CloseCodeNormal;
    // These codes mean that a message was too large or broke the protocol, so they are reported as
    // a transport error rather than a close. Both reasons lead to a reconnect when that is
    // enabled.
    const bool failed = code == QWebSocketProtocol::CloseCodeTooMuchData ||
                        code == QWebSocketProtocol::CloseCodeProtocolError ||
                        code == QWebSocketProtocol::CloseCodeWrongDatatype;
    const QString reason = failed ? reasonTransportError : reasonTransportClose;
    finish(reason, state_ == State::Connected ? Notify::Disconnected : Notify::ConnectError,
           json::string(reason.toStdString()));
}

void Client::onSocketError(QAbstractSocket::SocketError error) {
    if (!socket_)
        return;
    // A peer that went away is a close, not a failure.
    if (error == QAbstractSocket::RemoteHostClosedError) {
        onSocketDisconnected();
        return;
    }
    qWarning().noquote() << "[socketio] transport failure:" << socket_->errorString();
    // finish() cuts the socket's connections, so the disconnected signal that may follow the error
    // does not report the same loss twice.
    finish(reasonTransportError, state_ == State::Connected ? Notify::Disconnected : Notify::ConnectError,
           json::string(reasonTransportError.toStdString()));
}

void Client::onTextMessage(const QString& message) {
    // Must outlive the call below, which works on a view into this buffer.
    const QByteArray utf8 = message.toUtf8();
    try {
        handleEngineFrame(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    } catch (const ProtocolError& error) {
        // A ProtocolError thrown anywhere down the receive path ends the connection here, because
        // the position in the packet stream can no longer be relied on.
        qWarning().noquote() << "[socketio] read failure:" << error.what();
        finish(reasonParseError, state_ == State::Connected ? Notify::Disconnected : Notify::ConnectError,
               json::string(reasonParseError.toStdString()));
    }
}

void Client::onBinaryMessage(const QByteArray& message) {
    try {
        if (!partial_)
            throw ProtocolError("unexpected binary frame");
        partialBinaries_.push_back(message);
        // Attachments are matched by order of arrival. A packet announcing 2 stays parked after
        // the first binary frame and is handled on the second.
        if (partialBinaries_.size() < partial_->attachments)
            return;
        Packet packet = std::move(*partial_);
        // Cleared before the packet is handled, as slots run from there and the next text frame is
        // rejected while partial_ is set.
        partial_.reset();
        handlePacket(std::move(packet), std::exchange(partialBinaries_, {}));
    } catch (const ProtocolError& error) {
        qWarning().noquote() << "[socketio] read failure:" << error.what();
        finish(reasonParseError, state_ == State::Connected ? Notify::Disconnected : Notify::ConnectError,
               json::string(reasonParseError.toStdString()));
    }
}

void Client::handleEngineFrame(std::string_view frame) {
    if (frame.empty())
        throw ProtocolError("empty frame");
    if (partial_)
        throw ProtocolError("text frame while attachments are due");
    // The first character is the Engine.IO type and the rest its body: "42[...]" is a message,
    // type 4, whose body "2[...]" goes to decodePacket.
    const auto type = static_cast<EnginePacketType>(frame.front());
    const std::string_view body = frame.substr(1);

    if (!engineOpen_) {
        if (type != EnginePacketType::Open)
            throw ProtocolError("expected the open packet");
        const OpenInfo info = decodeOpen(body);
        engineOpen_ = true;
        // Stored before the Connect packet is sent, so the auth data is already held to the
        // server's limit.
        maxPayload_ = info.maxPayload;
        // With an interval of 25000 ms and a timeout of 20000 ms, the connection is dropped after
        // 45 seconds without a ping.
        pingWindow_ = milliseconds(info.pingInterval + info.pingTimeout);
        armWatchdog();
        Packet connectPacket;
        connectPacket.type = PacketType::Connect;
        if (options_.auth)
            connectPacket.data = json::value(*options_.auth);
        if (!sendPacket(std::move(connectPacket), {})) {
            qWarning().noquote() << "[socketio] connect failure: auth exceeds the max payload";
            finish(QStringLiteral("payload too large"), Notify::ConnectError, json::string("payload too large"));
        }
        return;
    }

    switch (type) {
    case EnginePacketType::Ping:
        // The server does the pinging: each ping renews the watchdog and is answered with "3", the
        // pong packet.
        armWatchdog();
        if (socket_)
            socket_->sendTextMessage(QStringLiteral("3"));
        return;
    case EnginePacketType::Close:
        finish(reasonTransportClose, state_ == State::Connected ? Notify::Disconnected : Notify::ConnectError,
               json::string(reasonTransportClose.toStdString()));
        return;
    case EnginePacketType::Noop:
        return;
    case EnginePacketType::Message: {
        Packet packet = decodePacket(body);
        if (packet.attachments > 0) {
            // Checked before parking, so a packet whose placeholders do not fit its attachment
            // count fails without waiting for the binary frames.
            checkPlaceholders(packet.data->as_array(), packet.attachments);
            partial_ = std::move(packet);
            partialBinaries_.clear();
            return;
        }
        handlePacket(std::move(packet), {});
        return;
    }
    default:
        throw ProtocolError("unexpected engine packet");
    }
}

void Client::handlePacket(Packet packet, std::vector<QByteArray> binaries) {
    // Only the main namespace is joined; other namespaces' packets are not ours.
    if (packet.nsp != "/")
        return;

    switch (packet.type) {
    case PacketType::Connect: {
        if (state_ != State::Connecting)
            throw ProtocolError("unexpected connect");
        const auto* sid = packet.data->as_object().if_contains("sid");
        if (!sid || !sid->is_string())
            throw ProtocolError("connect without a session id");
        sid_ = toQString(sid->get_string());
        connectTimer_.reset();
        // Reset only once the server has accepted the connect. A server that takes the socket and
        // then drops it still sees growing delays.
        reconnectAttempt_ = 0;
        state_ = State::Connected;
        // A slot may close, reopen or delete the client: each delivery checks it is still this connection.
        const QPointer<Client> self(this);
        const std::uint64_t generation = generation_;
        auto stillConnected = [&] { return self && generation_ == generation && state_ == State::Connected; };
        // Packets that overtook the Connect reply are delivered before connected() is emitted.
        // Taking the list out of early_ matters because a slot may end the connection, and
        // finish() clears early_ while this loop is running.
        for (auto& [early, earlyBinaries] : std::exchange(early_, {})) {
            if (!stillConnected())
                return;
            if (early.type == PacketType::Event || early.type == PacketType::BinaryEvent)
                handleEvent(early, earlyBinaries);
            else
                handleAck(early, earlyBinaries);
        }
        if (stillConnected())
            Q_EMIT connected();
        return;
    }
    case PacketType::ConnectError:
        if (state_ != State::Connecting)
            throw ProtocolError("unexpected connect error");
        finish(QStringLiteral("connect error"), Notify::ConnectError, *packet.data);
        return;
    case PacketType::Disconnect:
        finish(reasonServer, state_ == State::Connected ? Notify::Disconnected : Notify::ConnectError,
               json::string(reasonServer.toStdString()));
        return;
    case PacketType::Event:
    case PacketType::BinaryEvent:
    case PacketType::Ack:
    case PacketType::BinaryAck: {
        // Events and acks may arrive before the Connect reply; they are kept in order until it
        // comes. finish() discards them, so they do not leak into the next connection.
        if (state_ == State::Connecting) {
            early_.emplace_back(std::move(packet), std::move(binaries));
            return;
        }
        const bool event = packet.type == PacketType::Event || packet.type == PacketType::BinaryEvent;
        if (event)
            handleEvent(packet, binaries);
        else
            handleAck(packet, binaries);
        return;
    }
    }
}

// The first array element is the name and the others are the arguments: ["chat","hi",1] gives
// "chat" with the arguments "hi" and 1. The array must not be empty and must start with a string,
// since get_string() does not check the type.
void Client::handleEvent(Packet& packet, std::vector<QByteArray>& binaries) {
    auto& array = packet.data->as_array();
    Event event;
    const json::string& name = array.front().get_string();
    event.name = toQString(std::string_view(name.data(), name.size()));
    event.payload.args.reserve(array.size() - 1);
    for (auto it = array.begin() + 1; it != array.end(); ++it)
        event.payload.args.push_back(std::move(*it));
    event.payload.binaries = std::move(binaries);
    // Set when the sender wants an answer; it is the id to hand to sendAck.
    event.ackId = packet.id;
    Q_EMIT eventReceived(event);
}

void Client::handleAck(Packet& packet, std::vector<QByteArray>& binaries) {
    Payload payload;
    auto& array = packet.data->as_array();
    payload.args.assign(std::make_move_iterator(array.begin()), std::make_move_iterator(array.end()));
    payload.binaries = std::move(binaries);
    // A late ack (after its time-out) or one we never asked for has nobody waiting.
    completeAck(*packet.id, std::move(payload));
}

void Client::completeAck(std::int64_t id, Payload payload) {
    auto it = pending_.find(id);
    if (it == pending_.end())
        return;
    auto state = std::move(it->second.state);
    // Removed before the coroutine resumes, because that code may emit again and change pending_.
    // Erasing also drops the time-out timer.
    pending_.erase(it);
    state->result = std::move(payload);
    state->finish();
}

void Client::timeOutAck(std::int64_t id) {
    auto it = pending_.find(id);
    if (it == pending_.end())
        return;
    auto state = std::move(it->second.state);
    // Erasing destroys the timer handle whose callback is running; the real and fake sources allow it.
    pending_.erase(it);
    // The entry is gone by now, so an ack that arrives later finds no match in completeAck and is
    // ignored.
    state->error = std::make_exception_ptr(AckTimeoutError());
    state->finish();
}

// Returns false when there is no socket or a part is too large. All sizes are checked before the
// first send, so a packet never goes out without some of its attachments.
bool Client::sendPacket(Packet packet, const std::vector<QByteArray>& binaries) {
    if (!socket_)
        return false;
    if (!binaries.empty()) {
        // Callers pass binaries only with Ack or Event packets, so whatever is not an Ack becomes
        // a BinaryEvent.
        packet.type = packet.type == PacketType::Ack ? PacketType::BinaryAck : PacketType::BinaryEvent;
        packet.attachments = binaries.size();
    }
    const std::string frame = encodePacket(packet);
    // There is no limit until the open packet has supplied one. It applies to the text frame and
    // to each binary singly, not to their sum.
    if (maxPayload_) {
        const auto limit = static_cast<std::uint64_t>(*maxPayload_);
        if (frame.size() > limit)
            return false;
        for (const auto& binary : binaries) {
            if (static_cast<std::uint64_t>(binary.size()) > limit)
                return false;
        }
    }
    socket_->sendTextMessage(QString::fromUtf8(frame.data(), static_cast<qsizetype>(frame.size())));
    for (const auto& binary : binaries)
        socket_->sendBinaryMessage(binary);
    return true;
}

namespace {

// Builds the argument array of an outgoing event, checking the caller's placeholders.
json::array eventArray(const QString& name, Payload& payload) {
    json::array array;
    array.reserve(payload.args.size() + 1);
    const QByteArray utf8 = name.toUtf8();
    array.emplace_back(json::string(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size()))));
    // Moves the arguments out but leaves the binaries in the payload, where the caller still needs
    // them for sendPacket.
    for (auto& arg : payload.args)
        array.push_back(std::move(arg));
    checkPlaceholders(array, payload.binaries.size());
    return array;
}

} // namespace

bool Client::emitEvent(const QString& name, Payload payload) {
    // Events are not queued: one emitted while disconnected or still connecting is dropped, and
    // false tells the caller so.
    if (state_ != State::Connected)
        return false;
    Packet packet;
    packet.type = PacketType::Event;
    packet.data = eventArray(name, payload);
    if (!sendPacket(std::move(packet), payload.binaries)) {
        qWarning().noquote() << "[socketio] emit failure: payload too large";
        return false;
    }
    return true;
}

bool Client::emitEvent(const QString& name, std::vector<json::value> args) {
    return emitEvent(name, Payload{std::move(args), {}});
}

// The id must be the ackId of the event being answered. Without arguments an empty array is sent.
bool Client::sendAck(std::int64_t id, Payload payload) {
    if (state_ != State::Connected)
        return false;
    Packet packet;
    packet.type = PacketType::Ack;
    packet.id = id;
    json::array array(std::make_move_iterator(payload.args.begin()), std::make_move_iterator(payload.args.end()));
    checkPlaceholders(array, payload.binaries.size());
    packet.data = std::move(array);
    if (!sendPacket(std::move(packet), payload.binaries)) {
        qWarning().noquote() << "[socketio] ack failure: payload too large";
        return false;
    }
    return true;
}

void Client::startAck(const QString& name, Payload payload, std::optional<milliseconds> timeout,
                      const std::shared_ptr<AckState>& state) {
    if (state_ != State::Connected) {
        state->error = std::make_exception_ptr(NotConnectedError());
        // Sets done directly, as no coroutine is waiting yet; the awaiter then finds the state
        // ready and the error is thrown without suspending.
        state->done = true;
        return;
    }
    Packet packet;
    packet.type = PacketType::Event;
    // startTransport does not reset the counter, so an id is not reused after a reconnect.
    packet.id = nextAckId_++;
    packet.data = eventArray(name, payload);
    // Read before the packet is moved into sendPacket.
    const std::int64_t id = *packet.id;
    if (!sendPacket(std::move(packet), payload.binaries)) {
        state->error = std::make_exception_ptr(PayloadTooLargeError());
        state->done = true;
        return;
    }
    PendingAck pending;
    pending.state = state;
    pending.timer = timers_->singleShot(timeout.value_or(options_.ackTimeout), [this, id] { timeOutAck(id); });
    pending_.emplace(id, std::move(pending));
}

// Throws NotConnectedError, PayloadTooLargeError, AckTimeoutError or DisconnectedError. After
// resuming it reads only the shared state, so it can finish even if the client has been destroyed
// meanwhile.
QCoro::Task<Payload> Client::emitWithAck(QString name, Payload payload, std::optional<milliseconds> timeout) {
    auto state = std::make_shared<AckState>();
    // Runs before the first suspension, so the emit goes out at the call.
    startAck(name, std::move(payload), timeout, state);
    AckAwaiter<AckState> awaiter{state.get()};
    co_await awaiter;
    if (state->error)
        std::rethrow_exception(state->error);
    co_return std::move(*state->result);
}

QCoro::Task<std::vector<json::value>> Client::emitWithAck(QString name, std::vector<json::value> args,
                                                          std::optional<milliseconds> timeout) {
    // No temporaries inside the co_await expression: GCC 12 may destroy them twice when the task throws.
    auto task = emitWithAck(std::move(name), Payload{std::move(args), {}}, timeout);
    Payload result = co_await std::move(task);
    // Returns only the arguments of the reply; its binaries are dropped, so callers that need them
    // use the Payload overload.
    co_return std::move(result.args);
}

} // namespace vl::kit::sio
