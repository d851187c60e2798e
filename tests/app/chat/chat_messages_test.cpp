// One channel's message state against a scripted service and connection, in virtual time.
#include "app/chat/chat_connection.h"
#include "app/chat/chat_messages.h"
#include "app/auth/auth_controller.h"
#include "kit/async/detached.h"
#include "kit/prefs/prefs_store.h"
#include "tests/app/chat/chat_messages_fakes.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>

namespace vl {
namespace {

using namespace test;

// Member "1" is signed in against the two fakes, and time moves only when a test advances the
// virtual clock. Most tests call open(), change the fakes' script, start an action and then call
// settle() to let it finish.
class ChatMessagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(prefsDir.isValid());
        kit::prefs::PrefsStore::setSharedPath(prefsDir.filePath(QStringLiteral("prefs.json")));
        // The factories are process-wide and must be set before the providers are first used. They
        // return the fixture's own objects, so a test scripts the same fakes the state talks to.
        messengerRealtimeFactoryForTesting() = [this] { return realtime; };
        chatMessagesApiFactoryForTesting() = [this] { return api; };
        // The session restore finds nobody signed in; then the test signs member "1" in.
        auth = container.watch(authControllerProvider, [](const auto&) {});
        // Two kinds of time are involved: the virtual clock jumps past the minimum restore time,
        // then qWaitFor gives the event loop real time to complete the restore.
        clock.advance(AuthController::kMinimumRestoreMs);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !container.read(authControllerProvider).isLoading(); }, 5000));
        AuthState in;
        in.isAuthenticated = true;
        in.user = UserInfoDto{};
        // This number makes sender "1" the member's own in the checks on read marks, merging,
        // typing and reactions.
        in.user->id = 1;
        container.notifier(authControllerProvider).setData(in);
    }
    void TearDown() override {
        watch.reset();
        // Both lambdas hold `this`, so leaving them set would let a later test call into a
        // destroyed fixture.
        messengerRealtimeFactoryForTesting() = nullptr;
        chatMessagesApiFactoryForTesting() = nullptr;
    }
    // Opens the channel as a room does, with the first page answered; `seen`: the room is on screen.
    void open(MessagePageDto first = page(61, 100, true), bool seen = true) {
        // Queued before the watch, because the first watch creates the state and starts loading.
        api->pages.push_back(first);
        watch = container.watch(chatMessagesProvider(QStringLiteral("c")), [](const ChatMessagesState&) {});
        // Set while the first page is still waiting for its 50 ms, so the id source, the callback
        // and the reader are in place when the page arrives and is marked read. The ids run cm1,
        // cm2 and so on, also across a second open().
        notifier().setIdGenerator([this] { return QStringLiteral("cm%1").arg(++ids); });
        notifier().setLocalReadCallback([this](const QString&, const QString& id) { localReads << id; });
        notifier().setReaderActive(this, seen);
        settle();
    }
    // Each round runs what is queued and then moves the clock by the fakes' answer time. Six
    // rounds, 300 ms of virtual time, cover chains such as two resync pages followed by a read
    // mark; the last processEvents handles what the final step released.
    void settle(int rounds = 6) {
        for (int i = 0; i < rounds; ++i) {
            QCoreApplication::processEvents();
            clock.advance(50);
        }
        QCoreApplication::processEvents();
    }
    ChatMessagesNotifier& notifier() { return container.notifier(chatMessagesProvider(QStringLiteral("c"))); }
    ChatMessagesState state() { return container.read(chatMessagesProvider(QStringLiteral("c"))); }
    // Asks the container without reading the provider, since a read would have to build the very
    // state being asked about.
    bool alive() { return container.exists(chatMessagesProvider(QStringLiteral("c"))); }
    // The flag is set first, because raising the epoch starts the resync, and its read mark goes
    // by the socket only when connected. The connection stays up afterwards.
    void reconnect() {
        realtime->connected = true;
        container.notifier(chatConnectionEpochProvider).raise();
        settle();
    }

    QTemporaryDir prefsDir;
    // Declared before the default-clock scope and the REST fake, which refer to it, and before the
    // container, so it outlives all three.
    kit::VirtualClock clock;
    kit::ScopedDefaultClock scopedClock{clock};
    std::shared_ptr<FakeApi> api = std::make_shared<FakeApi>(clock);
    std::shared_ptr<SocketRealtime> realtime = std::make_shared<SocketRealtime>();
    kit::ProviderContainer container;
    kit::Subscription auth;
    kit::Subscription watch;
    QStringList localReads;
    int ids = 0;
};

TEST(ChatMessagesPure, MergeOrdersNumericallyAndTheNewestCopyWins) {
    MessageDto edited = msg(9);
    edited.text = QStringLiteral("edited");
    const auto merged = mergeMessages({msg(10), msg(9)}, {edited, msg(100), msg(11)});
    // As text, "10", "100" and "11" would sort before "9". Message 9 is in both lists, and the
    // incoming, edited copy replaces the held one.
    EXPECT_EQ(idsOf(merged), (QStringList{"9", "10", "11", "100"}));
    EXPECT_EQ(merged.front().text, QStringLiteral("edited"));
}

TEST(ChatMessagesPure, TheMembersOwnCopiesOfOneSendAreMergedIntoTheFirstStored) {
    const auto own = [](qint64 id, const char* clientId) {
        return msg(id, QStringLiteral("1"), QString::fromLatin1(clientId));
    };
    const auto other = [](qint64 id, const char* clientId) {
        return msg(id, QStringLiteral("2"), QString::fromLatin1(clientId));
    };
    struct Case {
        const char* what;
        QList<MessageDto> held;
        QList<MessageDto> incoming;
        std::optional<QString> ownId;
        QStringList expected;
    };
    // The lowest id is the first stored and stays, whichever copy arrives first: with 7 held,
    // incoming 5 and 6 give 5 and 6, because 5 and 7 share the client id "a". Without a known
    // member the client ids are ignored.
    const Case cases[] = {
        {"a later copy arrives", {own(5, "a")}, {own(7, "a")}, "1", {"5"}},
        {"an earlier copy arrives", {own(7, "a")}, {own(5, "a"), own(6, "b")}, "1", {"5", "6"}},
        {"both in one page", {}, {own(5, "a"), other(6, "x"), own(8, "a")}, "1", {"5", "6"}},
        {"other members' messages stay as they are", {other(5, "x")}, {other(7, "x")}, "1", {"5", "7"}},
        {"no member known: by id only", {own(5, "a")}, {own(7, "a")}, std::nullopt, {"5", "7"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(idsOf(mergeMessages(c.held, c.incoming, c.ownId)), c.expected);
    }
}

TEST(ChatMessagesPure, ApplyReaction) {
    const QList<ReactionDto> start{{"👍", {"1", "2"}}, {"🎉", {"2"}}};
    struct Case {
        const char* what;
        QString emoji;
        QString user;
        bool add;
        QList<ReactionDto> expected;
    };
    // In the first case user "1" is already in {"1", "2"}: it is taken out and appended, giving
    // {"2", "1"} with no duplicate.
    const Case cases[] = {
        {"adding moves the user to the end", "👍", "1", true, {{"👍", {"2", "1"}}, {"🎉", {"2"}}}},
        {"removing the only user drops the entry", "🎉", "2", false, {{"👍", {"1", "2"}}}},
        {"a new emoji is appended", "❤", "3", true, {{"👍", {"1", "2"}}, {"🎉", {"2"}}, {"❤", {"3"}}}},
        {"removing an emoji nobody gave changes nothing", "❤", "3", false, start},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(applyReaction(start, c.emoji, c.user, c.add), c.expected);
    }
}

TEST_F(ChatMessagesTest, LoadsTheNewestPageAndPagesBack) {
    open();
    // Nothing is connected yet, so the read mark goes by REST, and it names only the newest
    // message of the page.
    EXPECT_EQ(api->take(), (QStringList{"list 40", "rest read 100"}));
    EXPECT_EQ(localReads, QStringList{"100"});
    auto s = state();
    EXPECT_FALSE(s.isLoading);
    EXPECT_TRUE(s.hasPrevious);
    EXPECT_EQ(s.messages.size(), 40);

    api->pages.push_back(page(21, 60, false));
    kit::startDetached("test", notifier().loadPrevious());
    kit::startDetached("test", notifier().loadPrevious()); // ignored while the first runs
    // The tasks run at once up to their first wait, so the first call has already set isLoading
    // when the second is made and turned away.
    EXPECT_TRUE(state().isLoading);
    settle();
    // One request for the two calls, asking for what lies before the oldest held message. Its 40
    // messages make 80 together with the first page.
    EXPECT_EQ(api->take(), QStringList{"list 40 before 61"});
    s = state();
    EXPECT_EQ(s.messages.size(), 80);
    EXPECT_EQ(s.messages.front().id, QStringLiteral("21"));
    EXPECT_FALSE(s.hasPrevious);
    kit::startDetached("test", notifier().loadPrevious()); // nothing older
    settle();
    EXPECT_TRUE(api->take().isEmpty());
}

TEST_F(ChatMessagesTest, AFailedFirstLoadIsReportedAndLoadedAgainOnTheNextConnection) {
    api->pages.push_back(std::nullopt);
    // Watched directly instead of through open(), which would queue a good page; no reader is
    // registered either, so no read mark is expected.
    watch = container.watch(chatMessagesProvider(QStringLiteral("c")), [](const ChatMessagesState&) {});
    settle();
    EXPECT_TRUE(state().loadFailed);
    EXPECT_FALSE(state().isLoading);
    // Clears the failed request from the record, so the next check sees only what the reconnect
    // caused.
    api->take();
    api->pages.push_back(page(1, 3, false));
    reconnect();
    // With nothing held there is no id to continue from, so the reconnect repeats the first load
    // instead of asking for what came after a message.
    EXPECT_EQ(api->take(), QStringList{"list 40"});
    EXPECT_FALSE(state().loadFailed);
    EXPECT_EQ(state().messages.size(), 3);
}

TEST_F(ChatMessagesTest, ResyncFillsTheGapUntilThereIsNoMore) {
    open(page(1, 10, false));
    api->take();
    // A full page with more to come asks again after its last message; a page with "more" but no
    // messages ends the loop.
    api->pages.push_back(page(11, 110, true));
    MessagePageDto empty;
    empty.hasMore = true;
    api->pages.push_back(empty);
    reconnect();
    // Each request continues after the last message received: 10 from the first page, then 110
    // from the page of 11 to 110. The empty page gives no later id, so asking on would repeat the
    // same request for ever.
    EXPECT_EQ(api->take(), (QStringList{"list 100 after 10", "list 100 after 110"}));
    EXPECT_EQ(state().messages.size(), 110);
    EXPECT_EQ(notifier().lastSyncedId(), QStringLiteral("110"));
    EXPECT_FALSE(notifier().isResyncing());
    // The read mark went over the socket, and is sent again after the next reconnect even though equal.
    EXPECT_EQ(realtime->take(), QStringList{"socket read 110"});
    // An empty page, so the newest message is still 110 and the repeated mark can only come from
    // the reconnect.
    api->pages.push_back(page(111, 110, false));
    reconnect();
    EXPECT_EQ(realtime->take(), QStringList{"socket read 110"});

    // A failed resync keeps the gap open: live messages do not move the synced id past it.
    api->pages.push_back(std::nullopt);
    reconnect();
    EXPECT_TRUE(notifier().isResyncing());
    // Message 200 arrives while 111 to 199 may still be missing. Moving the synced id to 200 would
    // make the next resync ask after 200 and skip them.
    realtime->send(MessageNewEvent{msg(200)});
    EXPECT_EQ(notifier().lastSyncedId(), QStringLiteral("110"));
    api->pages.push_back(page(200, 201, false));
    reconnect();
    // The request after 110 has now been answered in full, so the id may move to the end of the
    // page and the gap is closed.
    EXPECT_EQ(notifier().lastSyncedId(), QStringLiteral("201"));
    EXPECT_FALSE(notifier().isResyncing());
}

TEST_F(ChatMessagesTest, ReadMarksGoBySocketOrRestAndAreResentAfterAFailure) {
    open(page(1, 5, false));
    EXPECT_EQ(api->take(), (QStringList{"list 40", "rest read 5"}));
    EXPECT_EQ(localReads, QStringList{"5"});

    // Live messages of others are marked only while a room shows the channel in the active window.
    notifier().setReaderActive(this, false);
    realtime->send(MessageNewEvent{msg(6)});
    settle();
    EXPECT_TRUE(api->take().isEmpty());
    notifier().setReaderActive(this, true);
    realtime->send(MessageNewEvent{msg(7, QStringLiteral("1"))}); // the user's own
    settle();
    // Neither the own message 7 nor the room becoming active sends a mark, not even for message 6
    // that came in between. The next message of another member does, with its own id.
    EXPECT_TRUE(api->take().isEmpty());
    api->failReads = true;
    realtime->send(MessageNewEvent{msg(8)});
    settle();
    EXPECT_EQ(api->take(), QStringList{"rest read 8"});
    // The local callback runs only once the service has accepted the mark, so the failed 8 is
    // missing here.
    EXPECT_EQ(localReads, QStringList{"5"});
    // Failed: the same mark goes again at the next opportunity.
    api->failReads = false;
    kit::startDetached("test", notifier().markAsRead());
    settle();
    EXPECT_EQ(api->take(), QStringList{"rest read 8"});
    EXPECT_EQ(localReads, (QStringList{"5", "8"}));
    kit::startDetached("test", notifier().markAsRead());
    settle();
    // Mark 8 has been accepted by now, so asking again on the same connection sends nothing.
    EXPECT_TRUE(api->take().isEmpty());
}

TEST_F(ChatMessagesTest, NothingIsMarkedReadWhileNoRoomLetsTheMemberSeeIt) {
    // Opened in a room the member cannot see (another tab, another window): the first page stays unread.
    open(page(1, 5, false), /*seen=*/false);
    EXPECT_EQ(api->take(), QStringList{"list 40"});
    realtime->send(MessageNewEvent{msg(6)});
    settle();
    EXPECT_TRUE(api->take().isEmpty());
    // Nor what the gap filling brings after a reconnect.
    api->pages.push_back(page(7, 8, false));
    reconnect();
    // The resync starts after 5, the last message of the loaded page, and not after 6, which came
    // live.
    EXPECT_EQ(api->take(), QStringList{"list 100 after 5"});
    EXPECT_TRUE(realtime->take().isEmpty());
    EXPECT_TRUE(localReads.isEmpty());

    // Two rooms: the channel is seen while either one shows it.
    int otherRoom = 0;
    // Only the address matters: it serves as the key that tells this second reader from the
    // fixture's own.
    notifier().setReaderActive(&otherRoom, true);
    notifier().setReaderActive(this, false);
    realtime->send(MessageNewEvent{msg(9)});
    settle();
    // The mark takes the socket because the reconnect above left the connection up.
    EXPECT_EQ(realtime->take(), QStringList{"socket read 9"});
    notifier().setReaderActive(&otherRoom, false);
    realtime->send(MessageNewEvent{msg(10)});
    settle();
    EXPECT_TRUE(realtime->take().isEmpty());
}

TEST_F(ChatMessagesTest, TheMembersOwnMessageIsHeldOncePerClientIdWhateverRoutesBringIt) {
    // The service may hold the message once (one id) or, had it stored each route's copy, twice.
    for (const bool sameId : {true, false}) {
        SCOPED_TRACE(sameId ? "one stored copy" : "two stored copies");
        // Closing and settling lets the first round's state go, so the second open() loads from
        // scratch.
        watch.reset();
        settle();
        open(page(1, 2, false));
        api->take();
        realtime->connected = true;
        // The socket send gives up with this code, which leads to a REST send under the same
        // client id. The REST copy gets id 500 from the line below.
        realtime->ackCode = QStringLiteral("ACK_TIMEOUT");
        api->nextId = 500;
        kit::startDetached("test", notifier().sendText(QStringLiteral("hi"), std::nullopt));
        // The socket's copy arrives live before the REST answer.
        const QString clientId = QStringLiteral("cm%1").arg(ids);
        // `ids` holds the number just used, so the client id is cm1 in the first round and cm2 in
        // the second. The live copy has either the id the REST answer will bring or an earlier
        // one.
        realtime->send(MessageNewEvent{msg(sameId ? 500 : 499, QStringLiteral("1"), clientId)});
        settle();
        EXPECT_EQ(api->take(), QStringList{QStringLiteral("rest text hi ") + clientId});
        const auto withClientId = [&] {
            int n = 0;
            for (const auto& m : state().messages)
                n += m.clientMsgId == clientId;
            return n;
        };
        EXPECT_EQ(withClientId(), 1);
        EXPECT_TRUE(state().pending.isEmpty());
        // The REST copy's live event, and a gap filling that returns what the service holds.
        realtime->send(MessageNewEvent{msg(500, QStringLiteral("1"), clientId)});
        MessagePageDto held;
        if (!sameId)
            held.messages.push_back(msg(499, QStringLiteral("1"), clientId));
        held.messages.push_back(msg(500, QStringLiteral("1"), clientId));
        api->pages.push_back(held);
        reconnect();
        EXPECT_EQ(withClientId(), 1);
        // With two stored copies, 499 and 500 share one client id and the earlier one stays, even
        // after 500 has come by REST, live and in the resync page.
        EXPECT_EQ(state().messages.back().id, sameId ? QStringLiteral("500") : QStringLiteral("499"));
        // Puts back what this round changed, so that the second starts offline and with no refusal
        // set, like the first.
        realtime->ackCode.clear();
        realtime->connected = false;
    }
}

TEST_F(ChatMessagesTest, SendsOptimisticallyWithRetryAndDiscard) {
    open(page(1, 2, false));
    api->take();
    // Only spaces: after trimming nothing is left, so nothing is sent and no client id is used up.
    // The next message is therefore cm1.
    kit::startDetached("test", notifier().sendText(QStringLiteral("   "), std::nullopt));
    EXPECT_TRUE(state().pending.isEmpty());

    // Connected: an acknowledgement time-out sends the same client id by REST.
    realtime->connected = true;
    realtime->ackCode = QStringLiteral("ACK_TIMEOUT");
    ReplyPreviewDto reply;
    reply.id = QStringLiteral("2");
    kit::startDetached("test", notifier().sendText(QStringLiteral("  hi  "), reply));
    // Checked before the clock moves: the trimmed text is pending at once, ahead of any answer.
    ASSERT_EQ(state().pending.size(), 1);
    EXPECT_EQ(state().pending.front().text, QStringLiteral("hi"));
    settle();
    EXPECT_EQ(realtime->take(), QStringList{"socket text hi cm1"});
    // The same cm1 goes out again, which lets the two routes' copies be recognised as one message;
    // the reply id goes along.
    EXPECT_EQ(api->take(), QStringList{"rest text hi cm1 reply 2"});
    EXPECT_TRUE(state().pending.isEmpty());
    EXPECT_EQ(state().messages.back().clientMsgId, QStringLiteral("cm1"));

    // Another refusal passes on and the message stays, failed.
    realtime->ackCode = QStringLiteral("FORBIDDEN");
    kit::startDetached("test", notifier().sendText(QStringLiteral("no"), std::nullopt));
    settle();
    ASSERT_EQ(state().pending.size(), 1);
    EXPECT_TRUE(state().pending.front().failed);
    EXPECT_TRUE(state().pending.front().failure);
    // Only the time-out leaves it open whether the message arrived. FORBIDDEN is a definite
    // answer, so there is no second try by REST.
    EXPECT_TRUE(api->take().isEmpty());

    // A failed upload: retry delivers it again with the same client id; a retry of one that is not failed
    // does nothing; a pending message leaves by its client id whatever route brings it.
    api->failSends = true;
    kit::startDetached("test", notifier().sendFile(QByteArray(3, 'x'), QStringLiteral("a.png")));
    settle();
    // This is cm3 because the refused text, cm2, is still pending in front of it. The media type
    // follows from the file name.
    EXPECT_EQ(api->take(), QStringList{"upload a.png image/png 3 cm3"});
    api->failSends = false;
    kit::startDetached("test", notifier().retry(QStringLiteral("cm3")));
    EXPECT_FALSE(state().pending.back().failed);
    EXPECT_TRUE(state().pending.back().failure); // kept while it sends again
    // The first retry has already cleared the failed flag, so this one is turned away and the
    // record below shows a single upload.
    kit::startDetached("test", notifier().retry(QStringLiteral("cm3")));
    settle();
    EXPECT_EQ(api->take(), QStringList{"upload a.png image/png 3 cm3"});
    ASSERT_EQ(state().pending.size(), 1);
    // The failed cm2 is the one message still pending. A live copy with its client id proves that
    // it was stored after all, so it leaves the list.
    realtime->send(MessageNewEvent{msg(7, QStringLiteral("1"), QStringLiteral("cm2"))});
    EXPECT_TRUE(state().pending.isEmpty());

    api->failSends = true;
    kit::startDetached("test", notifier().sendSticker(QStringLiteral("ok"), std::nullopt));
    settle();
    ASSERT_EQ(state().pending.size(), 1);
    // The sticker is the fourth send to take an id: cm1 and cm2 were texts and cm3 the file.
    notifier().discard(QStringLiteral("cm4"));
    EXPECT_TRUE(state().pending.isEmpty());
}

TEST_F(ChatMessagesTest, UndeliveredMessagesOutliveTheRoom) {
    open(page(1, 2, false));
    api->failSends = true;
    kit::startDetached("test", notifier().sendText(QStringLiteral("keep me"), std::nullopt));
    settle();
    watch.reset(); // the room closes
    settle();
    // Nobody watches the state now; the failed message alone keeps it, as it would otherwise be
    // lost with the room.
    ASSERT_TRUE(alive());
    watch = container.watch(chatMessagesProvider(QStringLiteral("c")), [](const ChatMessagesState&) {});
    ASSERT_EQ(state().pending.size(), 1);
    EXPECT_TRUE(state().pending.front().failed);
    // Nothing pending any more: the state goes with its last watcher.
    notifier().discard(QStringLiteral("cm1"));
    watch.reset();
    settle();
    EXPECT_FALSE(alive());
}

TEST_F(ChatMessagesTest, TypingIsThrottledAndEndedOnce) {
    open(page(1, 2, false));
    // No typing was announced, so there is nothing to end and no stop may go out.
    notifier().endTyping();
    EXPECT_TRUE(realtime->take().isEmpty());
    // Dropped while offline, and it must not start the throttle either, or the first call after
    // connecting would be swallowed.
    notifier().startTyping(); // not connected
    EXPECT_TRUE(realtime->take().isEmpty());
    realtime->connected = true;
    // Ten calls at 0, 200 and so on up to 1800 ms send one event. The clock then stands at 2000
    // ms, and another second lets the next call through at 3000 ms.
    for (int i = 0; i < 10; ++i) {
        notifier().startTyping();
        clock.advance(200);
    }
    EXPECT_EQ(realtime->take(), QStringList{"typing start"});
    clock.advance(1000);
    notifier().startTyping();
    EXPECT_EQ(realtime->take(), QStringList{"typing start"});
    notifier().endTyping();
    notifier().endTyping();
    EXPECT_EQ(realtime->take(), QStringList{"typing stop"});

    realtime->send(TypingEvent{QStringLiteral("c"), {QStringLiteral("1"), QStringLiteral("2")}});
    realtime->send(TypingEvent{QStringLiteral("other"), {QStringLiteral("3")}});
    // The member's own id is taken out of the list, and the event for another channel leaves this
    // one untouched.
    EXPECT_EQ(state().typingUserIds, QStringList{"2"});
    // No typing event can arrive over a lost connection, so the names would stay for ever if they
    // were not cleared here.
    realtime->send(RealtimeDisconnected{});
    EXPECT_TRUE(state().typingUserIds.isEmpty());
}

TEST_F(ChatMessagesTest, ReactionsAreOptimisticAndUndoneOnFailure) {
    MessagePageDto first = page(1, 2, false);
    first.messages[1].reactions = {ReactionDto{QStringLiteral("👍"), {QStringLiteral("1")}}};
    open(first);
    api->take();
    // The member has this reaction already and asks for it to be set, so there is nothing to
    // change and no request goes out.
    kit::startDetached("test", notifier().toggleReaction(QStringLiteral("2"), QStringLiteral("👍"), true));
    settle();
    EXPECT_TRUE(api->take().isEmpty());

    // With no wanted state given the call toggles: the member has not given this emoji yet, so it
    // is added.
    kit::startDetached("test", notifier().toggleReaction(QStringLiteral("1"), QStringLiteral("🎉"), std::nullopt));
    EXPECT_EQ(state().messages[0].reactions, (QList<ReactionDto>{{"🎉", {"1"}}}));
    settle();
    EXPECT_EQ(api->take(), QStringList{"react 1 🎉 add"});
    // The service's answer replaces the optimistic value, which is how user "9" gets in.
    EXPECT_EQ(state().messages[0].reactions, (QList<ReactionDto>{{"🎉", {"1", "9"}}}));

    api->failReactions = true;
    bool failed = false;
    // The notifier and the flag are passed as parameters, not captured. The closure is a temporary
    // that ends with this statement while the coroutine still waits, so captures would dangle; the
    // referenced objects outlive it.
    kit::startDetached("test", [](ChatMessagesNotifier& n, bool& failed) -> QCoro::Task<> {
        try {
            auto task = n.toggleReaction(QStringLiteral("2"), QStringLiteral("👍"), std::nullopt);
            co_await std::move(task);
        } catch (const std::runtime_error&) {
            failed = true;
        }
    }(notifier(), failed));
    EXPECT_TRUE(state().messages[1].reactions.isEmpty());
    // Another member reacts while the request is on its way; the failure must not undo that.
    realtime->send(MessageReactionEvent{QStringLiteral("c"), QStringLiteral("2"), {{"🎉", {"7"}}}});
    settle();
    EXPECT_TRUE(failed);
    // The undo works on the current reactions instead of restoring the earlier list: the member's
    // 👍 is added back behind the 🎉 of user "7", which a restored copy would have lost.
    EXPECT_EQ(state().messages[1].reactions, (QList<ReactionDto>{{"🎉", {"7"}}, {"👍", {"1"}}}));
}

} // namespace
} // namespace vl
