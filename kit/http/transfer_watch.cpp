#include "kit/http/transfer_watch.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaMethod>
#include <QNetworkReply>
#include <QTimerEvent>

#include <utility>

namespace vl::kit::http {

TransferWatch::TransferWatch(QNetworkReply* reply, Limits limits, bool hasUpload, bool encrypted,
                             const std::optional<CancelToken>& cancel)
    : reply_(reply), limits_(limits), hasUpload_(hasUpload), finished_(reply->isFinished()) {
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
        static const int metaDataChanged = QMetaMethod::fromSignal(&QNetworkReply::metaDataChanged).methodIndex();
        static const int readyRead = QMetaMethod::fromSignal(&QNetworkReply::readyRead).methodIndex();
        static const int onRequestSent = staticMetaObject.indexOfSlot("onRequestSent()");
        static const int onAnswerBytes = staticMetaObject.indexOfSlot("onAnswerBytes()");
        QMetaObject::connect(reply, requestSent, this, onRequestSent);
        // Headers, then each chunk of the body (readyRead comes with every chunk, as downloadProgress does).
        QMetaObject::connect(reply, metaDataChanged, this, onAnswerBytes);
        QMetaObject::connect(reply, readyRead, this, onAnswerBytes);
    }
    if (cancel) {
        cancel->whenCancelled(this, [this] { abortFor(ErrorKind::cancel); });
    }
    arm();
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
    if (limit.count() <= 0) {
        deadline_.reset(); // a running timer finds no deadline and stops
        return;
    }
    const Clock::time_point now = Clock::now();
    deadline_ = now + limit;
    // A timer due no later than the deadline stays: when it fires it waits out the rest.
    if (timerId_ == 0 || timerDue_ > *deadline_)
        startTimerFor(limit);
}

void TransferWatch::startTimerFor(Clock::duration wait) {
    if (timerId_ != 0)
        killTimer(timerId_);
    // Rounded up, so the timer never fires before the deadline it serves.
    const auto ms = std::max<std::chrono::milliseconds>(std::chrono::ceil<std::chrono::milliseconds>(wait),
                                                        std::chrono::milliseconds{1});
    timerId_ = startTimer(ms, Qt::PreciseTimer);
    timerDue_ = Clock::now() + ms;
}

void TransferWatch::timerEvent(QTimerEvent* event) {
    if (event->timerId() != timerId_) {
        QObject::timerEvent(event);
        return;
    }
    killTimer(timerId_);
    timerId_ = 0;
    if (!deadline_ || finished_)
        return;
    const Clock::time_point now = Clock::now();
    if (now < *deadline_) {
        startTimerFor(*deadline_ - now);
        return;
    }
    abortFor(phaseKind());
}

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

} // namespace

void TransferWatch::resumeWhenFinished(std::coroutine_handle<> waiting) {
    waiting_ = waiting;
    if (finished_)
        onFinished();
}

void TransferWatch::onFinished() {
    finished_ = true;
    deadline_.reset();
    if (timerId_ != 0) {
        killTimer(timerId_);
        timerId_ = 0;
    }
    if (const std::coroutine_handle<> waiting = std::exchange(waiting_, {}))
        QCoreApplication::postEvent(resumeTarget(), new ResumeEvent(waiting));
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

void TransferWatch::onAnswerBytes() {
    phase_ = Phase::receiving;
    // The receive time-out measures silence between answer bytes.
    arm();
}

void TransferWatch::abortFor(ErrorKind kind) {
    if (abortReason_ || finished_) {
        return;
    }
    abortReason_ = kind;
    deadline_.reset();
    if (timerId_ != 0) {
        killTimer(timerId_);
        timerId_ = 0;
    }
    reply_->abort();
}

} // namespace vl::kit::http
