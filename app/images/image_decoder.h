#pragma once

#include "kit/async/life_guard.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>
#include <QSize>

#include <optional>

namespace vl {

// Pictures that come over the network are refused past this many pixels, counted from their header before
// anything is decoded: 128 MiB of 32-bit pixels, as much as Qt's readers allocate for one image by default
// (an 8K screenshot passes; a small file that claims a huge canvas does not).
inline constexpr qint64 kMaxImagePixels = qint64(1) << 25;

struct DecodedImage {
    QImage image; // null when the bytes are unreadable or the picture is past kMaxImagePixels
    QSize size;   // the picture's own size, upright; empty when its header cannot be read
};

// The size a picture of `own` size is decoded at to be shown in `box` (device pixels; a side of 0 or less
// is unbounded): fitted inside (Qt::KeepAspectRatio) or covering it (Qt::KeepAspectRatioByExpanding), never
// larger than the picture itself.
QSize decodedSize(QSize own, QSize box, Qt::AspectRatioMode mode);

// Decodes on the calling thread, for the decoder's workers and tests: the orientation its EXIF data gives
// goes into the pixels, and the picture is scaled to `box` as it is read.
DecodedImage decodeImageNow(const QByteArray& bytes, QSize box, Qt::AspectRatioMode mode);

// The one way the app decodes picture bytes it fetched: decodeImageNow on the decoder's own two worker
// threads, answered on the caller's thread. Work whose owner is gone (`wanted` dead) before a worker takes it
// is skipped and answers a null image.
QCoro::Task<DecodedImage> decodeImage(QByteArray bytes, QSize box, Qt::AspectRatioMode mode, kit::LifeToken wanted);

// One picture's bytes decoded at the largest size it was shown at so far: asked again only when it is shown
// larger than the image held, and never above its own size. Views that share it draw the image scaled down.
// A picture that is unreadable or past the pixel bound stays refused.
class ScaledPicture final : public QObject {
    Q_OBJECT
public:
    explicit ScaledPicture(QObject* parent = nullptr);

    // New bytes: the image held goes. Empty bytes hold no picture.
    void setBytes(QByteArray bytes);
    // Asks for the picture as shown in `box` (device pixels; see decodedSize). A box with no side above 0
    // asks nothing.
    void show(QSize box, Qt::AspectRatioMode mode);

    bool hasBytes() const { return !bytes_.isEmpty(); }
    // A decode has ended: image() is the picture, or null when it was refused.
    bool decoded() const { return decoded_; }
    bool refused() const { return decoded_ && image_.isNull(); }
    const QImage& image() const { return image_; }
    // The picture's own size once its first decode ended.
    QSize size() const { return size_; }

signals:
    void changed();

private:
    QCoro::Task<void> decode(QSize box, Qt::AspectRatioMode mode);

    QByteArray bytes_;
    QImage image_;
    QSize size_;
    bool decoded_ = false;
    bool running_ = false;
    bool atLargest_ = false; // a larger decode failed: the image held is as large as it gets
    QSize runningSize_;      // what the running decode gives, when the picture's size is known
    std::optional<std::pair<QSize, Qt::AspectRatioMode>> next_;
    kit::LifeGuard guard_; // renewed with the bytes; last, so its tokens die first
};

} // namespace vl
