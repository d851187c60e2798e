#pragma once

#include "app/images/picture_decode.h"
#include "kit/async/life_guard.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>

#include <chrono>
#include <list>
#include <optional>
#include <vector>

class QWidget;

namespace vl {

// How many slow-lane decodes are rendering now, and raster ones reading (for tests and probes).
int slowDecodesRunning();
int rasterDecodesRunning();

// The one way the app decodes picture bytes it fetched: decodeImageNow in a picture worker (picture_worker.h),
// answered on the caller's thread, which never waits. Raster formats go to a lane of two of their own, so that
// a slow picture delays neither them nor quitting (no decode still running in either lane is waited for at
// exit). A decode past the worker's bounds, or whose worker is gone, answers a null image and no size. Work
// whose owner is gone (`wanted` dead) before a lane takes it is skipped and answers a null image.
QCoro::Task<DecodedImage> decodeImage(QByteArray bytes, QSize box, Qt::AspectRatioMode mode, kit::LifeToken wanted);

// One picture's bytes decoded at the largest size it was shown at so far: asked again only when it is shown
// larger than the image held (or, covering, a part of it not held), and never above its own size. Views that
// share it draw the image scaled down, sized by the image's own proportions (a covering view may hold only the
// picture's centre). A picture that is unreadable or past the pixel bound stays refused; one whose decode went
// unanswered (its worker killed or timed out) is not refused, and is asked again.
// All instances together hold at most kDecodedPictureBudget, past it only pictures on screen: the image of a
// picture shown least recently goes (decoded() turns false, with no signal) and is decoded again at its next
// show(), so views ask on every paint. Images are kept without text, and a copy a view makes of the image is
// held, counted and let go with it.
class ScaledPicture final : public QObject {
    Q_OBJECT
public:
    explicit ScaledPicture(QObject* parent = nullptr);
    ~ScaledPicture() override;

    // New bytes: the image held goes. Empty bytes hold no picture.
    void setBytes(QByteArray bytes);
    // Asks for the picture as shown in `box` (device pixels; see decodedSize). A box with no side above 0
    // asks nothing. `view` is the widget that shows it: while one of its views is on screen (visible and not
    // cut away by what holds it), the budget does not let its image go.
    void show(QSize box, Qt::AspectRatioMode mode, const QWidget* view = nullptr);

    bool hasBytes() const { return !bytes_.isEmpty(); }
    // A decode has ended and its image is held: image() is the picture, or null when it was refused.
    bool decoded() const { return refused_ || !image_.isNull(); }
    bool refused() const { return refused_; }
    // A decode of it is running now.
    bool decoding() const { return running_; }
    const QImage& image() const { return image_; }
    // The picture's own size once its first decode ended (kept when the image goes for the budget).
    QSize size() const { return size_; }
    // A copy of image() its one view draws instead (filtered, say): counted in the budget with the image, and
    // let go with it and whenever a new image comes (views make it again on `changed`). Null when there is none.
    void setViewCopy(QImage copy);
    const QImage& viewCopy() const { return viewCopy_; }
    // Whether one of the views that showed it is on screen now.
    bool onScreen() const;

    // What all instances hold decoded now, in bytes (for tests and probes).
    static qint64 heldBytes();

signals:
    void changed();

private:
    // A part of the picture at a scale: `part` in the picture's own pixels, centred.
    struct Span {
        double scale = 0;
        QSizeF part;
    };
    QCoro::Task<void> decode(QSize box, Qt::AspectRatioMode mode, std::optional<Span> span);
    Span spanOf(QSize box, Qt::AspectRatioMode mode) const;
    bool holds(const Span& have, const Span& want) const;
    void hold(QImage image, const Span& span);
    void recount();
    void trim();
    void drop();

    QByteArray bytes_;
    QImage image_;
    QImage viewCopy_;
    qint64 counted_ = 0; // what image_ and viewCopy_ add to the budget's count
    Span held_;
    QSize size_;
    bool refused_ = false;
    bool running_ = false;
    // After a decode went unanswered, no other is asked until then; the pause doubles while they go unanswered.
    static constexpr std::chrono::milliseconds kFirstPause{500};
    static constexpr std::chrono::milliseconds kLongestPause{60000};
    std::chrono::steady_clock::time_point pausedUntil_;
    std::chrono::milliseconds pause_{0};
    bool atLargest_ = false;          // a larger decode failed: the image held is as large as it gets
    std::optional<Span> runningSpan_; // what the running decode gives, when the picture's size is known
    std::optional<std::pair<QSize, Qt::AspectRatioMode>> next_;
    std::list<ScaledPicture*>::iterator recent_; // its place among the pictures holding an image
    bool listed_ = false;
    std::vector<QPointer<const QWidget>> views_; // the widgets that showed it
    kit::LifeGuard guard_;                       // renewed with the bytes; last, so its tokens die first
};

} // namespace vl
