/*
 * Maps messenger operations to REST requests and decodes the answers into DTOs. A method builds
 * its path and body, sends one request, and then either ignores the answer or reads it from the
 * "data" object. Calls that return a single channel, message or suggestion share dataMember, which
 * awaits the answer and reads one named object from it. Only a pointer to the client is held, so
 * the client must outlive the running tasks. Paging marks and client message ids come from the
 * caller, as nothing is remembered between calls.
 */
#include "app/api/messenger_api.h"

#include "app/api/api_request.h"
#include "app/api/dto/messenger_reading.h"
#include "kit/http/form_data.h"
#include "kit/http/http_client.h"
#include "kit/json/json_decode_error.h"
#include "kit/json/json_reader.h"
#include "kit/json/json_writer.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <QRegularExpression>

#include <chrono>

namespace vl {

using kit::http::RequestBody;
using kit::http::RequestOptions;
using kit::http::Response;

namespace {

const QString kChannels = QStringLiteral("/v1/channels");

// The id goes through api::pathSegment here, so callers pass it raw and only append further
// segments to the result.
QString channelPath(const QString& channelId) { return kChannels + QLatin1Char('/') + api::pathSegment(channelId); }

// User ids travel as decimal strings: 12 and 7 become ["12","7"]. A string keeps all 64 bits even
// for a JSON reader that holds numbers as doubles, which are exact only up to 2^53.
boost::json::array idTexts(const QList<std::int64_t>& ids) {
    boost::json::array out;
    for (const std::int64_t id : ids)
        out.emplace_back(kit::toJson(QString::number(id)));
    return out;
}

// The answer's "data" object; a missing body or a "data" that is not an object is a type error.
const boost::json::object& dataOf(const Response& answer) {
    // The result refers into answer.data, so the Response must stay alive while it is read. The
    // methods below keep the answer as a local of the coroutine for that reason; passing a
    // temporary and keeping the result would leave it dangling.
    const boost::json::value& body = answer.data;
    if (!body.is_object())
        throw kit::JsonDecodeError(QString(), QStringLiteral("object"), kit::jsonKindName(body));
    const auto* data = body.get_object().if_contains("data");
    // An absent "data" has no value whose kind could be named, so the error reports it as "null".
    if (!data || !data->is_object())
        throw kit::JsonDecodeError(QStringLiteral("data"), QStringLiteral("object"),
                                   data ? kit::jsonKindName(*data) : QStringLiteral("null"));
    return data->get_object();
}

kit::JsonReader dataReader(const Response& answer) { return kit::JsonReader(dataOf(answer), QStringLiteral("data")); }

// A required member that must be an object.
kit::JsonReader objectMember(const kit::JsonReader& data, std::string_view key) {
    // The new reader takes over the member's path, so an error deep inside a DTO can still be
    // located from the top of the answer.
    const auto* value = data.find(key);
    if (!value || !value->is_object())
        throw kit::JsonDecodeError(data.memberPath(key), QStringLiteral("object"),
                                   value ? kit::jsonKindName(*value) : QStringLiteral("null"));
    return kit::JsonReader(value->get_object(), data.memberPath(key));
}

// A required list member.
void requireList(const kit::JsonReader& data, std::string_view key) {
    // Checked ahead of the list readers, so that a missing or wrongly typed list fails the call
    // and cannot pass for an empty one. An empty array is accepted.
    const auto* value = data.find(key);
    if (!value || !value->is_array())
        throw kit::JsonDecodeError(data.memberPath(key), QStringLiteral("array"),
                                   value ? kit::jsonKindName(*value) : QStringLiteral("null"));
}

// Shared by listTodos and analyzeTodos, so both treat the list in the same way and both fail when
// it is missing.
QList<TodoSuggestionDto> suggestionsOf(const kit::JsonReader& data) {
    requireList(data, "suggestions");
    return dto::listSkippingUnreadableIds(data, "suggestions",
                                          [](kit::JsonReader& s) { return TodoSuggestionDto::fromJson(s); });
}

// Sends the request and reads the object its answer's data holds under `key`.
template <class Dto>
QCoro::Task<Dto> dataMember(kit::http::HttpClient& client, RequestOptions options, const char* key) {
    // The options are taken by value and so live in this coroutine's frame. The client and the key
    // are only referred to across the wait: the client must outlive the task, and the key should
    // be a string literal, as it is in the calls below.
    auto call = client.request(std::move(options));
    const Response answer = co_await std::move(call);
    co_return Dto::fromJson(objectMember(dataReader(answer), key));
}

} // namespace

// The pattern is anchored at both ends, so the whole trimmed text must fit: "text/plain;
// charset=utf-8" passes, while "text", "text/" and "text/plain;" give none. Control characters are
// refused inside quoted values too, so no line break gets into the content type of a form part.
// When editing the pattern, note that a raw string ends at the first closing parenthesis followed
// directly by a double quote.
std::optional<QByteArray> parseMediaType(const QString& text) {
    // RFC 9110 tokens; a parameter value is a token or a quoted string.
    static const QRegularExpression grammar(QStringLiteral(
        R"(^[!#$%&'*+.^_`|~0-9A-Za-z-]+/[!#$%&'*+.^_`|~0-9A-Za-z-]+)"
        R"((?:[ \t]*;[ \t]*[!#$%&'*+.^_`|~0-9A-Za-z-]+=(?:[!#$%&'*+.^_`|~0-9A-Za-z-]+|"(?:[^"\\\x00-\x1f\x7f]|\\[\x20-\x7e])*"))*$)"));
    // Trimming comes before matching because $ also matches just before a final newline, which
    // would otherwise stay in the result.
    const QString trimmed = text.trimmed();
    if (!grammar.match(trimmed).hasMatch())
        return std::nullopt;
    return trimmed.toLatin1();
}

QCoro::Task<QList<ChannelDto>> MessengerApi::listChannels() {
    auto call = client_->request(api::requestOptions("GET", kChannels));
    const Response answer = co_await std::move(call);
    const kit::JsonReader data = dataReader(answer);
    requireList(data, "channels");
    co_return data.objectList("channels", [](kit::JsonReader& c) { return ChannelDto::fromJson(c); });
}

QCoro::Task<ChannelDto> MessengerApi::getChannel(QString channelId) {
    auto call = dataMember<ChannelDto>(*client_, api::requestOptions("GET", channelPath(channelId)), "channel");
    co_return co_await std::move(call);
}

QCoro::Task<ChannelDto> MessengerApi::createChannel(QList<std::int64_t> userIds) {
    boost::json::object body;
    body["memberIds"] = idTexts(userIds);
    auto call = dataMember<ChannelDto>(
        *client_, api::requestOptions("POST", kChannels, RequestBody::json(std::move(body))), "channel");
    co_return co_await std::move(call);
}

QCoro::Task<void> MessengerApi::deleteChannel(QString channelId) {
    auto call = client_->request(api::requestOptions("DELETE", channelPath(channelId)));
    co_await std::move(call);
}

QCoro::Task<void> MessengerApi::renameChannel(QString channelId, QString name) {
    boost::json::object body;
    body["name"] = kit::toJson(name);
    auto call =
        client_->request(api::requestOptions("PATCH", channelPath(channelId), RequestBody::json(std::move(body))));
    co_await std::move(call);
}

QCoro::Task<void> MessengerApi::leaveChannel(QString channelId) {
    // The fixed segment "me" stands where kickMember puts a user id, so leaving needs no id of
    // one's own.
    auto call = client_->request(api::requestOptions("DELETE", channelPath(channelId) + QStringLiteral("/members/me")));
    co_await std::move(call);
}

QCoro::Task<ChannelDto> MessengerApi::inviteMembers(QString channelId, QList<std::int64_t> userIds) {
    boost::json::object body;
    body["memberIds"] = idTexts(userIds);
    // The answer carries the channel itself, so the caller gets its state from this call and needs
    // no getChannel after it.
    auto call = dataMember<ChannelDto>(*client_,
                                       api::requestOptions("POST", channelPath(channelId) + QStringLiteral("/members"),
                                                           RequestBody::json(std::move(body))),
                                       "channel");
    co_return co_await std::move(call);
}

QCoro::Task<void> MessengerApi::kickMember(QString channelId, std::int64_t userId) {
    auto call = client_->request(
        api::requestOptions("DELETE", channelPath(channelId) + QStringLiteral("/members/") + QString::number(userId)));
    co_await std::move(call);
}

QCoro::Task<void> MessengerApi::transferOperator(QString channelId, std::int64_t userId) {
    boost::json::object body;
    // Sent as a string, the same form that idTexts gives to member ids.
    body["userId"] = kit::toJson(QString::number(userId));
    auto call = client_->request(api::requestOptions(
        "POST", channelPath(channelId) + QStringLiteral("/operators/transfer"), RequestBody::json(std::move(body))));
    co_await std::move(call);
}

QCoro::Task<void> MessengerApi::setFrozen(QString channelId, bool frozen) {
    // The verb alone carries the wanted state: PUT freezes and DELETE unfreezes the same path,
    // without a body.
    auto call = client_->request(
        api::requestOptions(frozen ? "PUT" : "DELETE", channelPath(channelId) + QStringLiteral("/freeze")));
    co_await std::move(call);
}

QCoro::Task<MessagePageDto> MessengerApi::listMessages(QString channelId, int limit, std::optional<QString> before,
                                                       std::optional<QString> after) {
    RequestOptions options = api::requestOptions("GET", channelPath(channelId) + QStringLiteral("/messages"));
    // Each bound is sent only when given, and nothing here stops a caller from giving both. With
    // before "90" and limit 30 the query is before=90&limit=30. The limit is passed on without a
    // range check.
    if (before)
        options.query.append({QStringLiteral("before"), *before});
    if (after)
        options.query.append({QStringLiteral("after"), *after});
    options.query.append({QStringLiteral("limit"), QString::number(limit)});
    auto call = client_->request(std::move(options));
    const Response answer = co_await std::move(call);
    co_return MessagePageDto::fromJson(dataReader(answer));
}

namespace {
// A text or a sticker, with the id the sender gave it and the message it answers.
QCoro::Task<MessageDto> sendMessage(kit::http::HttpClient& client, const QString& path, const char* key,
                                    const QString& value, const QString& clientMsgId,
                                    const std::optional<QString>& replyToId) {
    // This is a plain function that returns dataMember's task, not a coroutine. Its reference
    // parameters are read before it returns, which is why callers may pass a temporary path.
    // Adding a co_await here would keep those references across a suspension, after the
    // temporaries are gone.
    boost::json::object body;
    body[key] = kit::toJson(value);
    body["clientMsgId"] = kit::toJson(clientMsgId);
    // Without a reply target the member is left out altogether, not sent as null.
    if (replyToId)
        body["replyToId"] = kit::toJson(*replyToId);
    return dataMember<MessageDto>(client, api::requestOptions("POST", path, RequestBody::json(std::move(body))),
                                  "message");
}
} // namespace

QCoro::Task<MessageDto> MessengerApi::sendText(QString channelId, QString text, QString clientMsgId,
                                               std::optional<QString> replyToId) {
    auto call = sendMessage(*client_, channelPath(channelId) + QStringLiteral("/messages"), "text", text, clientMsgId,
                            replyToId);
    co_return co_await std::move(call);
}

QCoro::Task<MessageDto> MessengerApi::sendSticker(QString channelId, QString sticker, QString clientMsgId,
                                                  std::optional<QString> replyToId) {
    auto call = sendMessage(*client_, channelPath(channelId) + QStringLiteral("/stickers"), "sticker", sticker,
                            clientMsgId, replyToId);
    co_return co_await std::move(call);
}

QCoro::Task<MessageDto> MessengerApi::uploadFile(QString channelId, QByteArray bytes, QString clientMsgId,
                                                 QString fileName, QString mediaType) {
    // Checked before the form is built. As this is a coroutine, the exception is kept in the task
    // and reaches the caller at the co_await, not at the call itself.
    const std::optional<QByteArray> contentType = parseMediaType(mediaType);
    if (!contentType)
        throw MediaTypeFormatError("not a media type: " + mediaType.toStdString());
    kit::http::FormData form;
    form.addField(QStringLiteral("clientMsgId"), clientMsgId);
    // The name is sent twice, as a form field of its own and with the file part.
    form.addField(QStringLiteral("fileName"), fileName);
    form.addFile(QStringLiteral("file"), kit::http::MultipartFile::fromBytes(std::move(bytes), fileName, *contentType));
    RequestOptions options = api::requestOptions("POST", channelPath(channelId) + QStringLiteral("/files"),
                                                 RequestBody::multipart(std::move(form)));
    // These limits apply to this one request: up to 180 s for sending and 60 s for receiving.
    options.sendTimeout = std::chrono::seconds(180);
    options.receiveTimeout = std::chrono::seconds(60);
    auto call = dataMember<MessageDto>(*client_, std::move(options), "message");
    co_return co_await std::move(call);
}

QCoro::Task<MessageDto> MessengerApi::postNotice(QString channelId, QString text) {
    boost::json::object body;
    body["message"] = kit::toJson(text);
    auto call = dataMember<MessageDto>(*client_,
                                       api::requestOptions("POST", channelPath(channelId) + QStringLiteral("/notice"),
                                                           RequestBody::json(std::move(body))),
                                       "message");
    co_return co_await std::move(call);
}

QCoro::Task<QString> MessengerApi::markRead(QString channelId, QString messageId) {
    boost::json::object body;
    body["messageId"] = kit::toJson(messageId);
    auto call = client_->request(api::requestOptions("POST", channelPath(channelId) + QStringLiteral("/read"),
                                                     RequestBody::json(std::move(body))));
    const Response answer = co_await std::move(call);
    const kit::JsonReader data = dataReader(answer);
    // When the member is absent the result is the word "null", not an empty string, so a caller
    // that tests for "no mark" has to compare with that word.
    const auto* mark = data.find("lastReadMessageId");
    co_return mark ? dto::textFormOf(*mark) : QStringLiteral("null");
}

QCoro::Task<QList<ReactionDto>> MessengerApi::setReaction(QString channelId, QString messageId, QString emoji,
                                                          bool add) {
    // Adding and removing use the same path and differ only in the verb. The emoji is a path
    // segment here, so like the ids it has to go through api::pathSegment.
    const QString path = channelPath(channelId) + QStringLiteral("/messages/") + api::pathSegment(messageId) +
                         QStringLiteral("/reactions/") + api::pathSegment(emoji);
    auto call = client_->request(api::requestOptions(add ? "PUT" : "DELETE", path));
    const Response answer = co_await std::move(call);
    const boost::json::object& data = dataOf(answer);
    const auto* reactions = data.if_contains("reactions");
    // Unlike the lists checked by requireList, a missing "reactions" is accepted and reads as no
    // reactions. The error path is spelled out because the member is taken from the raw object and
    // not through a reader.
    co_return reactions ? reactionsFromJson(*reactions, QStringLiteral("data.reactions")) : QList<ReactionDto>();
}

QCoro::Task<MessagePageDto> MessengerApi::listDrawer(QString channelId, QString kind, std::optional<QString> before) {
    RequestOptions options = api::requestOptions("GET", channelPath(channelId) + QStringLiteral("/drawer"));
    options.query.append({QStringLiteral("kind"), kind});
    if (before)
        options.query.append({QStringLiteral("before"), *before});
    // The page size is fixed at 60. There is no "after" here, so a caller walks the drawer in one
    // direction by passing a new "before" for each page.
    options.query.append({QStringLiteral("limit"), QStringLiteral("60")});
    auto call = client_->request(std::move(options));
    const Response answer = co_await std::move(call);
    co_return MessagePageDto::fromJson(dataReader(answer));
}

QCoro::Task<QList<TodoSuggestionDto>> MessengerApi::listTodos(QString channelId) {
    auto call =
        client_->request(api::requestOptions("GET", channelPath(channelId) + QStringLiteral("/todo-suggestions")));
    const Response answer = co_await std::move(call);
    co_return suggestionsOf(dataReader(answer));
}

QCoro::Task<TodoAnalysisDto> MessengerApi::analyzeTodos(QString channelId) {
    // A POST to the path that listTodos reads with GET. It has no body, and the wait for the
    // answer is set to 90 s for this request.
    RequestOptions options = api::requestOptions("POST", channelPath(channelId) + QStringLiteral("/todo-suggestions"));
    options.receiveTimeout = std::chrono::seconds(90);
    auto call = client_->request(std::move(options));
    const Response answer = co_await std::move(call);
    const kit::JsonReader data = dataReader(answer);
    TodoAnalysisDto analysis;
    analysis.suggestions = suggestionsOf(data);
    const auto* reason = data.find("reason");
    // Only the exact text sets the flag; a missing reason, another text or a value that is not a
    // string leaves it false. The suggestions were read first, so an answer that gives this reason
    // must still carry a list, even an empty one.
    analysis.noNewMessages = reason && reason->is_string() && reason->get_string() == "NO_NEW_MESSAGES";
    co_return analysis;
}

QCoro::Task<TodoSuggestionDto> MessengerApi::setTodoStatus(QString suggestionId, QString status) {
    boost::json::object body;
    body["status"] = kit::toJson(status);
    auto call = dataMember<TodoSuggestionDto>(
        *client_,
        api::requestOptions("PATCH", QStringLiteral("/v1/todo-suggestions/") + api::pathSegment(suggestionId),
                            RequestBody::json(std::move(body))),
        "suggestion");
    co_return co_await std::move(call);
}

QCoro::Task<ChatFileUrlDto> MessengerApi::fileUrl(QString fileId, bool download, bool thumbnail) {
    RequestOptions options = api::requestOptions("GET", QStringLiteral("/v1/files/") + api::pathSegment(fileId));
    // The two switches are independent, and one that is false is left out instead of being sent as
    // 0. Both together give variant=thumbnail&download=1.
    if (thumbnail)
        options.query.append({QStringLiteral("variant"), QStringLiteral("thumbnail")});
    if (download)
        options.query.append({QStringLiteral("download"), QStringLiteral("1")});
    auto call = client_->request(std::move(options));
    const Response answer = co_await std::move(call);
    // The DTO is read from "data" itself, not from a named member below it, so dataMember does not
    // fit here.
    co_return ChatFileUrlDto::fromJson(dataReader(answer));
}

} // namespace vl
