// The players the application loads with its first video or sound, over Qt Multimedia.
#include "velmora/services/media_playback.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMediaPlayer>
#include <QList>
#include <QMutex>
#include <QPainter>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

namespace {

// A frame as an image. This Qt's FFmpeg back end labels packed 24-bit pictures (a raw AVI's) with a 32-bit
// format but keeps their lines' true length, and read as labelled they come out as stripes: a line shorter
// than four bytes a pixel gives them away. Such pictures are blue, green, red in that order, as in a bitmap;
// a negative line length runs bottom-up.
QImage frameImage(const QVideoFrame& frame) {
    const QImage::Format labelled = QVideoFrameFormat::imageFormatFromPixelFormat(frame.pixelFormat());
    if (frame.planeCount() == 1 && labelled != QImage::Format_Invalid &&
        QImage::toPixelFormat(labelled).bitsPerPixel() == 32) {
        QVideoFrame mapped(frame);
        if (mapped.map(QVideoFrame::ReadOnly)) {
            const int width = mapped.width();
            const int height = mapped.height();
            const qsizetype line = mapped.bytesPerLine(0);
            if (std::abs(line) >= qsizetype(width) * 3 && std::abs(line) < qsizetype(width) * 4) {
                QImage image(width, height, QImage::Format_BGR888);
                for (int y = 0; y < height; ++y)
                    std::memcpy(image.scanLine(y), mapped.bits(0) + y * line, size_t(width) * 3);
                mapped.unmap();
                return image;
            }
            mapped.unmap();
        }
    }
    return frame.toImage();
}

// Frames become images on one thread of ours ("media pictures"). Where there is a display, the toolkit's
// conversion makes an OpenGL context on each thread that converts, and the context goes when that thread
// ends: on the back end's renderer threads that could be while the exit handlers destroy the toolkit's GL
// globals, which then read a context group that thread had just freed. This thread ends before them: at the
// end of the event loop, or with the application object, whichever comes first. Frames after that are
// not shown.
struct PictureThread {
    QMutex mutex;
    QThread* thread = nullptr;
    QObject* worker = nullptr; // lives on the thread; null once it is told to end
    bool closed = false;       // ended for good
    // Set as the thread is told to end: conversions still queued are skipped, so only one under way is left.
    std::atomic<bool> stopping = false;
};

// Never destroyed: the exit handler below reads it after the statics have gone.
PictureThread& pictureThread() {
    static auto* const pictures = new PictureThread;
    return *pictures;
}

// On the window's thread, with the first player or grab.
void startPictureThread() {
    PictureThread& pictures = pictureThread();
    const QMutexLocker lock(&pictures.mutex);
    if (pictures.thread != nullptr || pictures.closed)
        return;
    pictures.thread = new QThread;
    pictures.thread->setObjectName(QStringLiteral("media pictures"));
    pictures.worker = new QObject;
    pictures.worker->moveToThread(pictures.thread);
    pictures.thread->start();
}

// From any thread: runs `job` on the picture thread later; false once that thread is ending.
bool onPictureThread(std::function<void()> job) {
    PictureThread& pictures = pictureThread();
    const QMutexLocker lock(&pictures.mutex);
    if (pictures.worker == nullptr)
        return false;
    QMetaObject::invokeMethod(pictures.worker, std::move(job), Qt::QueuedConnection);
    return true;
}

bool picturesStopping() { return pictureThread().stopping.load(std::memory_order_acquire); }

// On the window's thread; returns once the picture thread has ended (or was never there). Its conversions use
// the toolkit's platform integration and OpenGL, which go with the application object, so it must be gone
// before, whatever the load: no deadline. It gets no frames from now on and skips those queued, so what is
// left is at most one conversion under way.
void endPictureThread() {
    PictureThread& pictures = pictureThread();
    QThread* thread = nullptr;
    {
        const QMutexLocker lock(&pictures.mutex);
        pictures.closed = true;
        pictures.stopping.store(true, std::memory_order_release);
        if (QObject* worker = std::exchange(pictures.worker, nullptr)) {
            QMetaObject::invokeMethod(
                worker,
                [worker] {
                    delete worker;
                    QThread::currentThread()->quit();
                },
                Qt::QueuedConnection);
        }
        thread = std::exchange(pictures.thread, nullptr);
    }
    if (thread == nullptr)
        return;
    // The thread's OpenGL context goes as the thread finishes, before the wait returns.
    thread->wait();
    delete thread;
}

bool picturesStillMade() {
    PictureThread& pictures = pictureThread();
    const QMutexLocker lock(&pictures.mutex);
    return pictures.thread != nullptr && !pictures.thread->isFinished();
}

// The media threads. Releasing a player queues its teardown on its thread without waiting, as an open may
// still be under way there. Once the application has left its event loop, a release waits for that
// teardown: the process's exit destroys Qt's globals, which a player still tearing down uses.
struct MediaThread {
    QThread* thread = nullptr;
    QObject* worker = nullptr; // lives on the thread until its teardown deletes it
    bool ending = false;       // the teardown is queued: nothing more goes to the worker
};

// Never destroyed: the exit handler below reads it after the statics have gone.
QList<std::shared_ptr<MediaThread>>& mediaThreads() {
    static auto* const threads = new QList<std::shared_ptr<MediaThread>>;
    return *threads;
}

bool quitting = false;       // the application has left its event loop
QDeadlineTimer exitDeadline; // for every wait once quitting

constexpr int kExitWaitMs = 3000;
// How long the players' teardown may take once the application object is being deleted; a busy machine can
// hold a thread off its core for seconds.
constexpr int kAppGoingWaitMs = 30000;

void watchExit();

std::shared_ptr<MediaThread> startMediaThread(const QString& name, QObject* worker) {
    QList<std::shared_ptr<MediaThread>>& threads = mediaThreads();
    watchExit();
    startPictureThread();
    auto* thread = new QThread;
    thread->setObjectName(name);
    worker->moveToThread(thread);
    threads.removeIf([](const std::shared_ptr<MediaThread>& entry) { return entry->thread == nullptr; });
    auto entry = std::make_shared<MediaThread>();
    entry->thread = thread;
    entry->worker = worker;
    // The thread object goes once its loop has ended; the main thread deletes it on its next turn.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    QObject::connect(thread, &QObject::destroyed, [weak = std::weak_ptr<MediaThread>(entry)] {
        if (const auto gone = weak.lock())
            gone->thread = nullptr;
    });
    threads << entry;
    thread->start();
    return entry;
}

// Queued behind every call already queued on the thread: the worker goes (and the player with it), then
// the thread's loop ends. A quit from outside could end the loop before that teardown ran.
void endMediaThread(MediaThread& entry) {
    if (entry.ending || entry.worker == nullptr)
        return;
    entry.ending = true;
    QObject* worker = std::exchange(entry.worker, nullptr);
    QMetaObject::invokeMethod(worker, [worker] {
        delete worker;
        QThread::currentThread()->quit();
    });
}

// On the main thread; true when the thread has ended (or was never there).
bool joinMediaThread(MediaThread& entry, QDeadlineTimer deadline) {
    QThread* thread = entry.thread;
    if (thread == nullptr)
        return true;
    if (!thread->wait(deadline))
        return false;
    // Its deferred delete would wait for a turn of an event loop that may not come again.
    entry.thread = nullptr;
    delete thread;
    return true;
}

// Ends and waits for every media thread still there; true when none is left.
bool endMediaThreads(QDeadlineTimer deadline) {
    const QList<std::shared_ptr<MediaThread>> threads = std::exchange(mediaThreads(), {});
    for (const auto& entry : threads)
        endMediaThread(*entry);
    bool all = true;
    for (const auto& entry : threads) {
        if (!joinMediaThread(*entry, deadline)) {
            mediaThreads() << entry;
            all = false;
        }
    }
    return all;
}

// A release after the event loop has ended waits for its thread, within one deadline for them all.
void releaseMediaThread(const std::shared_ptr<MediaThread>& entry) {
    if (!entry)
        return;
    endMediaThread(*entry);
    if (quitting && joinMediaThread(*entry, exitDeadline))
        mediaThreads().removeAll(entry);
}

// A player nobody released, or one whose teardown outlasted the deadline, must not run on while the exit handlers
// destroy Qt's globals: then the process ends at once, with its status. main has returned by then, so what the
// application saves as it closes is saved; the standard streams are flushed. Asked again when the event loop ends, so
// that it runs before the destructors of the globals the players made (exit handlers run in the reverse order of their
// making).
#if defined(__GLIBC__)
void endExitWhilePlaying(int status, void*) {
    bool running = picturesStillMade();
    for (const auto& entry : std::as_const(mediaThreads()))
        running = running || (entry->thread != nullptr && !entry->thread->isFinished());
    if (running) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
}
#endif

void endExitWhenPlaying() {
#if defined(__GLIBC__)
    on_exit(endExitWhilePlaying, nullptr);
#endif
}

void watchExit() {
    static bool watched = false;
    if (watched)
        return;
    watched = true;
    endExitWhenPlaying();
    // Where a test or a program deletes its application object, the threads end before it goes. A player
    // whose teardown still runs (an open waiting on the network) would use the toolkit as it is destroyed:
    // then the process ends here, without tearing down under it.
    qAddPostRoutine([] {
        endPictureThread();
        if (!endMediaThreads(QDeadlineTimer(kAppGoingWaitMs))) {
            std::fputs("[media] a player was still ending as the application object went: exiting now\n", stderr);
            std::fflush(nullptr);
            std::_Exit(EXIT_FAILURE);
        }
    });
    // The client's application object outlives main, so its post routines never run: from the end of its
    // event loop on, what releases the players waits for them, and no picture is made.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
        quitting = true;
        exitDeadline = QDeadlineTimer(kExitWaitMs);
        endPictureThread();
        endExitWhenPlaying();
    });
}

// Where frames meet the picture that shows them: frames arrive on the player's threads, become images on
// the picture thread, and the picture lives on the window's thread and may go first.
struct FrameSlot {
    QMutex mutex;
    QVideoFrame waiting;        // the newest frame not yet turned into an image
    QImage latest;              // the newest image
    bool busy = false;          // an image is being made or waits for the window
    QWidget* picture = nullptr; // cleared when the picture goes, under the mutex
    std::function<void()> take; // on the window's thread
};

void makeImage(const std::shared_ptr<FrameSlot>& slot);

// With the slot's mutex held: the waiting frame, if any, goes to the picture thread.
void convertWaiting(const std::shared_ptr<FrameSlot>& slot) {
    slot->busy = slot->waiting.isValid() && onPictureThread([slot] { makeImage(slot); });
}

// One image in the making or waiting for a repaint at a time, so a busy window skips frames rather than
// queueing them. The frame is our own reference: the sink hands over its current frame, which the back end
// may replace from another thread while the conversion still reads it.
void offerFrame(const std::shared_ptr<FrameSlot>& slot, const QVideoFrame& delivered) {
    const QVideoFrame frame(delivered);
    if (!frame.isValid())
        return;
    const QMutexLocker lock(&slot->mutex);
    if (!slot->picture)
        return;
    slot->waiting = frame;
    if (!slot->busy)
        convertWaiting(slot);
}

// On the picture thread.
void makeImage(const std::shared_ptr<FrameSlot>& slot) {
    QVideoFrame frame;
    {
        const QMutexLocker lock(&slot->mutex);
        frame = std::exchange(slot->waiting, QVideoFrame());
    }
    const QImage image = frame.isValid() && !picturesStopping() ? frameImage(frame) : QImage();
    frame = QVideoFrame();
    const QMutexLocker lock(&slot->mutex);
    if (!slot->picture || picturesStopping()) {
        slot->waiting = QVideoFrame();
        slot->busy = false;
        return;
    }
    if (image.isNull()) {
        convertWaiting(slot);
        return;
    }
    slot->latest = image;
    QMetaObject::invokeMethod(
        slot->picture, [slot] { slot->take(); }, Qt::QueuedConnection);
}

// The player's picture, drawn by the widget itself. The toolkit's video widget brings a native child
// window with a GL renderer of its own; next to the web engine's renderer in the same top-level window
// the two take the window's surface from each other and it stops painting for good. Here the frames are
// turned into images on the picture thread and painted like any other widget.
class VideoPicture : public QWidget {
public:
    explicit VideoPicture(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("videoPicture"));
        setAttribute(Qt::WA_OpaquePaintEvent);
        slot_->picture = this;
        slot_->take = [this] {
            {
                const QMutexLocker lock(&slot_->mutex);
                frame_ = slot_->latest;
                // A frame that came while this one was on its way is the next.
                convertWaiting(slot_);
            }
            update();
        };
    }

    ~VideoPicture() override {
        const QMutexLocker lock(&slot_->mutex);
        slot_->picture = nullptr;
        slot_->waiting = QVideoFrame();
    }

    std::shared_ptr<FrameSlot> slot() const { return slot_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        if (frame_.isNull())
            return;
        QSize size = frame_.size();
        size.scale(this->size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, frame_);
    }

private:
    std::shared_ptr<FrameSlot> slot_ = std::make_shared<FrameSlot>();
    QImage frame_;
};

using Status = vl::services::MediaPlayback::Status;
constexpr int kInfiniteLoops = vl::services::MediaPlayback::kInfinite;

// What the player's thread reports, handed to the window's thread.
struct PlayerReport {
    std::function<void(int source, Status)> status;
    std::function<void(int source)> error;
    std::function<void(qint64)> position;
    std::function<void(qint64)> duration;
    std::function<void(bool)> playing;
};

// The player itself, on a thread of its own: the FFmpeg back end opens a source synchronously on the
// player's thread and reads it there as far as the format needs, which would hold the window for as long
// as the source takes to give it (or forever, when it stalls).
class PlayerEngine : public QObject {
public:
    PlayerEngine(QObject* parent, std::shared_ptr<FrameSlot> frames, PlayerReport report)
        : QObject(parent), report_(std::move(report)) {
        audio_ = new QAudioOutput(&player_);
        player_.setAudioOutput(audio_);
        if (frames) {
            sink_ = new QVideoSink(this);
            player_.setVideoSink(sink_);
            // No context object: called on the delivering thread, which does the conversion.
            QObject::connect(sink_, &QVideoSink::videoFrameChanged,
                             [frames](const QVideoFrame& frame) { offerFrame(frames, frame); });
        }
        QObject::connect(&player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            switch (status) {
            case QMediaPlayer::LoadedMedia:
            case QMediaPlayer::BufferedMedia:
                report_.status(source_, Status::Ready);
                break;
            case QMediaPlayer::InvalidMedia:
                report_.status(source_, Status::Invalid);
                break;
            case QMediaPlayer::EndOfMedia:
                if (!loopAgain())
                    report_.status(source_, Status::Ended);
                break;
            default:
                report_.status(source_, Status::Loading);
                break;
            }
        });
        QObject::connect(&player_, &QMediaPlayer::errorOccurred, this,
                         [this](QMediaPlayer::Error error, const QString&) {
                             if (error != QMediaPlayer::NoError)
                                 report_.error(source_);
                         });
        QObject::connect(&player_, &QMediaPlayer::positionChanged, this, [this](qint64 ms) { report_.position(ms); });
        QObject::connect(&player_, &QMediaPlayer::durationChanged, this, [this](qint64 ms) { report_.duration(ms); });
        QObject::connect(
            &player_, &QMediaPlayer::playbackStateChanged, this,
            [this](QMediaPlayer::PlaybackState state) { report_.playing(state == QMediaPlayer::PlayingState); });
    }

    // The picture's renderer ends before the player stops: a paused player's stop wakes the renderer for one
    // more picture and then, unlocked, empties the sink's current frame, the one the renderer is handing over.
    ~PlayerEngine() override {
        player_.setVideoSink(nullptr); // waits for the renderer to end
        player_.stop();
    }

    void stop() {
        if (!sink_) {
            player_.stop();
            return;
        }
        player_.setVideoSink(nullptr);
        player_.stop();
        player_.setVideoSink(sink_);
    }

    void setSource(int source, const QUrl& url) {
        source_ = source;
        played_ = 0;
        player_.setSource(url);
    }
    void setLoops(int loops) { loops_ = loops; }
    void setVolume(float volume) { audio_->setVolume(volume); }
    QMediaPlayer& player() { return player_; }

private:
    // The FFmpeg back end of this Qt ends at the last frame whatever the loops asked, so the loops are
    // played here: back to the start, on a later turn than the status that said it ended.
    bool loopAgain() {
        ++played_;
        if (loops_ != kInfiniteLoops && played_ >= loops_) {
            played_ = 0;
            return false;
        }
        QTimer::singleShot(0, this, [this] {
            player_.setPosition(0);
            player_.play();
        });
        return true;
    }

    QMediaPlayer player_;
    QAudioOutput* audio_ = nullptr;
    QVideoSink* sink_ = nullptr;
    PlayerReport report_;
    int source_ = 0;
    int loops_ = 1;
    int played_ = 0; // times played to the end since the source was set
};

class QtMediaPlayback : public vl::services::MediaPlayback {
public:
    QtMediaPlayback(QWidget* videoParent, bool withVideo) {
        std::shared_ptr<FrameSlot> frames;
        if (withVideo) {
            video_ = new VideoPicture(videoParent);
            frames = video_->slot();
        }
        auto* worker = new QObject;
        thread_ = startMediaThread(QStringLiteral("media player"), worker);
        // Reports come back through the application object, which outlives every player; the owner is
        // cleared (on the window's thread) when this player goes first.
        const auto owner = owner_;
        const auto onWindow = [owner](std::function<void(QtMediaPlayback&)> call) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), [owner, call] {
                if (*owner)
                    call(**owner);
            });
        };
        PlayerReport report;
        report.status = [onWindow](int source, Status status) {
            onWindow([source, status](QtMediaPlayback& self) { self.statusOf(source, status); });
        };
        report.error = [onWindow](int source) {
            onWindow([source](QtMediaPlayback& self) {
                if (source == self.source_ && self.onError)
                    self.onError();
            });
        };
        report.position = [onWindow](qint64 ms) {
            onWindow([ms](QtMediaPlayback& self) {
                self.position_ = ms;
                if (self.onPosition)
                    self.onPosition(ms);
            });
        };
        report.duration = [onWindow](qint64 ms) {
            onWindow([ms](QtMediaPlayback& self) {
                self.duration_ = ms;
                if (self.onDuration)
                    self.onDuration(ms);
            });
        };
        report.playing = [onWindow](bool playing) {
            onWindow([playing](QtMediaPlayback& self) {
                self.playing_ = playing;
                if (self.onPlayingChanged)
                    self.onPlayingChanged(playing);
            });
        };
        const auto engine = engine_;
        QMetaObject::invokeMethod(
            worker, [engine, worker, frames, report] { *engine = new PlayerEngine(worker, frames, report); });
    }

    ~QtMediaPlayback() override {
        *owner_ = nullptr;
        delete video_.data();
        // The player may still be inside an open: it ends once it gets control back, and the thread
        // object goes with it.
        releaseMediaThread(thread_);
    }

    QWidget* videoWidget() const override { return video_.data(); }
    void setSource(const QUrl& url) override {
        const int source = ++source_;
        position_ = duration_ = 0;
        run([source, url](PlayerEngine& engine) { engine.setSource(source, url); });
    }
    void setLoops(int loops) override {
        loops_ = loops == kInfinite ? kInfinite : std::max(loops, 1);
        run([loops = loops_](PlayerEngine& engine) { engine.setLoops(loops); });
    }
    int loops() const override { return loops_; }
    void setVolume(float volume) override {
        volume_ = volume;
        run([volume](PlayerEngine& engine) { engine.setVolume(volume); });
    }
    float volume() const override { return volume_; }
    void play() override {
        playing_ = true;
        run([](PlayerEngine& engine) { engine.player().play(); });
    }
    void pause() override {
        playing_ = false;
        run([](PlayerEngine& engine) { engine.player().pause(); });
    }
    void stop() override {
        playing_ = false;
        run([](PlayerEngine& engine) { engine.stop(); });
    }
    bool isPlaying() const override { return playing_; }
    qint64 duration() const override { return duration_; }
    qint64 position() const override { return position_; }
    void setPosition(qint64 ms) override {
        position_ = ms;
        run([ms](PlayerEngine& engine) { engine.player().setPosition(ms); });
    }

private:
    // In order, on the player's thread, after the player is made; nothing once its thread is ending.
    void run(std::function<void(PlayerEngine&)> call) {
        QObject* worker = thread_->worker;
        if (worker == nullptr)
            return;
        const auto engine = engine_;
        QMetaObject::invokeMethod(worker, [engine, call] {
            if (*engine)
                call(**engine);
        });
    }

    // Only what the current source reports: a player told to stop and take another source still reports
    // on the one it had.
    void statusOf(int source, Status status) {
        if (source == source_ && onStatus)
            onStatus(status);
    }

    std::shared_ptr<QtMediaPlayback*> owner_ = std::make_shared<QtMediaPlayback*>(this);
    std::shared_ptr<PlayerEngine*> engine_ = std::make_shared<PlayerEngine*>(nullptr); // on the player's thread
    std::shared_ptr<MediaThread> thread_;
    QPointer<VideoPicture> video_;
    int source_ = 0;
    int loops_ = 1;
    float volume_ = 1.0f;
    bool playing_ = false;
    qint64 duration_ = 0;
    qint64 position_ = 0;
};

// One grab's player and sink, on the grab's thread. Frames come through a queued connection, so the
// conversion reads a copy taken as the frame was handed over.
class FrameGrab : public QObject {
public:
    using Answer = std::function<void(const QImage&)>;

    FrameGrab(QObject* parent, Answer answer) : QObject(parent), answer_(std::move(answer)) {
        inbox_->grab = this;
        player_.setVideoSink(&sink_);
        // One frame at a time goes to the picture thread; the next is tried when one gives no image.
        QObject::connect(&sink_, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
            if (!frame.isValid() || answered_ || converting_)
                return;
            converting_ = onPictureThread([inbox = inbox_, frame] {
                const QImage image = picturesStopping() ? QImage() : frameImage(frame);
                const QMutexLocker lock(&inbox->mutex);
                if (FrameGrab* grab = inbox->grab)
                    QMetaObject::invokeMethod(
                        grab, [grab, image] { grab->converted(image); }, Qt::QueuedConnection);
            });
        });
        QObject::connect(&player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::InvalidMedia || status == QMediaPlayer::EndOfMedia)
                once({});
        });
        QObject::connect(&player_, &QMediaPlayer::errorOccurred, this,
                         [this](QMediaPlayer::Error error, const QString&) {
                             if (error != QMediaPlayer::NoError)
                                 once({});
                         });
    }

    // The renderer ends before the player stops, as with every player here.
    ~FrameGrab() override {
        {
            const QMutexLocker lock(&inbox_->mutex);
            inbox_->grab = nullptr;
        }
        player_.setVideoSink(nullptr);
        player_.stop();
    }

    // Silent: no audio output.
    void start(const QUrl& url) {
        player_.setSource(url);
        player_.play();
    }

private:
    // Where the picture thread's images come back; cleared (under the mutex) when the grab goes.
    struct Inbox {
        QMutex mutex;
        FrameGrab* grab = nullptr;
    };

    void converted(const QImage& image) {
        converting_ = false;
        if (!image.isNull())
            once(image);
    }

    void once(const QImage& image) {
        if (answered_)
            return;
        answered_ = true;
        answer_(image);
        QMetaObject::invokeMethod(
            this,
            [this] {
                player_.setVideoSink(nullptr);
                player_.stop();
            },
            Qt::QueuedConnection);
    }

    Answer answer_;
    std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
    QVideoSink sink_; // outlives the player, which is declared after it
    QMediaPlayer player_;
    bool answered_ = false;
    bool converting_ = false;
};

// The player of a grab runs on a thread of its own: the FFmpeg back end opens an address synchronously on
// the player's thread, which would freeze the window for as long as the server takes (or forever, when it
// never answers).
class QtMediaFirstFrame : public vl::services::MediaFirstFrame {
public:
    QtMediaFirstFrame() {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, &anchor_, [this] { finish({}); });
    }

    ~QtMediaFirstFrame() override {
        *owner_ = nullptr;
        // The worker may still be inside the open: it cleans up and ends once it gets control back, and the
        // thread object goes with it.
        releaseMediaThread(thread_);
    }

    void start(const QUrl& url, int timeoutMs) override {
        if (started_)
            return;
        started_ = true;
        const QString scheme = url.scheme().toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
            finish({});
            return;
        }
        timer_.start(std::max(timeoutMs, 1));
        auto* worker = new QObject;
        thread_ = startMediaThread(QStringLiteral("media first frame"), worker);
        // Back on the UI thread through the application object, which outlives every grab; the owner is
        // cleared there (also on the UI thread) when the grab is deleted first.
        auto answer = [owner = owner_](const QImage& image) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), [owner, image] {
                if (*owner)
                    (*owner)->finish(image);
            });
        };
        QMetaObject::invokeMethod(worker, [worker, url, answer] { (new FrameGrab(worker, answer))->start(url); });
    }

private:
    // Answers on a later turn: the owner may delete this object from onDone.
    void finish(const QImage& image) {
        if (done_)
            return;
        done_ = true;
        timer_.stop();
        QTimer::singleShot(0, &anchor_, [this, image] {
            if (onDone)
                onDone(image);
        });
    }

    QObject anchor_; // UI-thread calls die with the grab
    std::shared_ptr<QtMediaFirstFrame*> owner_ = std::make_shared<QtMediaFirstFrame*>(this);
    QTimer timer_;
    std::shared_ptr<MediaThread> thread_;
    bool started_ = false;
    bool done_ = false;
};

void chooseBackend() {
    // The FFmpeg back end ships with Qt; the system's GStreamer may lack the elements a player needs and
    // crash on them. Chosen before the first player, unless the environment chose already.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
}

} // namespace

extern "C" __attribute__((visibility("default"))) vl::services::MediaPlayback* VlMediaPlayerModuleCreate(
    QWidget* videoParent, bool withVideo) {
    chooseBackend();
    return new QtMediaPlayback(videoParent, withVideo);
}

extern "C" __attribute__((visibility("default"))) vl::services::MediaFirstFrame* VlMediaPlayerModuleFirstFrame() {
    chooseBackend();
    return new QtMediaFirstFrame();
}
