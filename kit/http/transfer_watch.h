#pragma once

#include "kit/async/life_guard.h"
#include "kit/http/cancel_token.h"
#include "kit/http/http_error.h"

#include <QByteArray>
#include <QList>
#include <QVarLengthArray>
#include <QObject>
#include <QSslError>

#include <chrono>
#include <coroutine>
#include <optional>

class QNetworkReply;

namespace vl::kit::http {

// Watches one reply through its phases (connecting, sending, receiving) with a limit for each,
// and aborts it when a phase stalls, when its answer grows past its limit or when the caller cancels.
// QNetworkAccessManager reports all of them as a plain abort, so the reason is kept here. Goes no later
// than the reply. The client watches each hop of a request with one, the outside fetcher each of its hops.
//
// With an answer limit the watch holds the body: it sets the reply's read buffer before any of the answer
// arrives, so Qt takes no more from the socket than that window, and it moves the body out of the reply as it
// arrives, counting it against the limit. Without that window Qt queues everything the server sends until its
// thread looks up, gigabytes of it, before the reply says anything has arrived.
//
// The watches of a thread share one timer (WatchClock): activity only moves a watch's deadline, and
// the timer, due no later than the earliest deadline it was told of, looks at the watches when it fires.
// A timer of each request's own would cost a registration per request and per re-arm.
class TransferWatch : public QObject {
    Q_OBJECT
public:
    struct Limits {
        std::chrono::milliseconds connect{0};
        std::chrono::milliseconds send{0};
        std::chrono::milliseconds receive{0};
        // The most the answer's body may hold (zero: no limit); past it the reply is aborted as `unknown`.
        // Decoded bytes count, not the bytes on the wire.
        qint64 answerBytes = 0;
    };

    // A request's reply. `client` is the token of the client that owns the reply; it outlives the watch.
    TransferWatch(QNetworkReply* reply, Limits limits, bool hasUpload, bool encrypted,
                  const std::optional<CancelToken>& cancel, const LifeToken& client);
    // A reply that no request waits for (a hop of the outside fetcher), without an upload or a cancel token.
    TransferWatch(QNetworkReply* reply, Limits limits, bool encrypted);
    ~TransferWatch() override;

    // Resumes `waiting` once the reply finished. An answer that arrives resumes it inside the reply's
    // "finished", the last thing the reply does there, after taking the reply from its manager: what resumes
    // may end the client and its manager, which must not take the reply with them. Whoever ends the request
    // then keeps the reply until it is out of that emission (resumedInEmission, isFinishing). A finish inside an abort
    // (a time-out, a cancel, the client closing) resumes on a later turn instead, since abort() goes on with the reply.
    void resumeWhenFinished(std::coroutine_handle<> waiting);
    // Whether the request was resumed inside the reply's emission.
    bool resumedInEmission() const { return resumedInEmission_; }
    // Whether a request resumed inside `reply`'s "finished" is still running on this thread: the reply is
    // not to be deleted yet. Once that returns, Qt's emission runs none of our code, so a reply outside it
    // may go at once.
    static bool isFinishing(const QNetworkReply* reply);

    // Why we aborted the reply, if we did: a time-out, a cancel, or `unknown` for an answer over its limit.
    std::optional<ErrorKind> abortReason() const { return abortReason_; }
    const QList<QSslError>& sslErrors() const { return sslErrors_; }
    std::chrono::milliseconds limitOf(ErrorKind kind) const;
    qint64 answerLimit() const { return limits_.answerBytes; }

    // The body: what the watch holds, or, holding none, all the reply has. Taken once the reply finished, by
    // its owner while the reply lives.
    QByteArray takeBody();
    // Whether Qt could not decode the body the server sent (its Content-Encoding): known once the reply
    // finished and its body was taken. Qt reports that with the code of an answer's status, as if it were one.
    bool undecodable() const { return undecodable_; }

    // For a reader that takes the body as it arrives (the outside fetcher's caller), while the watch holds it.
    bool holdsBody() const { return limits_.answerBytes > 0; }
    qint64 heldBytes() const { return held_.size; }
    qint64 readHeld(char* data, qint64 maxSize);
    // The most unread body the watch takes out of the reply (zero: up to the answer limit); past it Qt keeps the
    // rest, within its window, until the reader makes room.
    void setHoldBound(qint64 bytes) { holdBound_ = bytes; }
    // Takes what the reply has into the watch, as far as the bound lets it.
    void drain();

private Q_SLOTS:
    // Connected by index: such a connection costs one allocation, a member-pointer one two.
    void onRequestSent();
    void onAnswerHead();
    void onAnswerBytes();
    void onFinished();

private:
    friend class WatchClock;
    using Clock = std::chrono::steady_clock;
    enum class Phase { connecting, sending, receiving };

    void watch(bool hasUpload, bool encrypted, const std::optional<CancelToken>& cancel);
    void onConnected();
    void onUploadProgress(qint64 sent, qint64 total);
    void onUploadDone();
    void abortFor(ErrorKind kind);
    // Starts the current phase's limit from now (none when the phase has no limit).
    void arm();
    // Called by the clock once the deadline passed.
    void expire();
    void stopWatching();
    std::chrono::milliseconds phaseLimit() const;
    ErrorKind phaseKind() const;
    // Moves what the reply has into the watch, as far as the bound lets it.
    void take();
    // The body grew past the limit: aborted, or, once the reply finished, dropped.
    void refuse();
    void noteUndecodable(int errorBefore);

    QNetworkReply* reply_;
    Limits limits_;
    bool hasUpload_;
    Phase phase_ = Phase::connecting;
    std::optional<Clock::time_point> deadline_;
    bool onClock_ = false;
    // Set once the reply finished: the reply is not touched again (its client may delete it before the
    // request resumes, while this watch still lives).
    bool finished_ = false;
    bool aborting_ = false;
    bool resumedInEmission_ = false;
    // The answer states a Content-Encoding: Qt hands its body over decoded, and says only whether it has more.
    bool encoded_ = false;
    // Someone reads the body as it arrives (the outside fetcher's caller): the watch takes every piece at once.
    bool reader_ = false;
    // The whole body fits in Qt's window: it is taken when the reply finishes.
    bool takesAtEnd_ = false;
    qint64 window_ = 0;
    bool undecodable_ = false;
    // Null for a reply no request waits for.
    const LifeToken* client_;
    std::coroutine_handle<> waiting_;
    std::optional<ErrorKind> abortReason_;
    QList<QSslError> sslErrors_;

    // The unread body, in the pieces it was read in; most answers are one, held without an allocation of its own.
    struct Held {
        QVarLengthArray<QByteArray, 1> pieces;
        qsizetype first = 0;  // the first piece not read through
        qsizetype offset = 0; // read position in it
        qint64 size = 0;      // unread bytes
    };
    Held held_;
    qint64 holdBound_ = 0;
};

} // namespace vl::kit::http
