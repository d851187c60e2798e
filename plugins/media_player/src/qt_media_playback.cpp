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

// The player's picture, drawn by the widget itself. The toolkit's video widget brings a native child
// window with a GL renderer of its own; next to the web engine's renderer in the same top-level window
// the two take the window's surface from each other and it stops painting for good. Here the frames are
// turned into images on the thread that delivers them and painted like any other widget.
class VideoPicture : public QWidget {
public:
    explicit VideoPicture(QWidget* parent) : QWidget(parent), sink_(new QVideoSink(this)) {
        setObjectName(QStringLiteral("videoPicture"));
        setAttribute(Qt::WA_OpaquePaintEvent);
        shared_->picture = this;
        // No context object: called on the delivering thread, which does the conversion.
        QObject::connect(sink_, &QVideoSink::videoFrameChanged, [shared = shared_](const QVideoFrame& frame) {
            if (!frame.isValid())
                return;
            const QImage image = frameImage(frame);
            if (image.isNull())
                return;
            const QMutexLocker lock(&shared->mutex);
            shared->latest = image;
            // One repaint in flight at a time: a busy window skips frames rather than queueing them.
            if (shared->posted || !shared->picture)
                return;
            shared->posted = true;
            QMetaObject::invokeMethod(
                shared->picture, [shared] { shared->picture->take(); }, Qt::QueuedConnection);
        });
    }

    ~VideoPicture() override {
        const QMutexLocker lock(&shared_->mutex);
        shared_->picture = nullptr;
    }

    QVideoSink* sink() const { return sink_; }
    // The frame shown last, null before the first.
    QImage frame() const { return frame_; }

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
    struct Shared {
        QMutex mutex;
        QImage latest;
        bool posted = false;
        VideoPicture* picture = nullptr; // cleared when the widget goes, under the mutex
    };

    void take() {
        {
            const QMutexLocker lock(&shared_->mutex);
            shared_->posted = false;
            frame_ = shared_->latest;
        }
        update();
    }

    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    QVideoSink* sink_;
    QImage frame_;
};

class QtMediaPlayback : public vl::services::MediaPlayback {
public:
    QtMediaPlayback(QWidget* videoParent, bool withVideo) {
        audio_ = new QAudioOutput(&player_);
        player_.setAudioOutput(audio_);
        if (withVideo) {
            video_ = new VideoPicture(videoParent);
            player_.setVideoSink(video_->sink());
        }
        QObject::connect(&player_, &QMediaPlayer::mediaStatusChanged, &player_,
                         [this](QMediaPlayer::MediaStatus status) {
                             if (!onStatus)
                                 return;
                             switch (status) {
                             case QMediaPlayer::LoadedMedia:
                             case QMediaPlayer::BufferedMedia:
                                 onStatus(Status::Ready);
                                 break;
                             case QMediaPlayer::InvalidMedia:
                                 onStatus(Status::Invalid);
                                 break;
                             case QMediaPlayer::EndOfMedia:
                                 if (loopAgain())
                                     break;
                                 onStatus(Status::Ended);
                                 break;
                             default:
                                 onStatus(Status::Loading);
                                 break;
                             }
                         });
        QObject::connect(&player_, &QMediaPlayer::errorOccurred, &player_,
                         [this](QMediaPlayer::Error error, const QString&) {
                             if (error != QMediaPlayer::NoError && onError)
                                 onError();
                         });
        QObject::connect(&player_, &QMediaPlayer::positionChanged, &player_, [this](qint64 ms) {
            if (onPosition)
                onPosition(ms);
        });
        QObject::connect(&player_, &QMediaPlayer::durationChanged, &player_, [this](qint64 ms) {
            if (onDuration)
                onDuration(ms);
        });
        QObject::connect(&player_, &QMediaPlayer::playbackStateChanged, &player_,
                         [this](QMediaPlayer::PlaybackState state) {
                             if (onPlayingChanged)
                                 onPlayingChanged(state == QMediaPlayer::PlayingState);
                         });
    }

    ~QtMediaPlayback() override {
        player_.stop();
        if (video_) {
            player_.setVideoOutput(static_cast<QObject*>(nullptr));
            delete video_.data();
        }
    }

    QWidget* videoWidget() const override { return video_.data(); }
    void setSource(const QUrl& url) override {
        played_ = 0;
        player_.setSource(url);
    }
    void setLoops(int loops) override { loops_ = loops == kInfinite ? kInfinite : std::max(loops, 1); }
    int loops() const override { return loops_; }
    void setVolume(float volume) override { audio_->setVolume(volume); }
    float volume() const override { return audio_->volume(); }
    void play() override { player_.play(); }
    void pause() override { player_.pause(); }
    void stop() override { player_.stop(); }
    bool isPlaying() const override { return player_.playbackState() == QMediaPlayer::PlayingState; }
    qint64 duration() const override { return player_.duration(); }
    qint64 position() const override { return player_.position(); }
    void setPosition(qint64 ms) override { player_.setPosition(ms); }

private:
    // The FFmpeg back end of this Qt ends at the last frame whatever the loops asked, so the loops are
    // played here: back to the start, on a later turn than the status that said it ended.
    bool loopAgain() {
        ++played_;
        if (loops_ != kInfinite && played_ >= loops_) {
            played_ = 0;
            return false;
        }
        QTimer::singleShot(0, &player_, [this] {
            player_.setPosition(0);
            player_.play();
        });
        return true;
    }

    QMediaPlayer player_;
    int loops_ = 1;
    int played_ = 0; // times played to the end since the source was set
    QAudioOutput* audio_ = nullptr;
    QPointer<VideoPicture> video_;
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
        thread_ = new QThread;
        thread_->setObjectName(QStringLiteral("media first frame"));
        worker_ = new QObject;
        worker_->moveToThread(thread_);
        thread_->start();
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
