// Sound and video playback over Qt Multimedia, implemented by the media player module
// (plugins/media_player), which the application loads with its first player. Plain C++ with callbacks:
// the module knows nothing of the application.
#ifndef VELMORA_SERVICES_MEDIA_PLAYBACK_H_
#define VELMORA_SERVICES_MEDIA_PLAYBACK_H_

#include <QImage>
#include <QUrl>
#include <QtGlobal>

#include <functional>

class QWidget;

namespace vl::services {

class MediaPlayback {
public:
    enum class Status { Loading, Ready, Invalid, Ended };
    static constexpr int kInfinite = -1;

    virtual ~MediaPlayback() = default;

    // The picture, a child of the parent given at creation; null for sound only.
    virtual QWidget* videoWidget() const = 0;
    virtual void setSource(const QUrl& url) = 0;
    virtual void setLoops(int loops) = 0;
    virtual int loops() const = 0;
    virtual void setVolume(float volume) = 0; // 0 … 1
    virtual float volume() const = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
    virtual qint64 duration() const = 0; // ms
    virtual qint64 position() const = 0; // ms
    virtual void setPosition(qint64 ms) = 0;

    // Called on the UI thread by the player.
    std::function<void(Status)> onStatus;
    std::function<void()> onError;
    std::function<void(qint64)> onPosition;
    std::function<void(qint64)> onDuration;
    std::function<void(bool playing)> onPlayingChanged;
};

// A one-shot grab of a video's first picture: loads the address muted and unseen, waits for the first
// frame, hands it back once and stops. Deleting it cancels the grab.
class MediaFirstFrame {
public:
    virtual ~MediaFirstFrame() = default;
    // onDone is called once, on the UI thread and never from inside start(): the frame, or a null image
    // when the address cannot be played or no frame came within timeoutMs.
    virtual void start(const QUrl& url, int timeoutMs) = 0;

    std::function<void(const QImage&)> onDone;
};

} // namespace vl::services

#endif // VELMORA_SERVICES_MEDIA_PLAYBACK_H_
