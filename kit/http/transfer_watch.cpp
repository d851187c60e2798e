#include "kit/http/transfer_watch.h"

#include <QBasicTimer>
#include <QCoreApplication>
#include <QEvent>
#include <QMetaMethod>
#include <QNetworkReply>
#include <QThread>
#include <QTimerEvent>

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

namespace vl::kit::http {

class WatchClock;

namespace {

thread_local WatchClock* threadClock = nullptr;

// Qt reports a body it cannot decode as UnknownContentError, the code it also gives a 4xx status it has no
// name for; with such a status only its message tells the two apart.
bool qtCouldNotDecode(const QNetworkReply* reply) {
    if (!reply->hasRawHeader("Content-Encoding"))
        return false;
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() < 400)
        return true;
    const QString text = QCoreApplication::translate("QHttp", "Decompression failed: %1");
    const qsizetype at = text.indexOf(QLatin1String("%1"));
    return at > 0 && reply->errorString().startsWith(QStringView(text).first(at));
}

} // namespace

// The one timer of this thread's watches. The application thread's is never destroyed: a watch may end after
// any client. A worker thread's (the outside fetcher runs on some) goes with its thread.
class WatchClock final : public QObject {
public:
    using Clock = TransferWatch::Clock;

    static WatchClock& ofThisThread() {
        if (!threadClock) {
            threadClock = new WatchClock;
            QThread* thread = QThread::currentThread();
            const QCoreApplication* app = QCoreApplication::instance();
            if (!app || thread != app->thread()) {
                // Emitted in the thread itself, after its loop ended: the watches left there go with their
                // objects' deferred deletion and no longer find a clock.
                QObject::connect(
                    thread, &QThread::finished, thread,
                    [] {
                        delete threadClock;
                        threadClock = nullptr;
                    },
                    Qt::DirectConnection);
            }
        }
        return *threadClock;
    }

    static WatchClock* ofThisThreadIfAny() { return threadClock; }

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

namespace {

// Qt's read buffer for a reply whose body the watch holds: what Qt takes from the socket before the watch
// moved it out. Large enough that a big answer costs few round trips between the threads.
constexpr qint64 answerWindow = 1024 * 1024;
// A decoded body is read in pieces of this size, each counted before the next is decoded.
constexpr qint64 decodedPiece = 256 * 1024;

} // namespace

TransferWatch::TransferWatch(QNetworkReply* reply, Limits limits, bool hasUpload, bool encrypted,
                             const std::optional<CancelToken>& cancel, const LifeToken& client)
    : reply_(reply), limits_(limits), hasUpload_(hasUpload), finished_(reply->isFinished()), client_(&client) {
    watch(hasUpload, encrypted, cancel);
}

TransferWatch::TransferWatch(QNetworkReply* reply, Limits limits, bool encrypted)
    : reply_(reply),
      limits_(limits),
      hasUpload_(false),
      finished_(reply->isFinished()),
      reader_(true),
      client_(nullptr) {
    watch(false, encrypted, std::nullopt);
}

void TransferWatch::watch(bool hasUpload, bool encrypted, const std::optional<CancelToken>& cancel) {
    QNetworkReply* reply = reply_;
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
        if (hasUpload)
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
    if (limits_.answerBytes > 0 && !finished_) {
        // Before any of the answer is read: Qt's thread reads on as long as the socket has more, and takes a
        // later change only once the flow pauses, which a server that sends without end never lets happen.
        const qint64 window = std::min(limits_.answerBytes + 1, answerWindow);
        window_ = window;
        if (!hasUpload) {
            reply->setReadBufferSize(window);
        } else {
            // A reply with an upload starts its transfer on the next turn, and tells Qt's thread of a read
            // buffer only once it has: right after that start.
            QMetaObject::invokeMethod(
                this,
                [this, window] {
                    if (!finished_)
                        reply_->setReadBufferSize(window);
                },
                Qt::QueuedConnection);
        }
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
        if (WatchClock* clock = WatchClock::ofThisThreadIfAny())
            clock->remove(this);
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
    if (!aborting_) {
        // The rest of the body, whatever the reader's bound: Qt holds no more than its window.
        holdBound_ = 0;
        take();
        if (reply_->error() == QNetworkReply::UnknownContentError)
            undecodable_ = undecodable_ || qtCouldNotDecode(reply_);
    }
    const std::coroutine_handle<> waiting = std::exchange(waiting_, {});
    if (!waiting)
        return;
    if (aborting_ || !client_ || !*client_) {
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
    if (limits_.answerBytes > 0) {
        // A stated length over the limit is refused before any of the body is read.
        const QVariant stated = reply_->header(QNetworkRequest::ContentLengthHeader);
        const qint64 length = stated.isValid() ? stated.toLongLong() : -1;
        if (length > limits_.answerBytes) {
            abortFor(ErrorKind::unknown);
            return;
        }
        encoded_ = reply_->hasRawHeader("Content-Encoding");
        // A plain body that states a length within half the window waits in Qt's window whole until the reply
        // finishes: taken then, it costs no round trip to Qt's thread (each read made before the end sends one).
        if (!reader_ && !encoded_ && length >= 0 && length <= window_ / 2)
            takesAtEnd_ = true;
    }
    onAnswerBytes();
}

void TransferWatch::onAnswerBytes() {
    phase_ = Phase::receiving;
    // The receive time-out measures silence between answer bytes.
    arm();
    // Last: a body past the limit aborts the reply, and what that finishes may end this watch.
    if (limits_.answerBytes > 0 && !takesAtEnd_)
        take();
}

void TransferWatch::drain() {
    if (!finished_)
        take();
}

void TransferWatch::take() {
    // Closed: aborted by its owner, with nothing left to read.
    if (limits_.answerBytes <= 0 || abortReason_ || !reply_->isOpen())
        return;
    const int errorBefore = reply_->error();
    Held& held = held_;
    for (;;) {
        if (holdBound_ > 0 && held.size >= holdBound_)
            break;
        // Plain, it is what Qt holds; decoded, it only says whether Qt has more.
        const qint64 available = reply_->bytesAvailable();
        if (available <= 0)
            break;
        const qint64 room = limits_.answerBytes - held.size;
        if (!encoded_ && available > room) {
            refuse();
            return;
        }
        // One byte past the room shows a body over the limit without decoding more of it.
        const qint64 want = encoded_ ? std::min(decodedPiece, room + 1) : available;
        QByteArray piece(want, Qt::Uninitialized);
        const qint64 got = reply_->read(piece.data(), want);
        if (got <= 0)
            break;
        if (got < want) {
            piece.truncate(got);
            if (got < want / 2)
                piece.squeeze(); // a piece held for long keeps no room it does not use
        }
        held.pieces.append(std::move(piece));
        held.size += got;
        if (held.size > limits_.answerBytes) {
            refuse();
            return;
        }
    }
    noteUndecodable(errorBefore);
}

void TransferWatch::refuse() {
    held_ = {};
    if (!finished_) {
        abortFor(ErrorKind::unknown);
        return;
    }
    abortReason_ = ErrorKind::unknown;
}

void TransferWatch::noteUndecodable(int errorBefore) {
    // Qt decodes as the body is read, and a stream that stops inflating ends the read with this error.
    if (errorBefore != reply_->error() && reply_->error() == QNetworkReply::UnknownContentError)
        undecodable_ = true;
}

QByteArray TransferWatch::takeBody() {
    if (limits_.answerBytes <= 0) {
        if (!reply_->isOpen())
            return {};
        const int errorBefore = reply_->error();
        QByteArray body = reply_->readAll();
        noteUndecodable(errorBefore);
        return body;
    }
    Held held = std::exchange(held_, {});
    if (held.pieces.size() == held.first + 1 && held.offset == 0)
        return std::move(held.pieces[held.first]);
    QByteArray body;
    body.reserve(held.size);
    for (qsizetype i = held.first; i < held.pieces.size(); ++i) {
        body.append(QByteArrayView(held.pieces[i]).sliced(i == held.first ? held.offset : 0));
        held.pieces[i] = QByteArray(); // joined: the body and one piece at a time, not the body twice
    }
    return body;
}

qint64 TransferWatch::readHeld(char* data, qint64 maxSize) {
    Held& held = held_;
    qint64 read = 0;
    while (read < maxSize && held.first < held.pieces.size()) {
        const QByteArray& piece = held.pieces[held.first];
        const qint64 n = std::min<qint64>(maxSize - read, piece.size() - held.offset);
        std::memcpy(data + read, piece.constData() + held.offset, size_t(n));
        read += n;
        held.offset += n;
        if (held.offset == piece.size()) {
            held.pieces[held.first] = QByteArray(); // read through: its memory goes now
            ++held.first;
            held.offset = 0;
        }
    }
    held.size -= read;
    if (held.first == held.pieces.size()) {
        held.pieces.clear();
        held.first = 0;
    }
    return read;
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
