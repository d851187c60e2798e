/*
 * Keeps one channel's messages, unsent queue, typing list and read position in step with the
 * server. Building subscribes to realtime events and schedules the first load; newest pages, live
 * messages and send answers then meet in acceptAll, which merges by id and clears matching queue
 * entries. lastSyncedId_ marks how far history was fetched without a gap, and a resync pages
 * onward from it when the connection epoch changes. Coroutines that touch state after a suspension
 * check a life token first, since the notifier may be gone. A failed send stays queued for retry.
 */
#include "app/chat/chat_messages.h"

#include "app/chat/chat_channels.h"
#include "app/chat/chat_connection.h"
#include "app/chat/chat_files.h"
#include "app/chat/chat_later.h"
#include "kit/async/clock.h"
#include "kit/async/detached.h"

#include <QCoreApplication>
#include <QMap>
#include <QTimer>
#include <QUuid>
#include <QtDebug>

#include <algorithm>
#include <map>

namespace vl {

namespace {

// Rethrows the stored exception, the only standard way to read its message. The pointer must not
// be null, as std::rethrow_exception requires.
QString describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Orders ids with the same comparison the sync and read cursors use, so "newest" means the same
// thing in the list and in the cursors.
struct IdLess {
    bool operator()(const QString& a, const QString& b) const { return compareMessageIds(a, b) < 0; }
};

} // namespace

// --- MessengerChatMessagesApi

QCoro::Task<MessagePageDto> MessengerChatMessagesApi::listMessages(QString channelId, int limit,
                                                                   std::optional<QString> before,
                                                                   std::optional<QString> after) {
    // The local copy lives in the coroutine frame, so nothing after the suspension reads a member
    // of this object. The other forwarding methods below do the same.
    auto api = api_;
    auto task = api->listMessages(channelId, limit, before, after);
    co_return co_await std::move(task);
}
QCoro::Task<MessageDto> MessengerChatMessagesApi::sendText(QString channelId, QString text, QString clientMsgId,
                                                           std::optional<QString> replyToId) {
    auto api = api_;
    auto task = api->sendText(channelId, text, clientMsgId, replyToId);
    co_return co_await std::move(task);
}
QCoro::Task<MessageDto> MessengerChatMessagesApi::sendSticker(QString channelId, QString sticker, QString clientMsgId,
                                                              std::optional<QString> replyToId) {
    auto api = api_;
    auto task = api->sendSticker(channelId, sticker, clientMsgId, replyToId);
    co_return co_await std::move(task);
}
QCoro::Task<MessageDto> MessengerChatMessagesApi::uploadFile(QString channelId, QByteArray bytes, QString clientMsgId,
                                                             QString fileName, QString mediaType) {
    auto api = api_;
    auto task = api->uploadFile(channelId, bytes, clientMsgId, fileName, mediaType);
    co_return co_await std::move(task);
}
QCoro::Task<QString> MessengerChatMessagesApi::markRead(QString channelId, QString messageId) {
    auto api = api_;
    auto task = api->markRead(channelId, messageId);
    co_return co_await std::move(task);
}
QCoro::Task<QList<ReactionDto>> MessengerChatMessagesApi::setReaction(QString channelId, QString messageId,
                                                                      QString emoji, bool add) {
    auto api = api_;
    auto task = api->setReaction(channelId, messageId, emoji, add);
    co_return co_await std::move(task);
}

// Hands out a reference to one process-wide slot, so assigning through it is seen by later calls.
// The slot is empty until something is assigned.
std::function<std::shared_ptr<ChatMessagesApi>()>& chatMessagesApiFactoryForTesting() {
    static std::function<std::shared_ptr<ChatMessagesApi>()> factory;
    return factory;
}

// --- Pure helpers

QList<MessageDto> mergeMessages(const QList<MessageDto>& held, const QList<MessageDto>& incoming,
                                const std::optional<QString>& ownId) {
    // The map removes duplicate ids and sorts in one pass, so neither input has to arrive in
    // order.
    std::map<QString, MessageDto, IdLess> byId;
    for (const auto& m : held)
        byId.insert_or_assign(m.id, m);
    // Incoming goes in second and replaces the held copy with the same id, so newer reactions or
    // text win.
    for (const auto& m : incoming)
        byId.insert_or_assign(m.id, m);
    QList<MessageDto> merged;
    merged.reserve(static_cast<qsizetype>(byId.size()));
    // One's own message can be stored twice under different ids when a send is repeated with the
    // same client id. Only the lowest id is kept: held 5 (client c1) and 7 with incoming 8 (client
    // c1) give 5 and 7. Other senders' client ids are not compared, and without ownId nothing is
    // dropped here.
    QSet<QString> ownClientIds;
    for (auto& [id, m] : byId) {
        if (ownId && m.clientMsgId && m.senderId == ownId) {
            if (ownClientIds.contains(*m.clientMsgId))
                continue;
            ownClientIds.insert(*m.clientMsgId);
        }
        merged.push_back(std::move(m));
    }
    return merged;
}

// Returns a new list and leaves the input alone, so a caller can show the result early and undo it
// later. Removing A from an emoji held by A and B leaves B; removing B as well drops the entry.
// Adding to an emoji not yet present appends an entry.
QList<ReactionDto> applyReaction(const QList<ReactionDto>& reactions, const QString& emoji, const QString& userId,
                                 bool add) {
    QList<ReactionDto> result;
    bool found = false;
    for (const auto& reaction : reactions) {
        if (reaction.emoji != emoji) {
            result.push_back(reaction);
            continue;
        }
        found = true;
        ReactionDto next = reaction;
        // Removing before adding makes a repeated add harmless: the user appears once, at the end.
        next.userIds.removeAll(userId);
        if (add)
            next.userIds.push_back(userId);
        if (!next.userIds.isEmpty())
            result.push_back(next);
    }
    if (!found && add)
        result.push_back(ReactionDto{emoji, {userId}});
    return result;
}

// --- ChatMessagesNotifier

struct ChatMessagesNotifier::Run {
    // Set before finished fires, so a caller arriving after the end returns at once instead of
    // waiting for a notification that has already gone.
    bool done = false;
    std::exception_ptr error;
    kit::CallbackList<> finished;
};

// Resets every working field that is not part of the returned state, so a repeated build does not
// inherit cursors, flags or a running resync from the previous one.
ChatMessagesState ChatMessagesNotifier::build() {
    realtime_ = ref().watch(messengerRealtimeProvider);
    api_ = ref().watch(chatMessagesApiProvider);
    userId_ = ref().watch(currentChatUserIdProvider);
    loaded_ = false;
    lastSyncedId_.reset();
    lastReadSent_.reset();
    resyncing_ = false;
    lastTypingSentMs_.reset();
    resyncRun_.reset();
    rerunRequested_ = false;
    pendingHold_.reset();
    // An id generator that is already set is kept; otherwise ids are random UUIDs.
    if (!newId_)
        newId_ = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); };
    // Stays null without a user id, so markAsRead tests it before calling.
    localRead_ = nullptr;
    if (userId_) {
        auto& c = container();
        const QString userId = *userId_;
        localRead_ = [&c, userId](const QString& channelId, const QString& messageId) {
            c.notifier(chatChannelsProvider).applyLocalRead(channelId, userId, messageId);
        };
    }

    // The subscription is shared so that the dispose callback below can own it and end it; the
    // token keeps a late event from reaching a dead notifier.
    auto events =
        std::make_shared<kit::Subscription>(realtime_->events().add([this, token = alive()](const RealtimeEvent& e) {
            if (token)
                onEvent(e);
        }));
    // The realtime object and channel id are captured by value, so the stop notice goes to the
    // connection this build subscribed to, even if the member has since been replaced.
    ref().onDispose([this, events, realtime = realtime_, channelId = channelId_, token = alive()] {
        events->reset();
        // The typing notice ends with the channel's state.
        if (lastTypingSentMs_ && realtime->isConnected())
            realtime->typingStop(channelId);
        lastTypingSentMs_.reset();
        Q_UNUSED(token);
    });
    // A changed epoch means events may have been missed, and resync fetches what lies after the
    // last synced id.
    ref().listen(chatConnectionEpochProvider, [this, token = alive()](const int*, const int&) {
        if (token)
            kit::startDetached("chat_messages", resync());
    });
    // With an application running, the load starts on a later loop turn, after the initial state
    // below has been returned, because load changes the state straight away.
    chatLater(alive(), [this] { kit::startDetached("chat_messages", load()); });
    return ChatMessagesState{};
}

// Changes a copy and publishes it once, so everything altered inside one callback becomes visible
// together. Code resuming from a suspension must check its token before calling this.
void ChatMessagesNotifier::update(const std::function<void(ChatMessagesState&)>& change) {
    ChatMessagesState next = current();
    change(next);
    setState(std::move(next));
}

// Merges messages and settles the queue. It does not move lastSyncedId_: a message from a send or
// acceptLocal says nothing about whether those before it were received, so callers with that
// knowledge call advanceSynced themselves.
void ChatMessagesNotifier::acceptAll(const QList<MessageDto>& incoming) {
    QSet<QString> clientIds;
    for (const auto& m : incoming)
        if (m.clientMsgId)
            clientIds.insert(*m.clientMsgId);
    // The stored message enters and its pending entry leaves in the same update, so listeners
    // never see both or neither.
    update([&](ChatMessagesState& s) {
        s.messages = mergeMessages(s.messages, incoming, userId_);
        s.pending.removeIf([&](const PendingMessage& p) { return clientIds.contains(p.clientMsgId); });
        if (!s.messages.isEmpty())
            s.loadFailed = false;
    });
    // The last pending entry may just have gone, in which case the keep-alive is released.
    holdWhilePending();
}

// Moves forward only, whatever the order of the list: from 40, the ids 39, 42, 41 end at 42.
void ChatMessagesNotifier::advanceSynced(const QList<MessageDto>& messages) {
    for (const auto& m : messages)
        if (!lastSyncedId_ || compareMessageIds(m.id, *lastSyncedId_) > 0)
            lastSyncedId_ = m.id;
}

// Holds a keep-alive exactly while the queue has entries, failed ones included, so an
// auto-disposed notifier does not lose unsent messages when its last listener leaves. Call it
// after any change to pending; repeated calls change nothing.
void ChatMessagesNotifier::holdWhilePending() {
    if (!alive())
        return;
    const bool pending = !current().pending.isEmpty();
    if (pending && !pendingHold_) {
        pendingHold_ = std::make_shared<kit::Subscription>(ref().keepAlive());
    } else if (!pending && pendingHold_) {
        // Let go after this step: dropping the hold may dispose of this notifier.
        auto hold = std::move(pendingHold_);
        QTimer::singleShot(0, QCoreApplication::instance(), [hold] { hold->reset(); });
    }
}

QCoro::Task<> ChatMessagesNotifier::load() {
    const kit::LifeToken token = alive();
    if (!token)
        co_return;
    // Copied before the suspension so the call does not depend on members of a notifier that may
    // be disposed meanwhile.
    auto api = api_;
    const QString channelId = channelId_;
    update([](ChatMessagesState& s) {
        s.isLoading = true;
        s.loadFailed = false;
    });
    try {
        auto task = api->listMessages(channelId, kPageSize, std::nullopt, std::nullopt);
        const MessagePageDto page = co_await std::move(task);
        if (!token)
            co_return;
        // From here on resync may page forward from the cursor; until a load succeeds it runs load
        // again instead.
        loaded_ = true;
        acceptAll(page.messages);
        advanceSynced(page.messages);
        update([&](ChatMessagesState& s) {
            s.hasPrevious = page.hasMore;
            s.isLoading = false;
        });
    } catch (...) {
        const auto error = std::current_exception();
        qWarning().noquote() << "[chat_messages] load failed:" << describe(error);
        if (token)
            update([](ChatMessagesState& s) {
                s.isLoading = false;
                // Failure is shown only when there is nothing to display; messages that arrived
                // live or were loaded earlier stay on screen.
                s.loadFailed = s.messages.isEmpty();
            });
        co_return;
    }
    // Loading alone does not mark anything read; some room must be showing the channel.
    if (!readerActive())
        co_return;
    auto mark = markAsRead();
    co_await std::move(mark);
}

// Fetches the page before the oldest held message. The isLoading test keeps a fast scroll from
// requesting the same page twice, and also waits out a running load.
QCoro::Task<> ChatMessagesNotifier::loadPrevious() {
    const kit::LifeToken token = alive();
    if (!token)
        co_return;
    const ChatMessagesState s = current();
    if (!s.hasPrevious || s.isLoading || s.messages.isEmpty())
        co_return;
    auto api = api_;
    const QString channelId = channelId_;
    const std::optional<QString> before = s.messages.front().id;
    update([](ChatMessagesState& next) { next.isLoading = true; });
    try {
        auto task = api->listMessages(channelId, kPageSize, before, std::nullopt);
        const MessagePageDto page = co_await std::move(task);
        if (!token)
            co_return;
        // Older messages lie behind the sync cursor, so advanceSynced is not called. The merge
        // uses the list as it is now, not the copy taken before the call, which keeps messages
        // that arrived meanwhile.
        update([&](ChatMessagesState& next) {
            next.messages = mergeMessages(next.messages, page.messages, userId_);
            next.hasPrevious = page.hasMore;
            next.isLoading = false;
        });
    } catch (...) {
        qWarning().noquote() << "[chat_messages] loadPrevious failed:" << describe(std::current_exception());
        if (token)
            update([](ChatMessagesState& next) { next.isLoading = false; });
    }
}

// Concurrent callers share one run. A caller that finds one active asks for another pass and waits
// for the same run, so its request is covered by a fetch that starts after it asked.
QCoro::Task<> ChatMessagesNotifier::resync() {
    const kit::LifeToken token = alive();
    if (!token)
        co_return;
    std::shared_ptr<Run> run = resyncRun_;
    if (!run) {
        run = std::make_shared<Run>();
        resyncRun_ = run;
        // The lambda receives its values as parameters, not captures: parameters are copied into
        // the coroutine frame, while captures would die with the temporary closure at the first
        // suspension.
        kit::startDetached(
            "chat_messages",
            [](ChatMessagesNotifier* self, kit::LifeToken token, std::shared_ptr<Run> run) -> QCoro::Task<> {
                try {
                    auto task = self->runResync(token);
                    co_await std::move(task);
                } catch (...) {
                    run->error = std::current_exception();
                }
                // Cleared before waiters wake, so one that calls resync again starts a new run.
                // The comparison protects a newer run started after a rebuild.
                if (token && self->resyncRun_ == run)
                    self->resyncRun_.reset();
                run->done = true;
                run->finished.notify();
            }(this, token, run));
    } else {
        rerunRequested_ = true;
    }
    // The run may have finished without suspending, in which case there is nothing to wait for.
    if (run->done) {
        if (run->error)
            std::rethrow_exception(run->error);
        co_return;
    }
    // Wait for the running run to end.
    struct Waiter {
        std::shared_ptr<Run> run;
        kit::Subscription sub;
        bool await_ready() const { return run->done; }
        void await_suspend(std::coroutine_handle<> h) {
            sub = run->finished.add([this, h] {
                sub.reset();
                h.resume();
            });
        }
        void await_resume() const {}
    };
    co_await Waiter{run, {}};
    if (run->error)
        std::rethrow_exception(run->error);
}

// Repeats while someone asked during the pass. Several requests in one pass cost a single extra
// pass, and the token is tested first so a dead notifier's flag is not read.
QCoro::Task<> ChatMessagesNotifier::runResync(kit::LifeToken token) {
    do {
        rerunRequested_ = false;
        auto once = resyncOnce(token);
        co_await std::move(once);
    } while (token && rerunRequested_);
}

QCoro::Task<> ChatMessagesNotifier::resyncOnce(kit::LifeToken token) {
    if (!token)
        co_return;
    // Stop notices may have been missed during the gap, so old typing entries are dropped and new
    // events fill the list again.
    if (!current().typingUserIds.isEmpty())
        update([](ChatMessagesState& s) { s.typingUserIds.clear(); });
    if (!loaded_ || !lastSyncedId_) {
        auto first = load();
        co_await std::move(first);
        co_return;
    }
    // Forgetting the last sent position lets markAsRead send the newest id again, even if it was
    // already sent over the earlier connection.
    lastReadSent_.reset();
    // While set, live messages do not move the cursor. Synced at 10 with 11 to 60 missed, a live
    // 61 would otherwise set it to 61, and if the fetch then failed the next resync would skip the
    // gap.
    resyncing_ = true;
    QString cursor = *lastSyncedId_;
    auto api = api_;
    const QString channelId = channelId_;
    try {
        for (;;) {
            const std::optional<QString> after = cursor;
            auto task = api->listMessages(channelId, kResyncPageSize, std::nullopt, after);
            const MessagePageDto page = co_await std::move(task);
            if (!token)
                co_return;
            acceptAll(page.messages);
            if (!page.messages.isEmpty()) {
                // The next page starts after the last item of this one, so pages must end with
                // their newest message.
                cursor = page.messages.back().id;
                advanceSynced(page.messages);
            }
            // An empty page also ends the loop, even if more is promised, because the cursor would
            // not move and the same request would repeat forever.
            if (!page.hasMore || page.messages.isEmpty())
                break;
        }
        // With another pass requested the flag stays up between the two, leaving no moment for a
        // live message to advance the cursor.
        if (!rerunRequested_)
            resyncing_ = false;
    } catch (...) {
        // resyncing_ stays set after a failure: the gap is still open, so live messages must not
        // move the cursor until a later resync closes it. Pages already accepted count, and the
        // next attempt continues after them.
        qWarning().noquote() << "[chat_messages] resync failed:" << describe(std::current_exception());
        co_return;
    }
    // What came in while nobody could see the room stays unread until a room shows it.
    if (!readerActive())
        co_return;
    auto mark = markAsRead();
    co_await std::move(mark);
}

QCoro::Task<> ChatMessagesNotifier::markAsRead() {
    const kit::LifeToken token = alive();
    if (!token)
        co_return;
    const ChatMessagesState s = current();
    if (s.messages.isEmpty())
        co_return;
    const QString id = s.messages.back().id;
    // Read positions only move forward, so an equal or older id is not sent again.
    if (lastReadSent_ && compareMessageIds(id, *lastReadSent_) <= 0)
        co_return;
    const std::optional<QString> previous = lastReadSent_;
    // Recorded before the call so that a second call during the wait sees it and returns.
    lastReadSent_ = id;
    const QString channelId = channelId_;
    try {
        if (connected()) {
            realtime_->markRead(channelId, id);
            co_return;
        }
        // Without a connection the position goes through the API, and on success the channel list
        // is updated through localRead_.
        auto api = api_;
        auto task = api->markRead(channelId, id);
        co_await std::move(task);
        if (token && localRead_)
            localRead_(channelId, id);
    } catch (...) {
        qWarning().noquote() << "[chat_messages] markRead failed:" << describe(std::current_exception());
        // Rolls back only if no later call has moved on. If sending 42 fails after 40, the mark
        // returns to 40 and 42 can be retried; if 43 was sent meanwhile, 43 stands.
        if (token && lastReadSent_ == id)
            lastReadSent_ = previous;
    }
}

// Readers are kept as a set of addresses used only as keys, so several rooms can show the channel
// and a repeated activation still needs just one deactivation.
void ChatMessagesNotifier::setReaderActive(const void* reader, bool active) {
    if (active)
        readers_.insert(reader);
    else
        readers_.remove(reader);
}

void ChatMessagesNotifier::startTyping() {
    if (!alive() || !connected())
        return;
    // Monotonic time keeps the interval right when the system clock is changed.
    const qint64 now = kit::defaultClock().monotonicMs();
    if (lastTypingSentMs_ && now - *lastTypingSentMs_ < kTypingIntervalMs)
        return;
    lastTypingSentMs_ = now;
    realtime_->typingStart(channelId_);
}

void ChatMessagesNotifier::endTyping() {
    if (!lastTypingSentMs_)
        return;
    // Cleared even when offline, so the next startTyping is not held back by the interval.
    lastTypingSentMs_.reset();
    if (connected())
        realtime_->typingStop(channelId_);
}

// Shared path of all three send kinds. The id is assigned before the entry is stored, so the copy
// handed to deliver carries the id that acceptAll and setPending look for.
QCoro::Task<> ChatMessagesNotifier::enqueue(PendingMessage message) {
    if (!alive())
        co_return;
    // A new message gets its own id and time as it joins the queue.
    message.clientMsgId = newId_();
    message.createdAt = kit::defaultClock().now();
    update([&](ChatMessagesState& s) { s.pending.push_back(message); });
    holdWhilePending();
    auto task = deliver(message);
    co_await std::move(task);
}

QCoro::Task<> ChatMessagesNotifier::sendText(QString text, std::optional<ReplyPreviewDto> replyTo) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || !alive())
        co_return;
    // Ends the typing notice first, so others do not see the member still typing after the text
    // arrives.
    endTyping();
    PendingMessage message;
    message.kind = QStringLiteral("text");
    message.text = trimmed;
    message.replyTo = replyTo;
    auto task = enqueue(message);
    co_await std::move(task);
}

QCoro::Task<> ChatMessagesNotifier::sendSticker(QString stickerId, std::optional<ReplyPreviewDto> replyTo) {
    PendingMessage message;
    message.kind = QStringLiteral("sticker");
    message.text = stickerId;
    message.replyTo = replyTo;
    auto task = enqueue(message);
    co_await std::move(task);
}

QCoro::Task<> ChatMessagesNotifier::sendFile(QByteArray bytes, QString fileName) {
    PendingMessage message;
    message.kind = QStringLiteral("file");
    message.fileName = fileName;
    // The type is guessed from the name alone; the bytes are not inspected.
    message.mime = guessMimeType(fileName);
    message.bytes = bytes;
    auto task = enqueue(message);
    co_await std::move(task);
}

// Sends once and returns the stored message or throws. Files and stickers use the API; text
// prefers the realtime connection.
QCoro::Task<MessageDto> ChatMessagesNotifier::deliverNow(PendingMessage message) {
    auto api = api_;
    auto realtime = realtime_;
    const QString channelId = channelId_;
    const std::optional<QString> replyId =
        message.replyTo ? std::optional<QString>(message.replyTo->id) : std::optional<QString>();
    if (message.kind == QLatin1String("file")) {
        auto task = api->uploadFile(channelId, message.bytes.value_or(QByteArray()), message.clientMsgId,
                                    message.fileName.value_or(QString()), message.mime.value_or(QString()));
        co_return co_await std::move(task);
    }
    if (message.kind == QLatin1String("sticker")) {
        auto task = api->sendSticker(channelId, message.text.value_or(QString()), message.clientMsgId, replyId);
        co_return co_await std::move(task);
    }
    const QString text = message.text.value_or(QString());
    if (realtime->isConnected()) {
        bool fallBack = false;
        try {
            auto task = realtime->sendText(channelId, message.clientMsgId, replyId, text);
            MessageDto stored = co_await std::move(task);
            co_return stored;
        } catch (const SendAckException& e) {
            // These two codes leave delivery unconfirmed, so the text goes out again through the
            // API. The same client id is used because a timed-out message may already be stored,
            // and mergeMessages then folds the two copies into one. Any other code is a real
            // refusal and reaches deliver as a failure.
            if (e.code() != QLatin1String("NOT_CONNECTED") && e.code() != QLatin1String("ACK_TIMEOUT"))
                throw;
            fallBack = true;
        }
        Q_UNUSED(fallBack);
    }
    auto task = api->sendText(channelId, text, message.clientMsgId, replyId);
    co_return co_await std::move(task);
}

QCoro::Task<> ChatMessagesNotifier::deliver(PendingMessage message) {
    const kit::LifeToken token = alive();
    const QString clientMsgId = message.clientMsgId;
    try {
        auto task = deliverNow(message);
        const MessageDto stored = co_await std::move(task);
        if (!token)
            co_return;
        // Removes the pending entry through its client id. If the realtime event came first, the
        // entry is already gone and the merge just replaces the same message.
        acceptAll({stored});
    } catch (...) {
        const auto error = std::current_exception();
        qWarning().noquote() << "[chat_messages] send failed:" << describe(error);
        if (!token)
            co_return;
        // The entry stays in the queue with its error, where retry or discard can find it. If it
        // was discarded during the send, nothing matches.
        setPending(clientMsgId, [&](PendingMessage& p) { p = p.copyWith(true, error); });
    }
}

void ChatMessagesNotifier::setPending(const QString& clientMsgId, const std::function<void(PendingMessage&)>& change) {
    update([&](ChatMessagesState& s) {
        for (auto& p : s.pending)
            if (p.clientMsgId == clientMsgId)
                change(p);
    });
}

// Only a failed entry is sent again, so one still in flight cannot go out twice. Clearing the flag
// before delivery also makes a second tap return early. The client id is unchanged, so an earlier
// attempt that did reach the server can be matched.
QCoro::Task<> ChatMessagesNotifier::retry(QString clientMsgId) {
    if (!alive())
        co_return;
    std::optional<PendingMessage> found;
    for (const auto& p : current().pending)
        if (p.clientMsgId == clientMsgId)
            found = p;
    if (!found || !found->failed)
        co_return;
    setPending(clientMsgId, [](PendingMessage& p) { p = p.copyWith(false); });
    PendingMessage again = found->copyWith(false);
    auto task = deliver(again);
    co_await std::move(task);
}

// Drops the queue entry but does not cancel a send in progress; if that succeeds, the message
// still appears.
void ChatMessagesNotifier::discard(const QString& clientMsgId) {
    if (!alive())
        return;
    update([&](ChatMessagesState& s) {
        s.pending.removeIf([&](const PendingMessage& p) { return p.clientMsgId == clientMsgId; });
    });
    holdWhilePending();
}

// Replaces the whole reaction list. A message outside the loaded range is ignored without
// publishing a new state.
void ChatMessagesNotifier::setReactions(const QString& messageId, const QList<ReactionDto>& reactions) {
    const auto& held = current().messages;
    if (std::none_of(held.begin(), held.end(), [&](const MessageDto& m) { return m.id == messageId; }))
        return;
    update([&](ChatMessagesState& s) {
        for (auto& m : s.messages)
            if (m.id == messageId)
                m.reactions = reactions;
    });
}

// Shows the change at once, then adopts the server's list or undoes it. Without a wanted value the
// reaction flips; with one, a request that matches the present state ends without a call.
QCoro::Task<> ChatMessagesNotifier::toggleReaction(QString messageId, QString emoji, std::optional<bool> wanted) {
    const kit::LifeToken token = alive();
    if (!token || !userId_)
        co_return;
    const QString userId = *userId_;
    const auto& held = current().messages;
    const auto it = std::find_if(held.begin(), held.end(), [&](const MessageDto& m) { return m.id == messageId; });
    if (it == held.end())
        co_return;
    // Copied out because the next update replaces the state that the iterator points into.
    const QList<ReactionDto> before = it->reactions;
    const bool mine = std::any_of(before.begin(), before.end(),
                                  [&](const ReactionDto& r) { return r.emoji == emoji && r.userIds.contains(userId); });
    const bool want = wanted.value_or(!mine);
    if (want == mine)
        co_return;
    setReactions(messageId, applyReaction(before, emoji, userId, want));
    auto api = api_;
    const QString channelId = channelId_;
    std::exception_ptr failure;
    try {
        auto task = api->setReaction(channelId, messageId, emoji, want);
        const QList<ReactionDto> server = co_await std::move(task);
        if (token)
            setReactions(messageId, server);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        qWarning().noquote() << "[chat_messages] reaction failed:" << describe(failure);
        // Undo only this member's own change: others' reactions may have arrived meanwhile.
        if (token) {
            const auto& now = current().messages;
            const auto still =
                std::find_if(now.begin(), now.end(), [&](const MessageDto& m) { return m.id == messageId; });
            if (still != now.end())
                setReactions(messageId, applyReaction(still->reactions, emoji, userId, mine));
        }
        // Passed on so the caller can report it, after the display has been put right.
        std::rethrow_exception(failure);
    }
}

void ChatMessagesNotifier::acceptLocal(const MessageDto& message) {
    if (alive())
        acceptAll({message});
}

void ChatMessagesNotifier::onEvent(const RealtimeEvent& event) {
    if (!alive())
        return;
    if (const auto* e = std::get_if<MessageNewEvent>(&event)) {
        if (e->message.channelId != channelId_)
            return;
        acceptAll({e->message});
        // A live message extends the known history only when nothing before it can be missing: the
        // first page is loaded, the connection is up and no gap is being filled.
        if (loaded_ && connected() && !resyncing_)
            advanceSynced({e->message});
        // One's own messages do not trigger a read mark.
        if (readerActive() && e->message.senderId != userId_)
            kit::startDetached("chat_messages", markAsRead());
    } else if (const auto* e = std::get_if<MessageReactionEvent>(&event)) {
        if (e->channelId == channelId_)
            setReactions(e->messageId, e->reactions);
    } else if (const auto* e = std::get_if<TypingEvent>(&event)) {
        if (e->channelId != channelId_)
            return;
        QStringList others = e->userIds;
        if (userId_)
            others.removeAll(*userId_);
        update([&](ChatMessagesState& s) { s.typingUserIds = others; });
    } else if (std::holds_alternative<RealtimeDisconnected>(event)) {
        if (!current().typingUserIds.isEmpty())
            update([](ChatMessagesState& s) { s.typingUserIds.clear(); });
    }
}

// Each channel id gets its own notifier. Automatic disposal is what makes the keep-alive in
// holdWhilePending necessary.
const kit::Family<QString, kit::NotifierProvider<ChatMessagesNotifier>> chatMessagesProvider =
    kit::makeNotifierFamily<QString, ChatMessagesNotifier>(
        kit::sessionScoped(QStringLiteral("chatMessagesProvider"), /*autoDispose=*/true));

} // namespace vl
