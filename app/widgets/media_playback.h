#pragma once
// Players for videos and sound. Qt Multimedia is held by a module of its own that is loaded with the
// first player, so a start that shows no media never maps it (nor the sound server and codec libraries
// it brings).

#include "velmora/services/media_playback.h"

#include <QCache>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QUrl>

#include <deque>
#include <functional>
#include <map>
#include <memory>

class QWidget;

namespace vl {

using MediaPlayback = services::MediaPlayback;

// Null when the media module cannot be loaded (reported once).
std::unique_ptr<MediaPlayback> createMediaPlayback(QWidget* videoParent, bool withVideo);
// A one-shot first-frame grab from the same module; null when it cannot be loaded.
std::unique_ptr<services::MediaFirstFrame> createMediaFirstFrame();

// First frames of videos by address, for lists that show a still of each video: at most kParallel grabs
// at a time (each one is a whole player), the rest wait their turn; frames are kept scaled down, a few
// dozen at most; an address that gave no frame is not tried again. http and https only.
class VideoFirstFrames final : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<std::unique_ptr<services::MediaFirstFrame>()>;
    static constexpr int kParallel = 2;
    static constexpr int kTimeoutMs = 10000;
    static constexpr int kMaxSide = 640;
    static constexpr int kMaxBytes = 8 * 1024 * 1024;
    static constexpr int kMaxFailed = 256;

    explicit VideoFirstFrames(QObject* parent = nullptr, Factory factory = createMediaFirstFrame);
    ~VideoFirstFrames() override;

    // The frame when it is there; otherwise null, and the grab is queued (once per address).
    QImage frame(const QUrl& url);
    bool failed(const QUrl& url) const { return failed_.contains(url.toString()); }
    int running() const { return int(running_.size()); }
    // Drops waiting grabs, e.g. when the list shows another conversation.
    void clearQueue() { queue_.clear(); }

signals:
    // A grab ended; null when it gave no frame.
    void finished(const QUrl& url, const QImage& frame);

private:
    void pump();
    void done(QString key, QImage image);

    Factory factory_;
    QCache<QString, QImage> frames_;
    QSet<QString> failed_;
    std::deque<QString> queue_;
    std::map<QString, std::unique_ptr<services::MediaFirstFrame>> running_;
};

} // namespace vl
