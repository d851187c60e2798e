#pragma once

#include "app/api/dto/message_dto.h"
#include "app/api/dto/reaction_dto.h"
#include "kit/async/callback_list.h"
#include "kit/state/provider_container.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <boost/json/value.hpp>

#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>

namespace vl {

namespace kit::sio {
class Client;
} // namespace kit::sio

struct MessageNewEvent {
    MessageDto message;
    friend bool operator==(const MessageNewEvent&, const MessageNewEvent&) = default;
};
struct MessageReactionEvent {
    QString channelId;
    QString messageId;
    QList<ReactionDto> reactions;
    friend bool operator==(const MessageReactionEvent&, const MessageReactionEvent&) = default;
};
struct ChannelUpdatedEvent {
    QString channelId;
    friend bool operator==(const ChannelUpdatedEvent&, const ChannelUpdatedEvent&) = default;
};
struct ChannelAddedEvent {
    QString channelId;
    friend bool operator==(const ChannelAddedEvent&, const ChannelAddedEvent&) = default;
};
struct ChannelRemovedEvent {
    QString channelId;
    QString reason = QStringLiteral("deleted"); // or "kicked", "left"
    friend bool operator==(const ChannelRemovedEvent&, const ChannelRemovedEvent&) = default;
};
struct ChannelReadEvent {
    QString channelId;
    QString userId;
    QString messageId;
    friend bool operator==(const ChannelReadEvent&, const ChannelReadEvent&) = default;
};
struct TypingEvent {
    QString channelId;
    QStringList userIds;
    friend bool operator==(const TypingEvent&, const TypingEvent&) = default;
};
struct RealtimeConnected {
    friend bool operator==(const RealtimeConnected&, const RealtimeConnected&) = default;
};
struct RealtimeDisconnected {
    // The server ended the session on purpose ("io server disconnect"): the socket stays down.
    bool byServer = false;
    friend bool operator==(const RealtimeDisconnected&, const RealtimeDisconnected&) = default;
};
struct RealtimeAuthExpired {
    friend bool operator==(const RealtimeAuthExpired&, const RealtimeAuthExpired&) = default;
};
struct RealtimeConnectFailed {
    QString message;
    friend bool operator==(const RealtimeConnectFailed&, const RealtimeConnectFailed&) = default;
};

using RealtimeEvent = std::variant<MessageNewEvent, MessageReactionEvent, ChannelUpdatedEvent, ChannelAddedEvent,
                                   ChannelRemovedEvent, ChannelReadEvent, TypingEvent, RealtimeConnected,
                                   RealtimeDisconnected, RealtimeAuthExpired, RealtimeConnectFailed>;

// A socket send that did not end with a stored message.
class SendAckException : public std::runtime_error {
public:
    explicit SendAckException(QString code)
        : std::runtime_error("SendAckException(" + code.toStdString() + ")"), code_(std::move(code)) {}
    const QString& code() const { return code_; }

private:
    QString code_;
};

// The service's event by name, or none for a payload that is not a map or cannot be read (logged).
std::optional<RealtimeEvent> parseRealtimeEvent(const QString& name, const boost::json::value& payload);
// A refused connect: an expired token, another refusal with the service's code, or none when the payload
// is not a map with a text "message" (a transport failure).
std::optional<RealtimeEvent> classifyConnectError(const boost::json::value& payload);
// The acknowledgement of "message:send": the stored message, or throws SendAckException.
MessageDto readSendAck(const boost::json::value& ack);

// The live connection to the messenger service.
class MessengerRealtime {
public:
    static constexpr int kAckTimeoutMs = 10000;

    virtual ~MessengerRealtime() = default;

    // Every listener receives every event, in the order of subscription; nothing is kept for latecomers.
    kit::CallbackList<const RealtimeEvent&>& events() { return events_; }

    // Replaces the current socket by a new one that connects with the token.
    virtual void connect(const QString& accessToken) = 0;
    virtual void disconnect() = 0;
    virtual bool isConnected() const = 0;
    virtual bool hasSocket() const = 0;
    virtual QCoro::Task<MessageDto> sendText(QString channelId, QString clientMsgId, std::optional<QString> replyToId,
                                             QString text) = 0;
    virtual void markRead(const QString& channelId, const QString& messageId) = 0;
    virtual void typingStart(const QString& channelId) = 0;
    virtual void typingStop(const QString& channelId) = 0;

protected:
    void add(const RealtimeEvent& event) { events_.notify(event); }

private:
    kit::CallbackList<const RealtimeEvent&> events_;
};

class SocketIoMessengerRealtime final : public MessengerRealtime {
public:
    explicit SocketIoMessengerRealtime(QString baseUrl);
    ~SocketIoMessengerRealtime() override;

    void connect(const QString& accessToken) override;
    void disconnect() override;
    bool isConnected() const override;
    bool hasSocket() const override { return socket_ != nullptr; }
    QCoro::Task<MessageDto> sendText(QString channelId, QString clientMsgId, std::optional<QString> replyToId,
                                     QString text) override;
    void markRead(const QString& channelId, const QString& messageId) override;
    void typingStart(const QString& channelId) override;
    void typingStop(const QString& channelId) override;

private:
    void emitTexts(const QString& name, std::initializer_list<std::pair<const char*, QString>> members);

    QString baseUrl_;
    kit::sio::Client* socket_ = nullptr;
};

// A test installs its own connection here before the provider is first read.
std::function<std::shared_ptr<MessengerRealtime>()>& messengerRealtimeFactoryForTesting();

// The application's one connection; disconnected when the container disposes of it.
inline const auto messengerRealtimeProvider = kit::makeProvider<std::shared_ptr<MessengerRealtime>>(
    [](kit::Ref ref) {
        auto& factory = messengerRealtimeFactoryForTesting();
        std::shared_ptr<MessengerRealtime> realtime =
            factory ? factory()
                    : std::shared_ptr<MessengerRealtime>(std::make_shared<SocketIoMessengerRealtime>(QString()));
        ref.onDispose([realtime] { realtime->disconnect(); });
        return realtime;
    },
    {QStringLiteral("messengerRealtimeProvider")});

} // namespace vl
