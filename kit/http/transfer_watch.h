#pragma once

#include "kit/async/life_guard.h"
#include "kit/http/cancel_token.h"
#include "kit/http/http_error.h"

#include <QList>
#include <QObject>
#include <QSslError>

#include <chrono>
#include <coroutine>
#include <optional>

class QNetworkReply;

namespace vl::kit::http {

// Watches one reply through its phases (connecting, sending, receiving) with a limit for each,
// and aborts it when a phase stalls or when the caller cancels. QNetworkAccessManager reports
// both as a plain abort, so the reason is kept here. Goes no later than the reply.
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
        qint64 answerBytes = 0;
    };

    // `client` is the token of the client that owns the reply; it outlives the watch.
    TransferWatch(QNetworkReply* reply, Limits limits, bool hasUpload, bool encrypted,
                  const std::optional<CancelToken>& cancel, const LifeToken& client);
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
    const LifeToken& client_;
    std::coroutine_handle<> waiting_;
    std::optional<ErrorKind> abortReason_;
    QList<QSslError> sslErrors_;
};

} // namespace vl::kit::http
