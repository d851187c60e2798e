// The channel list: merging, sorting, live events, the unread total and the display texts.
#include "app/api/api_client.h"
#include "app/api/platform_auth.h"
#include "app/chat/chat_channels.h"
#include "app/chat/chat_connection.h"
#include "app/config/app_config.h"
#include "app/config/platform_services.h"
#include "app/l10n/app_localizations.h"
#include "app/auth/auth_controller.h"
#include "kit/json/json_reader.h"
#include "kit/prefs/prefs_store.h"
#include "tests/app/api/fake_secure_storage.h"
#include "tests/app/api/memory_cookie_storage.h"
#include "tests/app/chat/chat_test_support.h"
#include "tests/support/http/test_http_server.h"

#include <QTemporaryDir>
#include <algorithm>

#include <boost/json/parse.hpp>
#include <QTest>

#include <gtest/gtest.h>

namespace vl {
namespace {

// A moment in the hour from 09:00 UTC. The minute has to stay within 0 to 59, or QTime is invalid
// and the order by time is lost.
QDateTime at(int minute) { return QDateTime(QDate(2026, 3, 1), QTime(9, minute), Qt::UTC); }

// The warnings logged while one lives, passed on to the handler before it as well.
class LoggedWarnings {
public:
    // The line list is static and outlives each object, so it is emptied here to keep warnings of
    // an earlier scope from matching. With a single slot for the earlier handler, only one object
    // may live at a time.
    LoggedWarnings() {
        lines_().clear();
        previous_() = qInstallMessageHandler(&collect);
    }
    ~LoggedWarnings() { qInstallMessageHandler(previous_()); }
    // Both texts must occur in the same logged line; matches spread over two warnings do not
    // count.
    bool contain(const QString& a, const QString& b) const {
        return std::any_of(lines_().begin(), lines_().end(),
                           [&](const QString& line) { return line.contains(a) && line.contains(b); });
    }

private:
    // Qt takes a plain function pointer as its message handler, which cannot carry an object, so
    // the state sits in function statics.
    static QStringList& lines_() {
        static QStringList lines;
        return lines;
    }
    static QtMessageHandler& previous_() {
        static QtMessageHandler previous = nullptr;
        return previous;
    }
    // Only warnings are kept, but messages of every type are passed on, so the test's normal log
    // output is unchanged.
    static void collect(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type == QtWarningMsg)
            lines_() << text;
        if (previous_())
            previous_()(type, context, text);
    }
};

// The text is derived from the id, and the minute sets createdAt, which decides where the
// message's channel is sorted.
MessageDto message(const QString& id, const QString& channelId, const QString& sender, int minute) {
    MessageDto m;
    m.id = id;
    m.channelId = channelId;
    m.senderId = sender;
    m.text = QStringLiteral("text ") + id;
    m.createdAt = at(minute);
    return m;
}

// createdMinute matters for a channel without a last message, which is sorted by its creation time
// instead.
ChannelDto channel(const QString& id, std::optional<MessageDto> last, int unread, QList<ChannelMemberDto> members = {},
                   int createdMinute = 0) {
    ChannelDto c;
    c.id = id;
    c.lastMessage = std::move(last);
    c.unreadCount = unread;
    c.members = std::move(members);
    c.createdAt = at(createdMinute);
    return c;
}

// lastRead is the id of the newest message this member has read; "0" lies below every message id
// used here and so means nothing read.
ChannelMemberDto member(const QString& userId, const QString& lastRead) {
    ChannelMemberDto m;
    m.userId = userId;
    m.lastReadMessageId = lastRead;
    return m;
}

QStringList channelIdsOf(const ChatChannelList& list) {
    QStringList ids;
    for (const auto& c : list)
        ids << c.id;
    return ids;
}

// Newest activity comes first: "new-empty" counts from its creation at minute 45, then two
// channels tie at minute 30, then minutes 1 and 0. The tie is broken by comparing ids as text,
// which puts "10" before "9".
TEST(ChatChannelMerge, SortsByActivityThenIdAsText) {
    const ChatChannelList list{
        channel("9", message("5", "9", "2", 30), 0),    channel("10", message("6", "10", "2", 30), 0),
        channel("old", message("1", "old", "2", 1), 0), channel("new-empty", std::nullopt, 0, {}, 45),
        channel("empty-first", std::nullopt, 0, {}, 0),
    };
    EXPECT_EQ(channelIdsOf(sortedChannels(list)), (QStringList{"new-empty", "10", "9", "old", "empty-first"}));
}

// A merge takes the service's copy as the base and lets the local copy win only where it is ahead:
// in the member's own read mark, or in a newer last message together with its unread count.
TEST(ChatChannelMerge, KeepsLocalReadMarksAndNewerMessages) {
    const QString me = QStringLiteral("1");
    // The last three fields are what the merged channel must hold: the member's own mark, the last
    // message id and the unread count.
    struct Case {
        const char* what;
        std::optional<ChannelDto> local;
        ChannelDto server;
        QString myMark;
        QString lastId;
        qint64 unread;
    };
    // In the second row the local mark 120 has reached the last message 120, so the service's
    // count of 4, made from mark 100, becomes 0. In the fourth the local message 130 is newer than
    // 120, so the local count of 5 stays with it.
    const Case cases[] = {
        {"no local copy", std::nullopt, channel("c", message("100", "c", "2", 5), 3, {member("1", "90")}), "90", "100",
         3},
        {"a read mark ahead of the server stays, and clears the unread count",
         channel("c", message("120", "c", "2", 6), 0, {member("1", "120")}),
         channel("c", message("120", "c", "2", 6), 4, {member("1", "100")}), "120", "120", 0},
        {"a lower local mark gives way", channel("c", message("120", "c", "2", 6), 0, {member("1", "90")}),
         channel("c", message("120", "c", "2", 6), 1, {member("1", "110")}), "110", "120", 1},
        {"a newer local message keeps its unread count",
         channel("c", message("130", "c", "2", 7), 5, {member("1", "100")}),
         channel("c", message("120", "c", "2", 6), 2, {member("1", "100")}), "100", "130", 5},
        {"the server's newer message wins", channel("c", message("110", "c", "2", 5), 9, {member("1", "100")}),
         channel("c", message("120", "c", "2", 6), 2, {member("1", "100")}), "100", "120", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A null pointer stands for a channel that has no local copy yet.
        const ChannelDto merged = mergeChannel(c.local ? &*c.local : nullptr, c.server, me);
        // front() is the member's own entry, because each service copy in the table lists only
        // member "1".
        EXPECT_EQ(merged.members.front().lastReadMessageId, c.myMark);
        EXPECT_EQ(merged.lastMessage->id, c.lastId);
        EXPECT_EQ(merged.unreadCount, c.unread);
    }
    // Members only the local copy knows are dropped.
    const ChannelDto local = channel("c", std::nullopt, 0, {member("1", "5"), member("3", "5")});
    // The local copy lists members 1 and 3 and the service only 1, so one remains: the service
    // decides who belongs to the channel.
    EXPECT_EQ(mergeChannel(&local, channel("c", std::nullopt, 0, {member("1", "1")}), me).members.size(), 1);
}

// A read mark the service sends in a form that is not a decimal id reads as no mark, so merging and ordering
// against messages never meets it.
TEST(ChatChannelMerge, AReadMarkThatIsNotADecimalIdCountsAsAbsent) {
    // mark is raw JSON, quotes included where it is a string, so the rows can cover numbers,
    // strings, null and booleans alike.
    struct Case {
        const char* mark;
        QString read;
    };
    // The last row is all digits but does not fit in 64 bits, since the unsigned limit is about
    // 1.8e19, and so it also reads as "0".
    const Case cases[] = {{"17", "17"},  {"\"18\"", "18"}, {"\"abc\"", "0"}, {"1.5", "0"},
                          {"null", "0"}, {"true", "0"},    {"\"\"", "0"},    {"\"99999999999999999999\"", "0"}};
    const ChannelDto local = channel("c", message("20", "c", "2", 6), 0, {member("1", "10")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mark);
        const std::string text = std::string(R"({"userId": "1", "lastReadMessageId": )") + c.mark + "}";
        const boost::json::value value = boost::json::parse(text);
        const ChannelMemberDto read = ChannelMemberDto::fromJson(kit::JsonReader::of(value));
        EXPECT_EQ(read.lastReadMessageId, c.read);
        ChannelDto server = channel("c", message("20", "c", "2", 6), 1, {read});
        // Runs each mark through a real merge against a local mark of 10, where the two marks have
        // to be compared.
        EXPECT_NO_THROW(mergeChannel(&local, server, QStringLiteral("1")));
    }
}

TEST(ChatChannelDisplay, TitlesPreviewsAndLabels) {
    const AppLocalizationsEn l10n;
    UserDirectory directory;
    // Fills the directory that turns user ids into names. Persons 4 and 5 are the special cases:
    // one deleted, one with an empty name.
    const auto person = [&](std::int64_t id, const char* name, bool deleted = false) {
        UserListItemDto u;
        u.id = id;
        u.name = QString::fromUtf8(name);
        u.isDeleted = deleted;
        directory.insert(id, u);
    };
    person(1, "Hana");
    person(2, "Minjun");
    person(3, "Jiho");
    person(4, "Yuna", true);
    person(5, "");
    const QString me = QStringLiteral("1");

    ChannelDto group =
        channel("g", std::nullopt, 0,
                {member("1", "0"), member("2", "0"), member("3", "0"), member("4", "0"), member("5", "0")});
    group.type = QStringLiteral("group");
    // An unnamed group lists its first three members, the reader included, and counts the others:
    // 5 - 3 = 2. The deleted and the nameless member are part of that count.
    EXPECT_EQ(channelDisplayName(group, me, &directory, l10n), QStringLiteral("Hana, Minjun, Jiho and 2 others"));
    // With exactly three members nothing is left to count, so the suffix goes away.
    group.members.resize(3);
    EXPECT_EQ(channelDisplayName(group, me, &directory, l10n), QStringLiteral("Hana, Minjun, Jiho"));
    // A stored group name wins over the member list.
    group.name = QStringLiteral("Launch");
    EXPECT_EQ(channelDisplayName(group, me, &directory, l10n), QStringLiteral("Launch"));
    group.name.reset();
    group.members.clear();
    // With neither a name nor members the title is empty, and the caller gets no placeholder.
    EXPECT_EQ(channelDisplayName(group, me, &directory, l10n), QString());

    // A direct channel is titled by the other member. If that member is not in the directory the
    // id is shown, and if the reader is the only member, the reader's own name.
    ChannelDto direct = channel("d", std::nullopt, 0, {member("1", "0"), member("2", "0")});
    EXPECT_EQ(channelDisplayName(direct, me, &directory, l10n), QStringLiteral("Minjun"));
    direct.members = {member("1", "0"), member("77", "0")};
    EXPECT_EQ(channelDisplayName(direct, me, &directory, l10n), QStringLiteral("77"));
    direct.members = {member("1", "0")};
    EXPECT_EQ(channelDisplayName(direct, me, &directory, l10n), QStringLiteral("Hana"));
    direct.members.clear();
    direct.name = QStringLiteral("Old chat");
    // Also covers a null directory: with no members to name, the stored name is used.
    EXPECT_EQ(channelDisplayName(direct, me, nullptr, l10n), QStringLiteral("Old chat"));

    // The label marks a deleted member, falls back to the id when the name is empty, and the plain
    // name does the same for an id that is not a number.
    EXPECT_EQ(memberLabel(l10n, "4", &directory), QStringLiteral("Yuna(Removed member)"));
    EXPECT_EQ(memberLabel(l10n, "5", &directory), QStringLiteral("5"));
    EXPECT_EQ(memberDisplayName("x", &directory), QStringLiteral("x"));

    MessageDto file = message("1", "c", "2", 0);
    file.type = QStringLiteral("file");
    file.file = ChatFileInfoDto{};
    file.file->name = QStringLiteral("q3.csv");
    // The media type decides before the file name does, so a file called q3.csv sent as image/png
    // previews as a photo. Only the third type below falls back to the name.
    file.file->mime = QStringLiteral("image/png");
    EXPECT_EQ(lastMessagePreview(l10n, &file), QStringLiteral("Photo"));
    file.file->mime = QStringLiteral("video/mp4");
    EXPECT_EQ(lastMessagePreview(l10n, &file), QStringLiteral("Video"));
    file.file->mime = QStringLiteral("text/csv");
    EXPECT_EQ(lastMessagePreview(l10n, &file), QStringLiteral("q3.csv"));
    MessageDto sticker = message("2", "c", "2", 0);
    sticker.type = QStringLiteral("sticker");
    EXPECT_EQ(lastMessagePreview(l10n, &sticker), QStringLiteral("(Sticker)"));
    EXPECT_EQ(lastMessagePreview(l10n, nullptr), QString());

    const ChannelDto read = channel("c", std::nullopt, 0, {member("1", "10"), member("2", "9"), member("3", "8")});
    // Marks are 10, 9 and 8. For message 10 from member 2, member 1 has read it and the sender is
    // left out although its mark is 9, which leaves member 3. For message 9 from member 1, member
    // 2 has just reached it and again only member 3 remains.
    EXPECT_EQ(unreadMemberCount(read, message("10", "c", "2", 0)), 1);
    EXPECT_EQ(unreadMemberCount(read, message("9", "c", "1", 0)), 1);
}

// The chained arg calls fill the lowest marker still open, so their order has to follow the
// numbering: id, last message id, minute, unread count, own mark. The minute is padded to two
// digits because the timestamp needs them: 5 becomes "05".
QByteArray channelJson(const char* id, const char* lastId, int minute, int unread, const char* myMark = "0") {
    return QStringLiteral(
               R"({"id":"%1","type":"direct","members":[{"userId":"1","role":"member","lastReadMessageId":"%5"},)"
               R"({"userId":"2","role":"member","lastReadMessageId":"0"}],)"
               R"("lastMessage":{"id":"%2","channelId":"%1","senderId":"2","type":"text","text":"hi",)"
               R"("createdAt":"2026-03-01T09:%3:00Z","reactions":[]},"unreadCount":%4,)"
               R"("createdAt":"2026-03-01T08:00:00Z"})")
        .arg(QString::fromLatin1(id), QString::fromLatin1(lastId))
        .arg(minute, 2, 10, QLatin1Char('0'))
        .arg(unread)
        .arg(QString::fromLatin1(myMark))
        .toUtf8();
}

// The notifier for member "1", with a connection that only delivers the events a test sends and a
// loopback messenger service that answers what each test routes (the list fails until then).
class ChatChannelEventsTest : public ::testing::Test {
protected:
    // Everything the container may reach for is in place before its first read: the server
    // address, the storage, the API clients and the realtime factory. Sign-in comes after that,
    // then the first list load, and last the two starting channels.
    void SetUp() override {
        ASSERT_TRUE(prefsDir.isValid());
        ASSERT_TRUE(server.listen());
        kit::prefs::PrefsStore::setSharedPath(prefsDir.filePath(QStringLiteral("prefs.json")));
        // The server must be listening already, because its base URL is only known then.
        urls.emplace(BaseUrls{server.baseUrl(), server.baseUrl(), server.baseUrl(), server.baseUrl()});
        resetApiClientsForTesting();
        PlatformServices::setSecureStorage(&store);
        setCookieJarForTesting(std::make_unique<PersistentCookieJar>(std::make_shared<test::MemoryCookieStorage>()));
        initApiClients();
        server.route("GET", "/v1/channels", test::Answer::json(500, R"({"error":"INTERNAL"})"));
        // Each connection gets the same fake, so events a test sends on it reach whichever
        // connection is current.
        messengerRealtimeFactoryForTesting() = [this] { return fake; };
        AuthState in;
        in.isAuthenticated = true;
        in.user = UserInfoDto{};
        in.user->id = 1;
        watch = container.watch(chatChannelsProvider, [](const ChatChannelList&) {});
        // The restore lasts a minimum time on the virtual clock, which does not move by itself, so
        // without this step the loading state below would not end.
        clock.advance(AuthController::kMinimumRestoreMs);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !container.read(authControllerProvider).isLoading(); }, 5000));
        // Signs member "1" in directly, after the restore has finished, so that the restore's own
        // result cannot replace it.
        container.notifier(authControllerProvider).setData(in);
        ASSERT_EQ(container.read(currentChatUserIdProvider), QStringLiteral("1"));
        // The routed 500 ends the first load with an error. Waiting for it keeps that load from
        // finishing later, on top of the state set below.
        ASSERT_TRUE(waitFor([&] { return container.read(chatChannelsErrorProvider).has_value(); }));
        // The start most tests count from: "a" has 2 unread, with mark 98 and last message 100,
        // while "b" ends with the member's own message and has none.
        notifier().setState(sortedChannels({
            channel("a", message("100", "a", "2", 10), 2, {member("1", "98"), member("2", "100")}),
            channel("b", message("50", "b", "1", 5), 0, {member("1", "50"), member("3", "40")}),
        }));
    }
    // The hooks reset here are global and point at this fixture's members, so they are cleared
    // before those members are destroyed. The subscription goes first, while the services behind
    // it still exist.
    void TearDown() override {
        watch.reset();
        messengerRealtimeFactoryForTesting() = nullptr;
        resetApiClientsForTesting();
        setCookieJarForTesting(nullptr);
        PlatformServices::setSecureStorage(nullptr);
    }
    // The delay holds the answer back, which gives a test time to send events while the request is
    // on its way.
    void answerList(QList<QByteArray> channels, std::chrono::milliseconds delay = {}) {
        test::Answer answer = test::Answer::json(200, R"({"data":{"channels":[)" + channels.join(',') + "]}}");
        answer.delay = delay;
        server.route("GET", "/v1/channels", answer);
    }
    // Empty JSON stands for a channel the service does not know and is answered with 404.
    void answerChannel(const QByteArray& id, const QByteArray& json) {
        server.route("GET", "/v1/channels/" + id,
                     json.isEmpty() ? test::Answer::json(404, R"({"error":"CHANNEL_NOT_FOUND"})")
                                    : test::Answer::json(200, R"({"data":{"channel":)" + json + "}}"));
    }
    // Waits in real time, up to five seconds, with the event loop running, so that network answers
    // and queued work are delivered meanwhile.
    bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 5000); }
    bool listed(const QString& id) { return channelIdsOf(container.read(chatChannelsProvider)).contains(id); }
    ChatChannelsNotifier& notifier() { return container.notifier(chatChannelsProvider); }
    // Throws when the channel is not listed, which fails the test at that point; check listed()
    // first where absence is possible.
    const ChannelDto& get(const QString& id) {
        for (const auto& c : container.read(chatChannelsProvider))
            if (c.id == id)
                return c;
        throw std::logic_error("no channel");
    }

    // Members are destroyed in reverse order, so the subscription and the container go before the
    // clock, the server and the storage they work with.
    QTemporaryDir prefsDir;
    test::TestHttpServer server;
    std::optional<ScopedBaseUrlsForTesting> urls;
    test::FakeSecureStorage store;
    kit::VirtualClock clock;
    kit::ScopedDefaultClock scopedClock{clock};
    std::shared_ptr<test::FakeRealtime> fake = std::make_shared<test::FakeRealtime>();
    kit::ProviderContainer container;
    kit::Subscription watch;
};

TEST_F(ChatChannelEventsTest, MessagesAndReadMarksMoveTheUnreadCounts) {
    EXPECT_EQ(container.read(chatUnreadCountProvider), 2);
    // A server error of the first load shows as the refresh kind; a refused list is told apart as
    // forbidden in a later test.
    EXPECT_EQ(container.read(chatChannelsErrorProvider), ChannelsLoadError::refresh);

    // Another member writes in "b": it moves to the top and counts one unread, once.
    fake->send(MessageNewEvent{message("101", "b", "3", 20)});
    // The same message id again, as a service may deliver an event twice; it must not be counted a
    // second time.
    fake->send(MessageNewEvent{message("101", "b", "3", 20)});
    EXPECT_EQ(channelIdsOf(container.read(chatChannelsProvider)), (QStringList{"b", "a"}));
    EXPECT_EQ(get("b").unreadCount, 1);
    // The 2 unread of "a" plus the 1 of "b".
    EXPECT_EQ(container.read(chatUnreadCountProvider), 3);

    // The member's own message clears the channel and moves its own mark.
    fake->send(MessageNewEvent{message("102", "a", "1", 21)});
    // Whoever writes in a channel has seen it, so the 2 unread go away without any read event.
    EXPECT_EQ(get("a").unreadCount, 0);
    EXPECT_EQ(get("a").members.front().lastReadMessageId, QStringLiteral("102"));

    // A read mark of the member at the last message clears; an older one keeps the count.
    fake->send(ChannelReadEvent{"b", "1", "101"});
    // Mark 101 is the last message's own id, so nothing is left unread.
    EXPECT_EQ(get("b").unreadCount, 0);
    fake->send(MessageNewEvent{message("103", "b", "3", 22)});
    test::Answer pending;
    pending.hang = true; // the fetch this mark asks for stays out of the way
    server.route("GET", "/v1/channels/b", pending);
    // Counted before the mark is applied, so the wait below proves that the mark itself caused a
    // request.
    const auto before = server.requests().size();
    notifier().applyLocalRead("b", "1", "101");
    ASSERT_TRUE(waitFor([&] { return server.requests().size() > before; }));
    // Mark 101 is behind message 103, and how many messages lie between cannot be told from the
    // ids. The count stays as it was until the service answers.
    EXPECT_EQ(get("b").unreadCount, 1);
    // Another member's mark changes only that member, even backwards.
    fake->send(ChannelReadEvent{"b", "3", "30"});
    // The mark falls from 40 to 30 as sent; only the reader's own mark is protected against going
    // back.
    EXPECT_EQ(get("b").members.at(1).lastReadMessageId, QStringLiteral("30"));
    // "a" was cleared by the member's own message, so the total is the one unread in "b".
    EXPECT_EQ(container.read(chatUnreadCountProvider), 1);

    // A read mark for a channel that is not listed changes nothing; a removal takes it out.
    fake->send(ChannelReadEvent{"zz", "1", "5"});
    fake->send(ChannelRemovedEvent{"a", "kicked"});
    EXPECT_EQ(channelIdsOf(container.read(chatChannelsProvider)), QStringList{"b"});
    // A message id that is not decimal ends that step only.
    fake->send(MessageNewEvent{message("x", "b", "3", 23)});
    // The event with id "x" had no effect, and message 103 is still the last one.
    EXPECT_EQ(get("b").lastMessage->id, QStringLiteral("103"));
}

TEST_F(ChatChannelEventsTest, UnknownAndChangedChannelsAreFetchedOneByOne) {
    // A message in a channel the list does not hold yet brings the whole channel in.
    answerChannel("c", channelJson("c", "300", 40, 1));
    fake->send(MessageNewEvent{message("300", "c", "2", 40)});
    ASSERT_TRUE(waitFor([&] { return listed("c"); }));
    // Its message at minute 40 is later than those at 10 and 5, so the fetched channel goes to the
    // top.
    EXPECT_EQ(channelIdsOf(container.read(chatChannelsProvider)).front(), QStringLiteral("c"));
    // 2 from "a" and 1 from the fetched copy of "c".
    EXPECT_EQ(container.read(chatUnreadCountProvider), 3);

    // An update keeps the member's own read mark when the service is behind.
    notifier().applyLocalRead("c", "1", "300");
    // The service still reports mark 250 and one unread, although the member has read up to 300.
    answerChannel("c", channelJson("c", "300", 40, 1, "250"));
    const int fetchesBefore = static_cast<int>(server.requests().size());
    fake->send(ChannelUpdatedEvent{"c"});
    ASSERT_TRUE(waitFor([&] { return server.requests().size() > fetchesBefore; }));
    // The request counter rises when the request arrives, before its answer is merged, so the
    // answer gets a moment to come in.
    QTest::qWait(20);
    EXPECT_EQ(get("c").members.front().lastReadMessageId, QStringLiteral("300"));
    EXPECT_EQ(get("c").unreadCount, 0);

    // A channel the service no longer knows is taken out quietly.
    answerChannel("a", {});
    // The announcement makes the notifier fetch "a", and the 404 routed above then removes it from
    // the list.
    fake->send(ChannelAddedEvent{"a"});
    ASSERT_TRUE(waitFor([&] { return !listed("a"); }));
}

// Asks for a channel while its request is on its way join that request; only what its answer may predate
// asks once more after it.
TEST_F(ChatChannelEventsTest, ABurstAsksForTheChannelOnceAndAtMostOnceMore) {
    // Compares the whole path, so requests for the list or for other channels are not counted.
    const auto fetchesOf = [&](const char* id) {
        const QByteArray path = "/v1/channels/" + QByteArray(id);
        return std::count_if(server.requests().begin(), server.requests().end(),
                             [&](const test::RecordedRequest& r) { return r.path == path; });
    };
    // Holds the answer back 150 ms, long enough for the events of a burst to arrive while the
    // request is still open.
    const auto slowly = [](const QByteArray& json) {
        test::Answer answer = test::Answer::json(200, R"({"data":{"channel":)" + json + "}}");
        answer.delay = std::chrono::milliseconds(150);
        return answer;
    };

    // Six messages in a channel the list does not hold yet: one request, and every message counted.
    server.route("GET", "/v1/channels/c", slowly(channelJson("c", "300", 40, 1)));
    for (int i = 0; i < 6; ++i)
        fake->send(MessageNewEvent{message(QString::number(300 + i), "c", "2", 40 + i)});
    ASSERT_TRUE(waitFor([&] { return listed("c"); }));
    // Longer than the answer's delay, so a surplus request would have been sent and counted by
    // now.
    QTest::qWait(250);
    EXPECT_EQ(fetchesOf("c"), 1);
    EXPECT_EQ(get("c").lastMessage->id, QStringLiteral("305"));
    // The service's copy knows message 300 with one unread. The five that joined, 301 to 305, are
    // added on top: 1 + 5 = 6.
    EXPECT_EQ(get("c").unreadCount, 6);

    // The member's read marks behind the last message: the first asks, the rest join, and the answer that
    // still lags the marks asks once more.
    for (int i = 101; i <= 104; ++i)
        fake->send(MessageNewEvent{message(QString::number(i), "a", "2", 20 + i - 100)});
    // The two answers are given in turn. The first carries mark 99, behind the 103 already known
    // here, so its count of 5 cannot be used; the second has caught up and leaves only message 104
    // unread.
    server.route("GET", "/v1/channels/a",
                 QList<test::Answer>{slowly(channelJson("a", "104", 24, 5, "99")),
                                     slowly(channelJson("a", "104", 24, 1, "103"))});
    for (const char* mark : {"101", "102", "103"})
        fake->send(ChannelReadEvent{"a", "1", QString::fromLatin1(mark)});
    // Waits for the count as well as for the second request, since the request is seen before its
    // answer is applied.
    ASSERT_TRUE(waitFor([&] { return fetchesOf("a") == 2 && get("a").unreadCount == 1; }));
    QTest::qWait(250);
    EXPECT_EQ(fetchesOf("a"), 2);
    EXPECT_EQ(get("a").members.front().lastReadMessageId, QStringLiteral("103"));

    // Changes announced while the request is on its way: one more request for all of them.
    server.route("GET", "/v1/channels/b", slowly(channelJson("b", "60", 6, 0, "60")));
    for (int i = 0; i < 3; ++i)
        fake->send(ChannelUpdatedEvent{"b"});
    // The first event sends a request. The other two may tell of changes newer than its answer,
    // and a single second request covers both.
    ASSERT_TRUE(waitFor([&] { return fetchesOf("b") == 2; }));
    QTest::qWait(250);
    EXPECT_EQ(fetchesOf("b"), 2);
    EXPECT_EQ(get("b").lastMessage->id, QStringLiteral("60"));
}

// Messages for a channel the list does not hold yet arrive while its request fails: none is lost. The
// channel is asked for once more at the next event, or at the next connection, and every message counts.
TEST_F(ChatChannelEventsTest, MessagesThatJoinedAFailedFetchAreAskedForAgain) {
    const auto fetchesOf = [&](const QByteArray& id) {
        const QByteArray path = "/v1/channels/" + id;
        return std::count_if(server.requests().begin(), server.requests().end(),
                             [&](const test::RecordedRequest& r) { return r.path == path; });
    };
    // next is the trigger that must bring the channel in after the failure; each row uses a
    // channel of its own, so the first row cannot help the second.
    struct Case {
        const char* name;
        const char* channel;
        std::function<void()> next;
    } cases[] = {
        {"the next event", "c",
         [&] {
             fake->send(ChannelReadEvent{"b", "3", "45"});
         }},
        {"the next connection", "d", [&] { container.notifier(chatConnectionEpochProvider).raise(); }},
    };
    // The list names only "a" and "b", so "c" and "d" can come in through their own requests
    // alone, even if the new connection loads the list again.
    answerList({channelJson("a", "100", 10, 2, "98"), channelJson("b", "50", 5, 0, "50")});
    // Runs on through both cases, so message ids keep growing: 340 to 342 for "c", then 343 to 345
    // for "d".
    int minute = 40;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const QByteArray id(k.channel);
        const QString channelId = QString::fromLatin1(id);
        // The delayed failure leaves time for all three messages to join the one open request.
        test::Answer failing = test::Answer::json(503, R"({"error":"UNAVAILABLE"})");
        failing.delay = std::chrono::milliseconds(150);
        server.route("GET", "/v1/channels/" + id, failing);
        // Created anew for each case, so the warning waited for below belongs to this case's
        // request.
        const LoggedWarnings warnings;
        for (int i = 0; i < 3; ++i, ++minute)
            fake->send(MessageNewEvent{message(QString::number(300 + minute), channelId, "2", minute)});
        // Only an event after the failure asks again, so the next one waits for it.
        ASSERT_TRUE(waitFor([&] { return warnings.contain("getChannel failed", "/v1/channels/" + channelId); }));
        // One request for three messages, and the failure alone does not send another.
        ASSERT_EQ(fetchesOf(id), 1);
        ASSERT_FALSE(listed(channelId));

        // The service's copy holds only the first of the three messages.
        const QByteArray first = QByteArray::number(300 + minute - 3);
        // For "c" the minute is now 43, so the copy ends with message 340 and counts one unread.
        answerChannel(id, channelJson(k.channel, first.constData(), minute - 3, 1));
        k.next();
        ASSERT_TRUE(waitFor([&] { return listed(channelId); }));
        QTest::qWait(50);
        // The failed request and the one that followed the trigger.
        EXPECT_EQ(fetchesOf(id), 2);
        EXPECT_EQ(get(channelId).lastMessage->id, QString::number(300 + minute - 1));
        // One unread in the service's copy plus the two later messages remembered from before the
        // failure.
        EXPECT_EQ(get(channelId).unreadCount, 3);
    }
}

TEST_F(ChatChannelEventsTest, ARefreshMergesAndKeepsWhatEventsDidMeanwhile) {
    // A local read mark ahead of the service ("120" against "100") survives the reload.
    notifier().setState({channel("a", message("120", "a", "2", 10), 0, {member("1", "120"), member("2", "120")})});
    // The answer is prepared now but held for 300 ms, so it is already out of date when it
    // arrives: it still lists "b" and knows nothing of "n".
    answerList({channelJson("a", "120", 10, 1, "100"), channelJson("b", "50", 5, 0)}, std::chrono::milliseconds(300));
    notifier().refresh();
    // While the answer is on its way, "b" is removed and "n" arrives.
    QTest::qWait(50);
    fake->send(ChannelRemovedEvent{"b", "deleted"});
    answerChannel("n", channelJson("n", "400", 50, 1));
    fake->send(ChannelAddedEvent{"n"});
    ASSERT_TRUE(waitFor([&] { return listed("n"); }));
    // The error left over from the first load is cleared by a successful one, so its absence shows
    // that the delayed list has been merged.
    ASSERT_TRUE(waitFor([&] { return !container.read(chatChannelsErrorProvider).has_value(); }));
    // "b" is in the answer but was removed meanwhile and stays out; "n" is missing from the answer
    // but was added meanwhile and stays in.
    EXPECT_EQ(channelIdsOf(container.read(chatChannelsProvider)), (QStringList{"n", "a"}));
    EXPECT_EQ(get("a").members.front().lastReadMessageId, QStringLiteral("120"));
    // The kept mark 120 is at the last message, which overrides the service's count of 1.
    EXPECT_EQ(get("a").unreadCount, 0);

    // A forbidden list keeps the channels and says so.
    server.route("GET", "/v1/channels", test::Answer::json(403, R"({"error":"FORBIDDEN"})"));
    notifier().refresh();
    ASSERT_TRUE(waitFor([&] { return container.read(chatChannelsErrorProvider).has_value(); }));
    EXPECT_EQ(container.read(chatChannelsErrorProvider), ChannelsLoadError::forbidden);
    // A failed reload reports its error beside the list and leaves the list itself alone.
    EXPECT_EQ(channelIdsOf(container.read(chatChannelsProvider)), (QStringList{"n", "a"}));
}

TEST_F(ChatChannelEventsTest, SignOutEmptiesTheListAndTheTotal) {
    // Replaces the signed-in state; the list and the total depend on the current user and empty at
    // once, without waiting.
    container.notifier(authControllerProvider).setData(AuthState::signedOutState());
    EXPECT_EQ(container.read(currentChatUserIdProvider), std::nullopt);
    EXPECT_TRUE(container.read(chatChannelsProvider).isEmpty());
    EXPECT_EQ(container.read(chatUnreadCountProvider), 0);
    // With nobody signed in, a late event must not put a channel back.
    fake->send(MessageNewEvent{message("200", "a", "2", 30)});
    EXPECT_TRUE(container.read(chatChannelsProvider).isEmpty());

    // Asking for the list with nobody signed in fetches nothing and breaks nothing.
    const auto asked = server.requests().size();
    notifier().refresh();
    // Gives a request sent by mistake time to reach the server before the counts are compared.
    QTest::qWait(50);
    EXPECT_EQ(server.requests().size(), asked);
    EXPECT_TRUE(container.read(chatChannelsProvider).isEmpty());
}

} // namespace
} // namespace vl
