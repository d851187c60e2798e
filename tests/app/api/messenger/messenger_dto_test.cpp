/*
 * Checks how channels, messages, message pages and to-do suggestions are built from JSON: which
 * members fall back to a default, which faults throw and which are passed over. Most cases run a
 * raw literal through read, which parses it and hands a reader to the type's own fromJson. Two
 * exceptions are told apart: kit::JsonDecodeError for a wrong shape, and dto::UnreadableMessageId
 * for an id that cannot be ordered. The remaining cases call functions on finished objects, such
 * as copying with changes, comparing ids and cutting reply previews.
 */
#include <gtest/gtest.h>

#include "app/api/dto/channel_dto.h"
#include "app/api/dto/message_page_dto.h"
#include "app/api/dto/messenger_reading.h"
#include "app/api/dto/todo_suggestion_dto.h"
#include "kit/json/json_decode_error.h"
#include "kit/json/json_reader.h"

#include <boost/json/parse.hpp>

#include <functional>
#include <stdexcept>

using namespace vl;

namespace {

// Malformed text throws Boost's own error, so a typo in a literal cannot pass for an expected
// kit::JsonDecodeError.
boost::json::value parse(const char* text) { return boost::json::parse(text); }

// The parsed value is a local that is gone once this returns, so a T must not keep references into
// the JSON it was read from.
template <class T>
T read(const char* text) {
    const boost::json::value value = parse(text);
    return T::fromJson(kit::JsonReader::of(value));
}

// A bare member without braces or comma, because message places it between the channel id and the
// members under test.
constexpr const char* kAt = R"("createdAt": "2026-03-01T09:00:00.000Z")";

// Supplies the channel id and creation time, so that a case depends only on the members it passes.
// These must be at least one JSON pair without outer braces: an empty string would leave a
// trailing comma, which the parser refuses. The two-argument arg fills both places in one pass, so
// a "%1" inside members would stay as it is.
QString message(const QString& members) {
    return QStringLiteral(R"({"channelId": "c1", %1, %2})").arg(QString::fromLatin1(kAt), members);
}

} // namespace

TEST(ChannelDtoTest, MinimalChannelTakesEveryDefault) {
    const auto channel = read<ChannelDto>(R"({"id": "c1", "createdAt": "2026-03-01T09:00:00Z"})");
    EXPECT_EQ(channel.id, "c1");
    EXPECT_EQ(channel.type, "direct");
    EXPECT_EQ(channel.myRole, "member");
    EXPECT_FALSE(channel.isFrozen);
    EXPECT_TRUE(channel.members.isEmpty());
    EXPECT_FALSE(channel.lastMessage);
    EXPECT_EQ(channel.unreadCount, 0);
    EXPECT_FALSE(channel.isGroup());
    EXPECT_FALSE(channel.amOperator());
    // QDateTime equality compares instants, so this holds for any stored time zone as long as the
    // moment is 09:00 UTC.
    EXPECT_EQ(channel.createdAt, QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC));
}

TEST(ChannelDtoTest, ReadsMembersLastMessageAndTruncatedCounts) {
    const auto channel = read<ChannelDto>(R"({"id": "c1", "type": "group", "myRole": "operator", "unreadCount": 3.7,
        "members": [{"userId": "1", "role": "operator", "lastReadMessageId": 17}, {"userId": "2"}],
        "lastMessage": {"id": 1234, "channelId": "c1", "createdAt": "2026-03-01T09:00:00+09:00"},
        "createdAt": "2026-03-01T09:00:00Z"})");
    EXPECT_TRUE(channel.isGroup());
    EXPECT_TRUE(channel.amOperator());
    // 3.7 is cut to 3; rounding would give 4.
    EXPECT_EQ(channel.unreadCount, 3);
    ASSERT_EQ(channel.members.size(), 2);
    EXPECT_TRUE(channel.members[0].isOperator());
    // Message ids may arrive as JSON numbers but are kept as decimal text. A member without a read
    // mark gets "0", which can still be ordered as an integer.
    EXPECT_EQ(channel.members[0].lastReadMessageId, "17");
    EXPECT_EQ(channel.members[1].lastReadMessageId, "0");
    EXPECT_EQ(channel.members[1].role, "member");
    ASSERT_TRUE(channel.lastMessage);
    EXPECT_EQ(channel.lastMessage->id, "1234");
    EXPECT_EQ(channel.lastMessage->type, "text");
}

// The nested last message is read more leniently than the rest: if it is not an object or has no
// id, the channel is still read and simply has none. Faults in the channel's own members or in its
// member list throw. A channel id must be a string, so 5 fails here although a message id may be a
// number.
TEST(ChannelDtoTest, ShapeFaultsFailOrCountAsAbsent) {
    struct Case {
        const char* name;
        const char* json;
        bool fails;
    };
    const Case cases[] = {
        {"flag of another kind", R"({"id": "c1", "isFrozen": "yes", "createdAt": "2026-03-01T09:00:00Z"})", true},
        {"member that is not an object", R"({"id": "c1", "members": ["x"], "createdAt": "2026-03-01T09:00:00Z"})",
         true},
        {"numeric channel id", R"({"id": 5, "createdAt": "2026-03-01T09:00:00Z"})", true},
        {"no creation time", R"({"id": "c1"})", true},
        {"date without a time", R"({"id": "c1", "createdAt": "2026-03-01"})", true},
        {"unparseable time", R"({"id": "c1", "createdAt": "yesterday"})", true},
        {"last message of another kind", R"({"id": "c1", "lastMessage": "x", "createdAt": "2026-03-01T09:00:00Z"})",
         false},
        {"last message without an id",
         R"({"id": "c1", "lastMessage": {"channelId": "c1", "createdAt": "2026-03-01T09:00:00Z"}, "createdAt": "2026-03-01T09:00:00Z"})",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fails) {
            EXPECT_THROW(read<ChannelDto>(c.json), kit::JsonDecodeError);
        } else {
            EXPECT_FALSE(read<ChannelDto>(c.json).lastMessage);
        }
    }
}

// The arguments are members, last message and unread count; std::nullopt keeps the present value.
TEST(ChannelDtoTest, CopyWithKeepsWhatIsNotGiven) {
    const auto channel = read<ChannelDto>(R"({"id": "c1", "name": "General", "members": [{"userId": "1"}],
        "createdAt": "2026-03-01T09:00:00Z"})");
    const auto last = MessageDto{QStringLiteral("9"), QStringLiteral("c1")};
    const auto updated = channel.copyWith(std::nullopt, last, 4);
    EXPECT_EQ(updated.members, channel.members);
    EXPECT_EQ(updated.lastMessage->id, "9");
    EXPECT_EQ(updated.unreadCount, 4);
    EXPECT_EQ(updated.name, channel.name);
    // An empty list is a value and not an absence, so it replaces the single member instead of
    // keeping it.
    EXPECT_EQ(channel.copyWith(QList<ChannelMemberDto>{}, std::nullopt, 0).members.size(), 0);
}

TEST(MessageDtoTest, ReadsFileReactionsAndReply) {
    // The temporary byte array lives until the end of the full expression, so the pointer stays
    // valid while read runs.
    const auto m = read<MessageDto>(message(QStringLiteral(R"("id": "77", "type": "file", "senderId": "2",
        "file": {"name": "a.pdf", "size": 12.9, "width": 3},
        "reactions": [1, {"emoji": "👍", "userIds": [5, "6"]}],
        "replyTo": {"id": 70, "text": "hi"})"))
                                        .toUtf8()
                                        .constData());
    EXPECT_TRUE(m.isFile());
    EXPECT_FALSE(m.isSticker());
    ASSERT_TRUE(m.file);
    EXPECT_EQ(m.file->mime, "application/octet-stream");
    // Fractions are cut here too: 12.9 becomes 12.
    EXPECT_EQ(m.file->size, 12);
    // The bare 1 in the array is skipped, leaving the one object.
    ASSERT_EQ(m.reactions.size(), 1);
    EXPECT_EQ(m.reactions[0].emoji, QString::fromUtf8("👍"));
    EXPECT_EQ(m.reactions[0].userIds, (QStringList{"5", "6"}));
    ASSERT_TRUE(m.replyTo);
    EXPECT_EQ(m.replyTo->id, "70");
    EXPECT_EQ(m.replyTo->type, "text");
}

// A value that is not an array counts as no reactions, but an object inside an array must have its
// emoji, or the read throws.
TEST(MessageDtoTest, ReactionsOfAnotherKindAreNone) {
    EXPECT_TRUE(reactionsFromJson(parse(R"({"a": 1})")).isEmpty());
    EXPECT_TRUE(reactionsFromJson(parse("null")).isEmpty());
    EXPECT_THROW(reactionsFromJson(parse(R"([{"userIds": []}])")), kit::JsonDecodeError);
    EXPECT_THROW(
        read<MessageDto>(message(QStringLiteral(R"("id": "1", "file": {"width": "wide"})")).toUtf8().constData()),
        kit::JsonDecodeError);
}

// Every id the messenger keeps must order: elements without a decimal id are unreadable.
TEST(MessageDtoTest, UnreadableIdsFailAloneAndAreSkippedInPages) {
    // 12.5 is refused and not cut to 12 as a count would be, since that would name another
    // message. The twenty-digit id is too large for any 64-bit integer.
    for (const char* id : {R"("id": null)", R"("id": "abc")", R"("id": 12.5)", R"("id": "")",
                           R"("id": "99999999999999999999")", R"("id": true)"}) {
        SCOPED_TRACE(id);
        EXPECT_THROW(read<MessageDto>(message(QString::fromLatin1(id)).toUtf8().constData()), dto::UnreadableMessageId);
    }
    EXPECT_THROW(read<MessageDto>(R"({"channelId": "c1", "createdAt": "2026-03-01T09:00:00Z"})"),
                 dto::UnreadableMessageId);

    const auto page = read<MessagePageDto>(R"({"hasMore": true, "messages": [
        {"id": "10", "channelId": "c1", "createdAt": "2026-03-01T09:00:00Z"},
        {"channelId": "c1", "createdAt": "2026-03-01T09:00:00Z"},
        {"id": "9", "channelId": "c1", "createdAt": "2026-03-01T09:00:00Z", "replyTo": {"id": "x"}}]})");
    // The second element has no id and is dropped alone. The third stays, and its unreadable reply
    // id costs it only the reply preview.
    ASSERT_EQ(page.messages.size(), 2);
    EXPECT_TRUE(page.hasMore);
    EXPECT_EQ(page.messages[0].id, "10");
    EXPECT_FALSE(page.messages[1].replyTo);
    // By value 9 comes before 10, whereas as text "9" would sort after "10".
    EXPECT_LT(compareMessageIds(page.messages[1].id, page.messages[0].id), 0);

    // Other faults still fail the whole page.
    EXPECT_THROW(read<MessagePageDto>(R"({"messages": [{"id": "1", "createdAt": "2026-03-01T09:00:00Z"}]})"),
                 kit::JsonDecodeError);
    // A bare 1 is fatal here, unlike in a reactions array.
    EXPECT_THROW(read<MessagePageDto>(R"({"messages": [1]})"), kit::JsonDecodeError);
}

TEST(MessageDtoTest, CompareMessageIdsUsesIntegerValue) {
    EXPECT_LT(compareMessageIds("9", "10"), 0);
    EXPECT_EQ(compareMessageIds("10", "10"), 0);
    // The largest signed 64-bit value against -1: comparing by subtraction would overflow and
    // could give the wrong sign.
    EXPECT_GT(compareMessageIds("9223372036854775807", "-1"), 0);
    EXPECT_THROW(compareMessageIds("null", "1"), std::invalid_argument);
    EXPECT_THROW(compareMessageIds("1", "1e3"), std::invalid_argument);
}

// The preview keeps at most 200 characters: 250 are cut to 200, and exactly 200 pass unchanged.
TEST(MessageDtoTest, ReplyPreviewOfCutsTextAndNamesTheFile) {
    MessageDto longText{QStringLiteral("5"), QStringLiteral("c1"), QStringLiteral("2")};
    longText.text = QString(250, QLatin1Char('a'));
    EXPECT_EQ(ReplyPreviewDto::of(longText).text->size(), 200);
    longText.text = QString(200, QLatin1Char('b'));
    EXPECT_EQ(ReplyPreviewDto::of(longText).text, longText.text);
    EXPECT_EQ(ReplyPreviewDto::of(longText).senderId, "2");

    MessageDto file{QStringLiteral("6"), QStringLiteral("c1")};
    file.type = QStringLiteral("file");
    file.file = ChatFileInfoDto{QStringLiteral("plan.pdf")};
    const auto preview = ReplyPreviewDto::of(file);
    // A file message without text gives an absent preview text, not an empty one; the file name
    // takes its place.
    EXPECT_FALSE(preview.text);
    EXPECT_EQ(preview.fileName, "plan.pdf");
    EXPECT_EQ(preview.type, "file");
}

TEST(TodoSuggestionDtoTest, ReadsAndChecksMembersItDoesNotKeep) {
    const auto todo =
        read<TodoSuggestionDto>(R"({"id": 501, "channelId": "c1", "status": "pending", "title": "Call back",
        "dueDate": "2026-03-02", "sourceMessageIds": [1001, "1002"], "reason": "asked in chat"})");
    EXPECT_EQ(todo.id, "501");
    EXPECT_EQ(todo.sourceMessageIds, (QStringList{"1001", "1002"}));
    EXPECT_EQ(todo.dueDate, "2026-03-02");
    EXPECT_FALSE(todo.dueTime);

    // Each of these three leaves out one required member: the status, then the channel id, then
    // the id, which has its own exception type.
    EXPECT_THROW(read<TodoSuggestionDto>(R"({"id": "1", "channelId": "c1", "title": "t"})"), kit::JsonDecodeError);
    EXPECT_THROW(read<TodoSuggestionDto>(R"({"id": "1", "status": "pending", "title": "t"})"), kit::JsonDecodeError);
    EXPECT_THROW(read<TodoSuggestionDto>(R"({"channelId": "c1", "status": "pending", "title": "t"})"),
                 dto::UnreadableMessageId);
}
