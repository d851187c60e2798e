#pragma once

#include "app/api/dto/message_dto.h"
#include "app/api/dto/message_page_dto.h"
#include "app/api/dto/reaction_dto.h"
#include "app/api/dto/reply_preview_dto.h"
#include "app/api/messenger_api.h"
#include "app/chat/messenger_realtime.h"
#include "kit/async/life_guard.h"
#include "kit/async/subscription.h"
#include "kit/state/notifier.h"
#include "kit/state/provider_container.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vl {

// The message calls of the messenger service one channel needs; MessengerApi in the application, a fake in tests.
class ChatMessagesApi {
public:
    virtual ~ChatMessagesApi() = default;
    virtual QCoro::Task<MessagePageDto> listMessages(QString channelId, int limit, std::optional<QString> before,
                                                     std::optional<QString> after) = 0;
    virtual QCoro::Task<MessageDto> sendText(QString channelId, QString text, QString clientMsgId,
                                             std::optional<QString> replyToId) = 0;
    virtual QCoro::Task<MessageDto> sendSticker(QString channelId, QString sticker, QString clientMsgId,
                                                std::optional<QString> replyToId) = 0;
    virtual QCoro::Task<MessageDto> uploadFile(QString channelId, QByteArray bytes, QString clientMsgId,
                                               QString fileName, QString mediaType) = 0;
    virtual QCoro::Task<QString> markRead(QString channelId, QString messageId) = 0;
    virtual QCoro::Task<QList<ReactionDto>> setReaction(QString channelId, QString messageId, QString emoji,
                                                        bool add) = 0;
};

class MessengerChatMessagesApi final : public ChatMessagesApi {
public:
    explicit MessengerChatMessagesApi(std::shared_ptr<MessengerApi> api) : api_(std::move(api)) {}
    QCoro::Task<MessagePageDto> listMessages(QString channelId, int limit, std::optional<QString> before,
                                             std::optional<QString> after) override;
    QCoro::Task<MessageDto> sendText(QString channelId, QString text, QString clientMsgId,
                                     std::optional<QString> replyToId) override;
    QCoro::Task<MessageDto> sendSticker(QString channelId, QString sticker, QString clientMsgId,
                                        std::optional<QString> replyToId) override;
    QCoro::Task<MessageDto> uploadFile(QString channelId, QByteArray bytes, QString clientMsgId, QString fileName,
                                       QString mediaType) override;
    QCoro::Task<QString> markRead(QString channelId, QString messageId) override;
    QCoro::Task<QList<ReactionDto>> setReaction(QString channelId, QString messageId, QString emoji, bool add) override;

private:
    std::shared_ptr<MessengerApi> api_;
};

// A test installs its own API here before the provider is first read.
std::function<std::shared_ptr<ChatMessagesApi>()>& chatMessagesApiFactoryForTesting();

inline const auto chatMessagesApiProvider = kit::makeProvider<std::shared_ptr<ChatMessagesApi>>(
    [](kit::Ref ref) -> std::shared_ptr<ChatMessagesApi> {
        if (auto& factory = chatMessagesApiFactoryForTesting())
            return factory();
        return std::make_shared<MessengerChatMessagesApi>(ref.watch(messengerApiProvider));
    },
    {QStringLiteral("chatMessagesApiProvider")});

// An outgoing message the service has not confirmed yet.
struct PendingMessage {
    QString clientMsgId;
    QString kind; // "text", "sticker" or "file"
    std::optional<QString> text;
    std::optional<QString> fileName;
    std::optional<QString> mime;
    std::optional<QByteArray> bytes;
    bool failed = false;
    std::exception_ptr failure;
    QDateTime createdAt;
    std::optional<ReplyPreviewDto> replyTo;

    PendingMessage copyWith(bool nextFailed, std::optional<std::exception_ptr> nextFailure = std::nullopt) const {
        PendingMessage copy = *this;
        copy.failed = nextFailed;
        if (nextFailure)
            copy.failure = *nextFailure;
        return copy;
    }
    friend bool operator==(const PendingMessage& a, const PendingMessage& b) {
        return a.clientMsgId == b.clientMsgId && a.kind == b.kind && a.text == b.text && a.fileName == b.fileName &&
               a.mime == b.mime && a.bytes == b.bytes && a.failed == b.failed && a.failure == b.failure &&
               a.createdAt == b.createdAt && a.replyTo == b.replyTo;
    }
};

struct ChatMessagesState {
    QList<MessageDto> messages; // unique by id, oldest first
    QList<PendingMessage> pending;
    QStringList typingUserIds;
    bool hasPrevious = false;
    bool isLoading = true;
    // The first page could not be loaded (and nothing is held): the room offers "Retry".
    bool loadFailed = false;

    friend bool operator==(const ChatMessagesState&, const ChatMessagesState&) = default;
};

// Held messages and incoming ones by id (incoming wins), ordered by id. With the member's own id, the member's
// messages are also one per client message id (the first stored stays): a send repeated by another route may
// have been stored twice.
QList<MessageDto> mergeMessages(const QList<MessageDto>& held, const QList<MessageDto>& incoming,
                                const std::optional<QString>& ownId = std::nullopt);
// The reaction list after one user adds or removes one emoji.
QList<ReactionDto> applyReaction(const QList<ReactionDto>& reactions, const QString& emoji, const QString& userId,
                                 bool add);

// One channel's messages: first page, older pages, live events, gap filling after reconnects, read marks,
// typing signals, optimistic sends and reactions.
class ChatMessagesNotifier final : public kit::Notifier<ChatMessagesState> {
public:
    static constexpr int kPageSize = 40;
    static constexpr int kResyncPageSize = 100;
    static constexpr qint64 kTypingIntervalMs = 3000;

    explicit ChatMessagesNotifier(QString channelId) : channelId_(std::move(channelId)) {}

    ChatMessagesState build() override;

    const QString& channelId() const { return channelId_; }

    QCoro::Task<> load();
    QCoro::Task<> loadPrevious();
    QCoro::Task<> resync();
    QCoro::Task<> markAsRead();
    void startTyping();
    void endTyping();
    QCoro::Task<> sendText(QString text, std::optional<ReplyPreviewDto> replyTo);
    QCoro::Task<> sendSticker(QString stickerId, std::optional<ReplyPreviewDto> replyTo);
    QCoro::Task<> sendFile(QByteArray bytes, QString fileName);
    QCoro::Task<> retry(QString clientMsgId);
    void discard(const QString& clientMsgId);
    QCoro::Task<> toggleReaction(QString messageId, QString emoji, std::optional<bool> wanted);
    void acceptLocal(const MessageDto& message);
    void onEvent(const RealtimeEvent& event);

    // Tests replace the id generator (UUID version 4 by default).
    void setIdGenerator(std::function<QString()> generator) { newId_ = std::move(generator); }
    // Called after a read mark went by REST; set by the provider.
    void setLocalReadCallback(std::function<void(const QString&, const QString&)> callback) {
        localRead_ = std::move(callback);
    }
    // Messages are marked read by this notifier (first page, gap filling, live messages of others) only while
    // at least one room lets the member see this channel; each room says so for itself.
    void setReaderActive(const void* reader, bool active);
    bool readerActive() const { return !readers_.isEmpty(); }
    bool isResyncing() const { return resyncing_; }
    std::optional<QString> lastSyncedId() const { return lastSyncedId_; }

private:
    struct Run;

    ChatMessagesState current() const { return hasState() ? state() : ChatMessagesState(); }
    void update(const std::function<void(ChatMessagesState&)>& change);
    void acceptAll(const QList<MessageDto>& incoming);
    void advanceSynced(const QList<MessageDto>& messages);
    void setReactions(const QString& messageId, const QList<ReactionDto>& reactions);
    void setPending(const QString& clientMsgId, const std::function<void(PendingMessage&)>& change);
    QCoro::Task<> resyncOnce(kit::LifeToken token);
    QCoro::Task<> runResync(kit::LifeToken token);
    QCoro::Task<> deliver(PendingMessage message);
    QCoro::Task<MessageDto> deliverNow(PendingMessage message);
    // Gives the message its id and time, queues it and sends it.
    QCoro::Task<> enqueue(PendingMessage message);
    void holdWhilePending();
    bool connected() const { return realtime_ && realtime_->isConnected(); }

    QString channelId_;
    std::shared_ptr<ChatMessagesApi> api_;
    std::shared_ptr<MessengerRealtime> realtime_;
    std::optional<QString> userId_;
    std::function<void(const QString&, const QString&)> localRead_;
    std::function<QString()> newId_;
    bool loaded_ = false;
    std::optional<QString> lastSyncedId_;
    std::optional<QString> lastReadSent_;
    bool resyncing_ = false;
    std::optional<qint64> lastTypingSentMs_;
    std::shared_ptr<Run> resyncRun_;
    bool rerunRequested_ = false;
    QSet<const void*> readers_;
    // Keeps this channel's state alive while it holds undelivered messages, so none vanishes with the room.
    std::shared_ptr<kit::Subscription> pendingHold_;
};

// One per channel; dropped once nothing watches it and no outgoing message is pending.
extern const kit::Family<QString, kit::NotifierProvider<ChatMessagesNotifier>> chatMessagesProvider;

} // namespace vl
