// The players the application loads with its first video or sound, over Qt Multimedia.
#include "velmora/services/media_playback.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QMediaPlayer>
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
#include <cstdlib>
#include <cstring>
#include <memory>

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

// Player threads still running when the application ends are waited for, briefly, before Qt's own globals go:
// a player made just before the end may be loading the media back end on its thread at that moment.
void waitForMediaThreads();

QList<QPointer<QThread>>& mediaThreads() {
    static QList<QPointer<QThread>> threads;
    return threads;
}

QThread* startMediaThread(const QString& name, QObject* worker) {
    auto* thread = new QThread;
    thread->setObjectName(name);
    worker->moveToThread(thread);
    QList<QPointer<QThread>>& threads = mediaThreads();
    if (threads.isEmpty())
        qAddPostRoutine(waitForMediaThreads);
    threads.removeAll(nullptr);
    threads << thread;
    thread->start();
    return thread;
}

void waitForMediaThreads() {
    for (const QPointer<QThread>& thread : std::as_const(mediaThreads()))
        if (thread) {
            thread->quit();
            thread->wait(3000);
        }
    mediaThreads().clear();
}

// Where frames meet the picture that shows them: frames arrive on the player's threads, the picture lives
// on the window's thread and may go first.
struct FrameSlot {
    QMutex mutex;
    QImage latest;
    bool posted = false;
    QWidget* picture = nullptr; // cleared when the picture goes, under the mutex
    std::function<void()> take; // on the window's thread
};

// Turned into an image on the delivering thread; one repaint in flight at a time, so a busy window skips
// frames rather than queueing them.
void offerFrame(const std::shared_ptr<FrameSlot>& slot, const QVideoFrame& frame) {
    if (!frame.isValid())
        return;
    const QImage image = frameImage(frame);
    if (image.isNull())
        return;
    const QMutexLocker lock(&slot->mutex);
    slot->latest = image;
    if (slot->posted || !slot->picture)
        return;
    slot->posted = true;
    QMetaObject::invokeMethod(
        slot->picture, [slot] { slot->take(); }, Qt::QueuedConnection);
}

// The player's picture, drawn by the widget itself. The toolkit's video widget brings a native child
// window with a GL renderer of its own; next to the web engine's renderer in the same top-level window
// the two take the window's surface from each other and it stops painting for good. Here the frames are
// turned into images on the thread that delivers them and painted like any other widget.
class VideoPicture : public QWidget {
public:
    explicit VideoPicture(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("videoPicture"));
        setAttribute(Qt::WA_OpaquePaintEvent);
        slot_->picture = this;
        slot_->take = [this] {
            {
                const QMutexLocker lock(&slot_->mutex);
                slot_->posted = false;
                frame_ = slot_->latest;
            }
            update();
        };
    }

    ~VideoPicture() override {
        const QMutexLocker lock(&slot_->mutex);
        slot_->picture = nullptr;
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

    ~PlayerEngine() override {
        player_.stop();
        player_.setVideoOutput(static_cast<QObject*>(nullptr));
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
        worker_ = new QObject;
        thread_ = startMediaThread(QStringLiteral("media player"), worker_);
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
        QObject* worker = worker_;
        QMetaObject::invokeMethod(
            worker_, [engine, worker, frames, report] { *engine = new PlayerEngine(worker, frames, report); });
    }

    ~QtMediaPlayback() override {
        *owner_ = nullptr;
        delete video_.data();
        // The player may still be inside an open: it ends once it gets control back, and the thread
        // object goes with it.
        QObject* worker = worker_;
        QThread* thread = thread_;
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        QMetaObject::invokeMethod(worker, [worker] {
            delete worker; // and the player with it
            QThread::currentThread()->quit();
        });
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
        run([](PlayerEngine& engine) { engine.player().stop(); });
    }
    bool isPlaying() const override { return playing_; }
    qint64 duration() const override { return duration_; }
    qint64 position() const override { return position_; }
    void setPosition(qint64 ms) override {
        position_ = ms;
        run([ms](PlayerEngine& engine) { engine.player().setPosition(ms); });
    }

private:
    // In order, on the player's thread, after the player is made.
    void run(std::function<void(PlayerEngine&)> call) {
        const auto engine = engine_;
        QMetaObject::invokeMethod(worker_, [engine, call] {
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
    QThread* thread_ = nullptr;
    QObject* worker_ = nullptr;
    QPointer<VideoPicture> video_;
    int source_ = 0;
    int loops_ = 1;
    float volume_ = 1.0f;
    bool playing_ = false;
    qint64 duration_ = 0;
    qint64 position_ = 0;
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
        if (!thread_)
            return;
        // The worker may still be inside the open: it cleans up and ends once it gets control back, and the
        // thread object goes with it.
        QObject* worker = worker_;
        QThread* thread = thread_;
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        QMetaObject::invokeMethod(worker, [worker] {
            delete worker;
            QThread::currentThread()->quit();
        });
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
        worker_ = new QObject;
        thread_ = startMediaThread(QStringLiteral("media first frame"), worker_);
        // Back on the UI thread through the application object, which outlives every grab; the owner is
        // cleared there (also on the UI thread) when the grab is deleted first.
        auto answer = [owner = owner_](const QImage& image) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), [owner, image] {
                if (*owner)
                    (*owner)->finish(image);
            });
        };
        QObject* worker = worker_;
        QMetaObject::invokeMethod(worker_, [worker, url, answer] {
            // Silent: no audio output. Children of the worker, deleted with it on this thread.
            auto* player = new QMediaPlayer(worker);
            auto* sink = new QVideoSink(worker);
            auto answered = std::make_shared<bool>(false);
            auto once = [player, answered, answer](const QImage& image) {
                if (*answered)
                    return;
                *answered = true;
                answer(image);
                QMetaObject::invokeMethod(
                    player, [player] { player->stop(); }, Qt::QueuedConnection);
            };
            player->setVideoOutput(sink);
            QObject::connect(sink, &QVideoSink::videoFrameChanged, worker, [once](const QVideoFrame& frame) {
                if (!frame.isValid())
                    return;
                const QImage image = frameImage(frame);
                if (!image.isNull())
                    once(image);
            });
            QObject::connect(player, &QMediaPlayer::mediaStatusChanged, worker,
                             [once](QMediaPlayer::MediaStatus status) {
                                 if (status == QMediaPlayer::InvalidMedia || status == QMediaPlayer::EndOfMedia)
                                     once({});
                             });
            QObject::connect(player, &QMediaPlayer::errorOccurred, worker,
                             [once](QMediaPlayer::Error error, const QString&) {
                                 if (error != QMediaPlayer::NoError)
                                     once({});
                             });
            player->setSource(url);
            player->play();
        });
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
    QThread* thread_ = nullptr;
    QObject* worker_ = nullptr;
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
