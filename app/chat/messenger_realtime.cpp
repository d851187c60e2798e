/*
 * Carries the messenger service's live traffic both ways over one socket. connect() replaces the
 * socket and wires its signals; service events go through parseRealtimeEvent and refused connects
 * through classifyConnectError, and what they return reaches the listeners through add(). The
 * readers throw on a malformed member, which parseRealtimeEvent turns into a logged none, so a bad
 * payload costs one event and not the connection. In the other direction sendText waits for an
 * acknowledgement and reports failures as SendAckException, while read marks and typing signals
 * are sent without waiting for an answer.
 */
#include "app/chat/messenger_realtime.h"

#include "app/api/app_globals.h"
#include "app/config/app_config.h"
#include "kit/json/json_reader.h"
#include "kit/json/json_text_form.h"
#include "kit/socketio/client.h"
#include "kit/socketio/errors.h"

#include <QPointer>
#include <QtDebug>

#include <boost/json.hpp>

namespace vl {

namespace json = boost::json;

namespace {

// Strict reading: a missing, null or numeric member throws, and parseRealtimeEvent then drops the
// whole event.
QString textOf(const json::object& map, std::string_view key) {
    const auto* value = map.if_contains(key);
    if (!value || !value->is_string())
        throw std::invalid_argument("\"" + std::string(key) + "\" is not a text");
    return kit::toQString(value->get_string());
}

// Looser than textOf: any value but null is accepted and turned into text, so a messageId sent as
// a number does not cost the event.
QString anyAsText(const json::object& map, std::string_view key) {
    const auto* value = map.if_contains(key);
    if (!value || value->is_null())
        throw std::invalid_argument("\"" + std::string(key) + "\" is missing");
    return kit::jsonTextForm(*value);
}

// The byte length is passed along, so a NUL inside the text does not cut it short. The JSON string
// holds its own copy, so the temporary UTF-8 buffer may go when this returns.
json::string toJson(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return json::string(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

// Throws for an unknown name or an unreadable member, so it is called only inside the try of
// parseRealtimeEvent. A name added here must also join the list in connect(), which filters events
// before they get this far.
RealtimeEvent readEvent(const QString& name, const json::object& map) {
    if (name == QLatin1String("message:new"))
        return MessageNewEvent{MessageDto::fromJson(kit::JsonReader(map))};
    if (name == QLatin1String("message:reaction")) {
        // A payload without "reactions" gives an empty list; a member that is present, even as
        // null, is left to reactionsFromJson.
        const auto* reactions = map.if_contains("reactions");
        return MessageReactionEvent{textOf(map, "channelId"), anyAsText(map, "messageId"),
                                    reactions ? reactionsFromJson(*reactions) : QList<ReactionDto>()};
    }
    if (name == QLatin1String("channel:updated"))
        return ChannelUpdatedEvent{textOf(map, "channelId")};
    if (name == QLatin1String("channel:added"))
        return ChannelAddedEvent{textOf(map, "channelId")};
    if (name == QLatin1String("channel:removed")) {
        // The event starts with the default reason "deleted" and keeps it when the member is
        // absent or null; only a reason of another type is an error.
        ChannelRemovedEvent event{textOf(map, "channelId")};
        const auto* reason = map.if_contains("reason");
        if (reason && !reason->is_null()) {
            if (!reason->is_string())
                throw std::invalid_argument("\"reason\" is not a text");
            event.reason = kit::toQString(reason->get_string());
        }
        return event;
    }
    if (name == QLatin1String("channel:read"))
        return ChannelReadEvent{textOf(map, "channelId"), textOf(map, "userId"), anyAsText(map, "messageId")};
    if (name == QLatin1String("typing")) {
        const auto* ids = map.if_contains("userIds");
        if (!ids || !ids->is_array())
            throw std::invalid_argument("\"userIds\" is not a list");
        TypingEvent event{textOf(map, "channelId"), {}};
        // The service may send user ids as numbers.
        for (const auto& id : ids->get_array()) {
            // Ids become text whatever form they came in, so 42 and "42" can be compared alike.
            // One unusable id, such as 1.5 or null, rejects the whole event instead of leaving a
            // list with a gap.
            if (id.is_string())
                event.userIds << kit::toQString(id.get_string());
            else if (id.is_int64() || id.is_uint64())
                event.userIds << kit::jsonTextForm(id);
            else
                throw std::invalid_argument("\"userIds\" holds something other than a text or an integer");
        }
        return event;
    }
    throw std::invalid_argument("unknown event");
}

// Closes quietly: the socket's own signals are cut first, and it is deleted from the event loop because
// this may run inside one of them.
void dispose(kit::sio::Client* socket) {
    // Null is normal here: the first connect() and a repeated disconnect() have no socket to
    // close.
    if (!socket)
        return;
    // With the signals cut before close(), listeners get no RealtimeDisconnected for a close the
    // application asked for, nor a late event from a replaced socket.
    QObject::disconnect(socket, nullptr, nullptr, nullptr);
    socket->close();
    socket->deleteLater();
}

} // namespace

std::optional<RealtimeEvent> parseRealtimeEvent(const QString& name, const json::value& payload) {
    if (!payload.is_object())
        return std::nullopt;
    try {
        return readEvent(name, payload.get_object());
    } catch (const std::exception& error) {
        qWarning().noquote() << "[messenger_realtime] bad payload for " + name + ": " + QString::fromUtf8(error.what());
        return std::nullopt;
    }
}

// The code is searched for inside the message, so a longer text around it still counts as an
// expired token. Any other text is passed on unchanged in RealtimeConnectFailed.
std::optional<RealtimeEvent> classifyConnectError(const json::value& payload) {
    if (!payload.is_object())
        return std::nullopt;
    const auto* message = payload.get_object().if_contains("message");
    if (!message || !message->is_string())
        return std::nullopt;
    const QString text = kit::toQString(message->get_string());
    if (text.contains(QLatin1String("ACCESS_TOKEN_EXPIRED")))
        return RealtimeAuthExpired{};
    return RealtimeConnectFailed{text};
}

// Success needs both "ok": true and a "message" object. An acknowledgement of {"ok": true} alone
// falls through to the error part and, having no "error", ends as UNKNOWN.
MessageDto readSendAck(const json::value& ack) {
    // Lets map be a reference in both cases. For an answer that is not an object all lookups miss,
    // which also leads to UNKNOWN.
    static const json::object empty;
    const json::object& map = ack.is_object() ? ack.get_object() : empty;
    const auto* ok = map.if_contains("ok");
    const auto* message = map.if_contains("message");
    if (ok && ok->is_bool() && ok->get_bool() && message && message->is_object()) {
        try {
            return MessageDto::fromJson(kit::JsonReader(message->get_object()));
        } catch (const std::exception&) {
            // Kept apart from a refusal: the service reported success, but its stored message
            // could not be read.
            throw SendAckException(QStringLiteral("BAD_ACK"));
        }
    }
    const auto* error = map.if_contains("error");
    if (!error || error->is_null())
        throw SendAckException(QStringLiteral("UNKNOWN"));
    throw SendAckException(kit::jsonTextForm(*error));
}

// Returns a reference to one function-wide object, so an assignment through it lasts for later
// callers. While it is empty, messengerRealtimeProvider builds the socket implementation.
std::function<std::shared_ptr<MessengerRealtime>()>& messengerRealtimeFactoryForTesting() {
    static std::function<std::shared_ptr<MessengerRealtime>()> factory;
    return factory;
}

SocketIoMessengerRealtime::SocketIoMessengerRealtime(QString baseUrl) : baseUrl_(std::move(baseUrl)) {}

// The signal handlers capture this, so they must be cut before the object goes away; dispose()
// does that at once, even though the socket itself is deleted later.
SocketIoMessengerRealtime::~SocketIoMessengerRealtime() { dispose(std::exchange(socket_, nullptr)); }

void SocketIoMessengerRealtime::connect(const QString& accessToken) {
    // The field is already null when the old socket closes, so hasSocket() and isConnected()
    // cannot report a socket on its way out.
    dispose(std::exchange(socket_, nullptr));

    kit::sio::ClientOptions options;
    // An empty base URL is resolved at each connect, not at construction.
    options.url = QUrl(baseUrl_.isEmpty() ? messengerBaseUrl() : baseUrl_);
    const QString version = appGlobals().cachedAppVersion.value_or(QStringLiteral("0.0.0"));
    options.extraHeaders = {{"x-app-version", version.toUtf8()}};
    // The token is fixed for the life of this socket; a renewed one takes effect only through
    // another connect().
    options.auth = json::object{{"token", toJson(accessToken)}};
    // A socket that drops on its own comes back by itself; each return is a new "connected".
    options.reconnect = true;
    auto* socket = new kit::sio::Client(std::move(options));

    QObject::connect(socket, &kit::sio::Client::connected, [this] { add(RealtimeConnected{}); });
    QObject::connect(socket, &kit::sio::Client::disconnected, [this](const QString& reason) {
        add(RealtimeDisconnected{reason == QLatin1String("io server disconnect")});
    });
    // An error that classifyConnectError cannot read raises no event at all.
    QObject::connect(socket, &kit::sio::Client::connectError, [this](const json::value& data) {
        if (auto event = classifyConnectError(data))
            add(*event);
    });
    QObject::connect(socket, &kit::sio::Client::eventReceived, [this](const kit::sio::Event& event) {
        // Handled before the parser because the name alone says enough; the payload is ignored,
        // and readEvent would reject this name as unknown.
        if (event.name == QLatin1String("auth:expired")) {
            add(RealtimeAuthExpired{});
            return;
        }
        static const QStringList known = {
            QStringLiteral("message:new"),   QStringLiteral("message:reaction"), QStringLiteral("channel:updated"),
            QStringLiteral("channel:added"), QStringLiteral("channel:removed"),  QStringLiteral("channel:read"),
            QStringLiteral("typing"),
        };
        // Other names are dropped silently; passed on, each would log a warning as a bad payload.
        if (!known.contains(event.name))
            return;
        // Only the first argument is read. An event without arguments becomes a null value, which
        // the parser turns down without logging.
        const json::value payload = event.payload.args.empty() ? json::value() : event.payload.args.front();
        if (auto parsed = parseRealtimeEvent(event.name, payload))
            add(*parsed);
    });
    // Kept before connecting starts, so no event is missed.
    socket_ = socket;
    socket->open();
}

void SocketIoMessengerRealtime::disconnect() { dispose(std::exchange(socket_, nullptr)); }

bool SocketIoMessengerRealtime::isConnected() const { return socket_ && socket_->isConnected(); }

// Failures come out of the awaited task as SendAckException: NOT_CONNECTED, ACK_TIMEOUT, or what
// readSendAck makes of the answer. After ACK_TIMEOUT the message may still have been stored, so
// the caller must not take it as unsent.
QCoro::Task<MessageDto> SocketIoMessengerRealtime::sendText(QString channelId, QString clientMsgId,
                                                            std::optional<QString> replyToId, QString text) {
    if (!isConnected())
        throw SendAckException(QStringLiteral("NOT_CONNECTED"));
    json::object payload{
        {"channelId", toJson(channelId)}, {"clientMsgId", toJson(clientMsgId)}, {"text", toJson(text)}};
    // For a message that is no reply the member is left out, not sent as null.
    if (replyToId)
        payload["replyToId"] = toJson(*replyToId);
    const std::chrono::milliseconds timeout(kAckTimeoutMs);
    auto task =
        socket_->emitWithAck(QStringLiteral("message:send"), std::vector<json::value>{json::value(payload)}, timeout);
    std::vector<json::value> args;
    try {
        // Nothing after this wait touches socket_, so connect() or disconnect() may replace the
        // socket meanwhile.
        args = co_await std::move(task);
    } catch (const kit::sio::NotConnectedError&) {
        throw SendAckException(QStringLiteral("NOT_CONNECTED"));
    } catch (const kit::sio::Error&) {
        // No answer in time, or the socket went away first: either way the outcome is unknown.
        throw SendAckException(QStringLiteral("ACK_TIMEOUT"));
    }
    const json::value ack = args.empty() ? json::value() : args.front();
    co_return readSendAck(ack);
}

// Checks only that a socket exists, not that it is connected, and reports nothing back to the
// caller.
void SocketIoMessengerRealtime::emitTexts(const QString& name,
                                          std::initializer_list<std::pair<const char*, QString>> members) {
    if (!socket_)
        return;
    json::object payload;
    for (const auto& [key, value] : members)
        payload[key] = toJson(value);
    socket_->emitEvent(name, std::vector<json::value>{json::value(std::move(payload))});
}

// Shares its name with the incoming "channel:read", but carries no userId; the incoming event must
// have one.
void SocketIoMessengerRealtime::markRead(const QString& channelId, const QString& messageId) {
    emitTexts(QStringLiteral("channel:read"), {{"channelId", channelId}, {"messageId", messageId}});
}

void SocketIoMessengerRealtime::typingStart(const QString& channelId) {
    emitTexts(QStringLiteral("typing:start"), {{"channelId", channelId}});
}

void SocketIoMessengerRealtime::typingStop(const QString& channelId) {
    emitTexts(QStringLiteral("typing:stop"), {{"channelId", channelId}});
}

} // namespace vl
