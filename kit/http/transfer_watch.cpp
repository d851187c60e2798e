#include "kit/http/transfer_watch.h"

#include <QBasicTimer>
#include <QCoreApplication>
#include <QEvent>
#include <QMetaMethod>
#include <QNetworkReply>
#include <QTimerEvent>

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

namespace vl::kit::http {

// The one timer of this thread's watches. Never destroyed: a watch may end after any client.
class WatchClock final : public QObject {
public:
    using Clock = TransferWatch::Clock;

    static WatchClock& ofThisThread() {
        static thread_local WatchClock* clock = new WatchClock;
        return *clock;
    }

    void add(TransferWatch* watch) { watches_.push_back(watch); }

    void remove(TransferWatch* watch) {
        const auto at = std::find(watches_.begin(), watches_.end(), watch);
        if (at != watches_.end()) {
            *at = watches_.back();
            watches_.pop_back();
        }
    }

    // Makes sure the timer fires no later than `deadline`.
    void due(Clock::time_point deadline) {
        if (!timer_.isActive() || due_ > deadline)
            startFor(deadline - Clock::now());
    }

protected:
    void timerEvent(QTimerEvent* event) override {
        if (event->timerId() != timer_.timerId()) {
            QObject::timerEvent(event);
            return;
        }
        timer_.stop();
        const Clock::time_point now = Clock::now();
        std::vector<TransferWatch*> expired;
        std::optional<Clock::time_point> next;
        for (TransferWatch* watch : watches_) {
            if (!watch->deadline_)
                continue;
            if (*watch->deadline_ <= now)
                expired.push_back(watch);
            else if (!next || *watch->deadline_ < *next)
                next = watch->deadline_;
        }
        if (next)
            startFor(*next - now);
        for (TransferWatch* watch : expired) {
            // An abort before it may have ended this one (its request resumes on a later turn, so none has).
            if (std::find(watches_.begin(), watches_.end(), watch) != watches_.end())
                watch->expire();
        }
    }

private:
    void startFor(Clock::duration wait) {
        // Rounded up, so the timer never fires before the deadline it serves.
        const auto ms = std::max<std::chrono::milliseconds>(std::chrono::ceil<std::chrono::milliseconds>(wait),
                                                            std::chrono::milliseconds{1});
        timer_.start(static_cast<int>(std::min<std::chrono::milliseconds::rep>(ms.count(), INT_MAX)), Qt::PreciseTimer,
                     this);
        due_ = Clock::now() + ms;
    }

    std::vector<TransferWatch*> watches_;
    QBasicTimer timer_;
    Clock::time_point due_;
};

TransferWatch::TransferWatch(QNetworkReply* reply, Limits limits, bool hasUpload, bool encrypted,
                             const std::optional<CancelToken>& cancel, const LifeToken& client)
    : reply_(reply), limits_(limits), hasUpload_(hasUpload), finished_(reply->isFinished()), client_(client) {
    static const int finished = QMetaMethod::fromSignal(&QNetworkReply::finished).methodIndex();
    static const int onFinished = staticMetaObject.indexOfSlot("onFinished()");
    QMetaObject::connect(reply, finished, this, onFinished);
    // Only what can happen to this reply is watched: each connection costs allocations per request.
    if (encrypted) {
        // The connection counts as up once TLS is established or the request starts to leave.
        connect(reply, &QNetworkReply::encrypted, this, &TransferWatch::onConnected);
        connect(reply, &QNetworkReply::sslErrors, this,
                [this](const QList<QSslError>& errors) { sslErrors_ = errors; });
    }
    const bool limited = limits_.connect.count() > 0 || limits_.send.count() > 0 || limits_.receive.count() > 0;
    if (limited) {
        if (hasUpload_)
            connect(reply, &QNetworkReply::uploadProgress, this, &TransferWatch::onUploadProgress);
        static const int requestSent = QMetaMethod::fromSignal(&QNetworkReply::requestSent).methodIndex();
        static const int onRequestSent = staticMetaObject.indexOfSlot("onRequestSent()");
        QMetaObject::connect(reply, requestSent, this, onRequestSent);
    }
    if (limited || limits_.answerBytes > 0) {
        static const int metaDataChanged = QMetaMethod::fromSignal(&QNetworkReply::metaDataChanged).methodIndex();
        static const int readyRead = QMetaMethod::fromSignal(&QNetworkReply::readyRead).methodIndex();
        static const int onAnswerHead = staticMetaObject.indexOfSlot("onAnswerHead()");
        static const int onAnswerBytes = staticMetaObject.indexOfSlot("onAnswerBytes()");
        // Headers, then each chunk of the body (readyRead comes with every chunk, as downloadProgress does).
        // The size limit rides on the same two: it costs no connection of its own.
        QMetaObject::connect(reply, metaDataChanged, this, onAnswerHead);
        QMetaObject::connect(reply, readyRead, this, onAnswerBytes);
    }
    if (cancel) {
        cancel->whenCancelled(this, [this] { abortFor(ErrorKind::cancel); });
    }
    if (limited && !finished_) {
        WatchClock::ofThisThread().add(this);
        onClock_ = true;
        arm();
    }
}

TransferWatch::~TransferWatch() { stopWatching(); }

void TransferWatch::stopWatching() {
    deadline_.reset();
    if (onClock_) {
        WatchClock::ofThisThread().remove(this);
        onClock_ = false;
    }
}

std::chrono::milliseconds TransferWatch::limitOf(ErrorKind kind) const {
    switch (kind) {
    case ErrorKind::connectionTimeout:
        return limits_.connect;
    case ErrorKind::sendTimeout:
        return limits_.send;
    case ErrorKind::receiveTimeout:
        return limits_.receive;
    default:
        return std::chrono::milliseconds{0};
    }
}

std::chrono::milliseconds TransferWatch::phaseLimit() const {
    switch (phase_) {
    case Phase::connecting:
        return limits_.connect;
    case Phase::sending:
        return limits_.send;
    default:
        return limits_.receive;
    }
}

ErrorKind TransferWatch::phaseKind() const {
    switch (phase_) {
    case Phase::connecting:
        return ErrorKind::connectionTimeout;
    case Phase::sending:
        return ErrorKind::sendTimeout;
    default:
        return ErrorKind::receiveTimeout;
    }
}

void TransferWatch::arm() {
    const std::chrono::milliseconds limit = phaseLimit();
    if (!onClock_ || limit.count() <= 0) {
        deadline_.reset(); // the clock passes a watch without a deadline
        return;
    }
    deadline_ = Clock::now() + limit;
    WatchClock::ofThisThread().due(*deadline_);
}

void TransferWatch::expire() { abortFor(phaseKind()); }

void TransferWatch::onConnected() {
    if (phase_ != Phase::connecting) {
        return;
    }
    phase_ = hasUpload_ ? Phase::sending : Phase::receiving;
    arm();
}

void TransferWatch::onUploadProgress(qint64 sent, qint64 total) {
    if (sent <= 0) {
        return;
    }
    onConnected();
    if (phase_ == Phase::sending) {
        // The send time-out measures a stall, not the whole upload.
        arm();
        if (total > 0 && sent >= total) {
            onUploadDone();
        }
    }
}

namespace {

// Resumes a request: posted, so it runs on a later turn of the loop.
class ResumeEvent final : public QEvent {
public:
    static QEvent::Type type() {
        static const auto t = static_cast<QEvent::Type>(QEvent::registerEventType());
        return t;
    }
    explicit ResumeEvent(std::coroutine_handle<> waiting) : QEvent(type()), waiting_(waiting) {}
    std::coroutine_handle<> waiting_;
};

// Receives the resumes: a request whose client is gone still resumes (to end as a cancel).
class ResumeTarget final : public QObject {
public:
    using QObject::QObject;
    bool event(QEvent* event) override {
        if (event->type() != ResumeEvent::type())
            return QObject::event(event);
        static_cast<ResumeEvent*>(event)->waiting_.resume();
        return true;
    }
};

QObject* resumeTarget() {
    // Never destroyed, so no pending resume is ever dropped; on the application's thread, where clients live.
    static QObject* const target = [] {
        auto* t = new ResumeTarget;
        t->moveToThread(QCoreApplication::instance()->thread());
        return t;
    }();
    return target;
}

// A client held in static storage can end after the application, at exit: with no loop left to run a
// resume, its requests stay suspended instead of reaching for the application that is gone.
void postResume(std::coroutine_handle<> waiting) {
    if (QCoreApplication::instance())
        QCoreApplication::postEvent(resumeTarget(), new ResumeEvent(waiting));
}

} // namespace

void TransferWatch::resumeWhenFinished(std::coroutine_handle<> waiting) {
    waiting_ = waiting;
    if (finished_) {
        // Not inside any emission, but inside the awaiting coroutine's suspension: resume later.
        postResume(std::exchange(waiting_, {}));
    }
}

namespace {

// The replies whose "finished" resumed a request that still runs, innermost last.
thread_local std::vector<const QNetworkReply*> finishingReplies;

struct Finishing {
    explicit Finishing(const QNetworkReply* reply) { finishingReplies.push_back(reply); }
    ~Finishing() { finishingReplies.pop_back(); }
    Finishing(const Finishing&) = delete;
    Finishing& operator=(const Finishing&) = delete;
};

} // namespace

bool TransferWatch::isFinishing(const QNetworkReply* reply) {
    return std::find(finishingReplies.begin(), finishingReplies.end(), reply) != finishingReplies.end();
}

void TransferWatch::onFinished() {
    finished_ = true;
    stopWatching();
    const std::coroutine_handle<> waiting = std::exchange(waiting_, {});
    if (!waiting)
        return;
    if (aborting_ || !client_) {
        postResume(waiting);
        return;
    }
    reply_->setParent(nullptr);
    resumedInEmission_ = true;
    const Finishing finishing(reply_);
    // Last: the request may end here, and this watch with it.
    waiting.resume();
}

// Emitted once the request head is out, which for an upload is before its body is.
void TransferWatch::onRequestSent() {
    if (hasUpload_) {
        onConnected();
    } else {
        onUploadDone();
    }
}

void TransferWatch::onUploadDone() {
    onConnected();
    if (phase_ == Phase::receiving) {
        return;
    }
    phase_ = Phase::receiving;
    arm();
}

void TransferWatch::onAnswerHead() {
    // A stated length over the limit is refused before any of the body is read.
    if (limits_.answerBytes > 0 &&
        reply_->header(QNetworkRequest::ContentLengthHeader).toLongLong() > limits_.answerBytes) {
        abortFor(ErrorKind::unknown);
        return;
    }
    onAnswerBytes();
}

void TransferWatch::onAnswerBytes() {
    // The body stays in the reply until the answer is complete, so what it holds is all that arrived.
    if (limits_.answerBytes > 0 && reply_->bytesAvailable() > limits_.answerBytes) {
        abortFor(ErrorKind::unknown);
        return;
    }
    phase_ = Phase::receiving;
    // The receive time-out measures silence between answer bytes.
    arm();
}

void TransferWatch::abortFor(ErrorKind kind) {
    if (abortReason_ || finished_) {
        return;
    }
    abortReason_ = kind;
    stopWatching();
    // abort() emits "finished" and then goes on with the reply: the request resumes on a later turn.
    aborting_ = true;
    reply_->abort();
}

} // namespace vl::kit::http
