#pragma once

#include "app/api/api_client.h"
#include "app/api/dto/channel_dto.h"
#include "app/api/dto/chat_file_url_dto.h"
#include "app/api/dto/message_dto.h"
#include "app/api/dto/message_page_dto.h"
#include "app/api/dto/reaction_dto.h"
#include "app/api/dto/todo_analysis_dto.h"
#include "app/api/dto/todo_suggestion_dto.h"
#include "kit/state/provider_container.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

namespace vl {

// uploadFile was given a media type text that is not "type/subtype" with optional parameters.
class MediaTypeFormatError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The messenger service's REST interface under "/v1/". Holds no state; every answer is read from its
// "data" object. HTTP failures reach the caller as the client's HttpError, wrong shapes as JsonDecodeError.
class MessengerApi {
public:
    explicit MessengerApi(kit::http::HttpClient& client) : client_(&client) {}

    QCoro::Task<QList<ChannelDto>> listChannels();
    QCoro::Task<ChannelDto> getChannel(QString channelId);
    QCoro::Task<ChannelDto> createChannel(QList<std::int64_t> userIds);
    QCoro::Task<void> deleteChannel(QString channelId);
    QCoro::Task<void> renameChannel(QString channelId, QString name);
    QCoro::Task<void> leaveChannel(QString channelId);
    QCoro::Task<ChannelDto> inviteMembers(QString channelId, QList<std::int64_t> userIds);
    QCoro::Task<void> kickMember(QString channelId, std::int64_t userId);
    QCoro::Task<void> transferOperator(QString channelId, std::int64_t userId);
    QCoro::Task<void> setFrozen(QString channelId, bool frozen);

    QCoro::Task<MessagePageDto> listMessages(QString channelId, int limit, std::optional<QString> before = std::nullopt,
                                             std::optional<QString> after = std::nullopt);
    QCoro::Task<MessageDto> sendText(QString channelId, QString text, QString clientMsgId,
                                     std::optional<QString> replyToId = std::nullopt);
    QCoro::Task<MessageDto> sendSticker(QString channelId, QString sticker, QString clientMsgId,
                                        std::optional<QString> replyToId = std::nullopt);
    // Throws MediaTypeFormatError before sending when mediaType cannot be parsed.
    QCoro::Task<MessageDto> uploadFile(QString channelId, QByteArray bytes, QString clientMsgId, QString fileName,
                                       QString mediaType);
    QCoro::Task<MessageDto> postNotice(QString channelId, QString text);
    // The service's read mark after the call, in text form.
    QCoro::Task<QString> markRead(QString channelId, QString messageId);
    QCoro::Task<QList<ReactionDto>> setReaction(QString channelId, QString messageId, QString emoji, bool add);
    // kind: "media", "file" or "link".
    QCoro::Task<MessagePageDto> listDrawer(QString channelId, QString kind,
                                           std::optional<QString> before = std::nullopt);

    QCoro::Task<QList<TodoSuggestionDto>> listTodos(QString channelId);
    QCoro::Task<TodoAnalysisDto> analyzeTodos(QString channelId);
    // status: "added" or "dismissed".
    QCoro::Task<TodoSuggestionDto> setTodoStatus(QString suggestionId, QString status);

    QCoro::Task<ChatFileUrlDto> fileUrl(QString fileId, bool download, bool thumbnail);

private:
    kit::http::HttpClient* client_;
};

// "type/subtype" with optional "; name=value" parameters, trimmed; none when the text is not one.
std::optional<QByteArray> parseMediaType(const QString& text);

// The process-wide MessengerApi over messengerClient().
inline const auto messengerApiProvider = kit::makeProvider<std::shared_ptr<MessengerApi>>(
    [](kit::Ref) { return std::make_shared<MessengerApi>(messengerClient()); },
    {QStringLiteral("messengerApiProvider")});

} // namespace vl
