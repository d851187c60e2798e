// The players the application loads with its first video or sound, over Qt Multimedia.
#include "velmora/services/media_playback.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QPointer>
#include <QVideoWidget>

namespace {

class QtMediaPlayback : public vl::services::MediaPlayback {
public:
    QtMediaPlayback(QWidget* videoParent, bool withVideo) {
        audio_ = new QAudioOutput(&player_);
        player_.setAudioOutput(audio_);
        if (withVideo) {
            video_ = new QVideoWidget(videoParent);
            video_->setAspectRatioMode(Qt::KeepAspectRatio);
            player_.setVideoOutput(video_);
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
    void setSource(const QUrl& url) override { player_.setSource(url); }
    void setLoops(int loops) override { player_.setLoops(loops == kInfinite ? QMediaPlayer::Infinite : loops); }
    int loops() const override { return player_.loops() == QMediaPlayer::Infinite ? kInfinite : player_.loops(); }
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
    QMediaPlayer player_;
    QAudioOutput* audio_ = nullptr;
    QPointer<QVideoWidget> video_;
};

} // namespace

extern "C" __attribute__((visibility("default"))) vl::services::MediaPlayback* VlMediaPlayerModuleCreate(
    QWidget* videoParent, bool withVideo) {
    // The FFmpeg back end ships with Qt; the system's GStreamer may lack the elements a player needs and
    // crash on them. Chosen before the first player, unless the environment chose already.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    return new QtMediaPlayback(videoParent, withVideo);
}
