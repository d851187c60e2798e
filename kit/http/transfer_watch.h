#pragma once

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
// One timer serves all phases: activity only moves the deadline, and the timer, when it fires
// early, waits out the rest. Re-arming a timer for every chunk of an answer would cost a timer
// registration each time.
class TransferWatch : public QObject {
    Q_OBJECT
public:
    struct Limits {
        std::chrono::milliseconds connect{0};
        std::chrono::milliseconds send{0};
        std::chrono::milliseconds receive{0};
    };

    TransferWatch(QNetworkReply* reply, Limits limits, bool hasUpload, bool encrypted,
                  const std::optional<CancelToken>& cancel);

    // Resumes `waiting` on a later turn of the event loop once the reply finished, never inside that
    // emission (an abort for a time-out emits it synchronously): what resumes may end the request and the
    // client, and with them this watch and the reply.
    void resumeWhenFinished(std::coroutine_handle<> waiting);

    // Why we aborted the reply, if we did.
    std::optional<ErrorKind> abortReason() const { return abortReason_; }
    const QList<QSslError>& sslErrors() const { return sslErrors_; }
    std::chrono::milliseconds limitOf(ErrorKind kind) const;

protected:
    void timerEvent(QTimerEvent* event) override;

private Q_SLOTS:
    // Connected by index: such a connection costs one allocation, a member-pointer one two.
    void onRequestSent();
    void onAnswerBytes();
    void onFinished();

private:
    using Clock = std::chrono::steady_clock;
    enum class Phase { connecting, sending, receiving };

    void onConnected();
    void onUploadProgress(qint64 sent, qint64 total);
    void onUploadDone();
    void abortFor(ErrorKind kind);
    // Starts the current phase's limit from now (none when the phase has no limit).
    void arm();
    void startTimerFor(Clock::duration wait);
    std::chrono::milliseconds phaseLimit() const;
    ErrorKind phaseKind() const;

    QNetworkReply* reply_;
    Limits limits_;
    bool hasUpload_;
    Phase phase_ = Phase::connecting;
    std::optional<Clock::time_point> deadline_;
    int timerId_ = 0;
    Clock::time_point timerDue_;
    // Set once the reply finished: the reply is not touched again (its client may delete it before the
    // request resumes, while this watch still lives).
    bool finished_ = false;
    std::coroutine_handle<> waiting_;
    std::optional<ErrorKind> abortReason_;
    QList<QSslError> sslErrors_;
};

} // namespace vl::kit::http
