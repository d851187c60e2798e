/*
 * Plays both sides a channel's message state talks to, the REST service and the socket, and writes
 * the calls a test checks as text lines in order. A REST call is recorded at once, waits on the
 * given clock and only then looks at the queued pages or failure flags, so a test must advance
 * that clock and a flag counts as it stands when the wait ends. Socket sends answer or refuse
 * without a wait. take() hands over the lines and empties the record, so each check sees only what
 * is new since the last one.
 */
#pragma once
// A scripted messenger service and socket for one channel's message state, answering after 50 ms.

#include "app/chat/chat_messages.h"
#include "kit/async/clock.h"

#include <QStringList>

#include <deque>
#include <stdexcept>

namespace vl::test {

// The default sender "2" stands for another member; the tests sign in as "1" and pass that for the
// member's own messages.
inline MessageDto msg(qint64 id, const QString& sender = QStringLiteral("2"), std::optional<QString> clientMsgId = {}) {
    MessageDto m;
    m.id = QString::number(id);
    m.channelId = QStringLiteral("c");
    m.senderId = sender;
    m.text = QStringLiteral("text ") + m.id;
    m.clientMsgId = std::move(clientMsgId);
    return m;
}

// Both ends are included. With `from` above `to` the loop does not run, so page(111, 110, false)
// is an answer with nothing new.
inline MessagePageDto page(qint64 from, qint64 to, bool hasMore) {
    MessagePageDto p;
    for (qint64 id = from; id <= to; ++id)
        p.messages.push_back(msg(id));
    p.hasMore = hasMore;
    return p;
}

inline QStringList idsOf(const QList<MessageDto>& messages) {
    QStringList ids;
    for (const auto& m : messages)
        ids << m.id;
    return ids;
}

// Answers after 50 ms of virtual time with what the test queued; records every call.
class FakeApi final : public ChatMessagesApi {
public:
    explicit FakeApi(kit::Clock& clock) : clock_(clock) {}

    QCoro::Task<MessagePageDto> listMessages(QString, int limit, std::optional<QString> before,
                                             std::optional<QString> after) override {
        // A bound that is not given leaves no trace: the first load reads "list 40", paging back
        // "list 40 before 61".
        calls << QStringLiteral("list %1%2%3")
                     .arg(limit)
                     .arg(before ? QStringLiteral(" before ") + *before : QString())
                     .arg(after ? QStringLiteral(" after ") + *after : QString());
        co_await clock_.delay(50);
        if (pages.empty())
            throw std::runtime_error("no page");
        // A queued empty entry is taken out before it fails the request, so the page behind it
        // answers the next one. An empty queue fails as well.
        auto next = pages.front();
        pages.pop_front();
        if (!next)
            throw std::runtime_error("scripted failure");
        co_return *next;
    }
    QCoro::Task<MessageDto> sendText(QString, QString text, QString clientMsgId,
                                     std::optional<QString> replyToId) override {
        calls << QStringLiteral("rest text %1 %2%3").arg(text, clientMsgId, replyToId ? " reply " + *replyToId : "");
        co_await clock_.delay(50);
        co_return stored(clientMsgId);
    }
    QCoro::Task<MessageDto> sendSticker(QString, QString sticker, QString clientMsgId,
                                        std::optional<QString>) override {
        calls << QStringLiteral("sticker %1 %2").arg(sticker, clientMsgId);
        co_await clock_.delay(50);
        co_return stored(clientMsgId);
    }
    QCoro::Task<MessageDto> uploadFile(QString, QByteArray bytes, QString clientMsgId, QString fileName,
                                       QString mediaType) override {
        calls << QStringLiteral("upload %1 %2 %3 %4").arg(fileName, mediaType).arg(bytes.size()).arg(clientMsgId);
        co_await clock_.delay(50);
        co_return stored(clientMsgId);
    }
    QCoro::Task<QString> markRead(QString, QString messageId) override {
        calls << QStringLiteral("rest read ") + messageId;
        co_await clock_.delay(50);
        if (failReads)
            throw std::runtime_error("down");
        co_return messageId;
    }
    QCoro::Task<QList<ReactionDto>> setReaction(QString, QString messageId, QString emoji, bool add) override {
        calls << QStringLiteral("react %1 %2 %3").arg(messageId, emoji, add ? "add" : "remove");
        co_await clock_.delay(50);
        if (failReactions)
            throw std::runtime_error("no");
        // User "9" is added so that a test can tell the service's answer from the optimistic
        // change, which holds only "1".
        co_return QList<ReactionDto>{ReactionDto{emoji, {QStringLiteral("1"), QStringLiteral("9")}}};
    }

    // Runs after the wait, inside the calling coroutine, so the exception reaches whoever awaits
    // the send. A failed send uses up no id.
    MessageDto stored(const QString& clientMsgId) {
        if (failSends)
            throw std::runtime_error("send failed");
        return msg(nextId++, QStringLiteral("1"), clientMsgId);
    }
    QStringList take() { return std::exchange(calls, {}); }

    std::deque<std::optional<MessagePageDto>> pages; // none: that request fails
    QStringList calls;
    bool failSends = false;
    bool failReads = false;
    bool failReactions = false;
    // Above the ids the tests put into pages, so a stored message sorts last; a test that needs a
    // certain id sets it first.
    qint64 nextId = 1000;

private:
    kit::Clock& clock_;
};

// A connection whose socket sends a test can answer or refuse.
class SocketRealtime final : public MessengerRealtime {
public:
    // Connecting and disconnecting do nothing: only the test changes `connected`, which answers
    // for both the connection and the socket.
    void connect(const QString&) override {}
    void disconnect() override {}
    bool isConnected() const override { return connected; }
    bool hasSocket() const override { return connected; }
    QCoro::Task<MessageDto> sendText(QString, QString clientMsgId, std::optional<QString>, QString text) override {
        calls << QStringLiteral("socket text %1 %2").arg(text, clientMsgId);
        if (!ackCode.isEmpty())
            throw SendAckException(ackCode);
        // The id is fixed at 500, unlike the rising ids of the REST fake.
        co_return msg(500, QStringLiteral("1"), clientMsgId);
    }
    void markRead(const QString&, const QString& messageId) override { calls << "socket read " + messageId; }
    void typingStart(const QString&) override { calls << QStringLiteral("typing start"); }
    void typingStop(const QString&) override { calls << QStringLiteral("typing stop"); }
    // The tests read the state right after this call, so they rely on the event being handled
    // before it returns.
    void send(const RealtimeEvent& event) { add(event); }
    QStringList take() { return std::exchange(calls, {}); }

    bool connected = false;
    QString ackCode;
    QStringList calls;
};

} // namespace vl::test
