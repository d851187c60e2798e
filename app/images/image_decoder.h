#pragma once

#include "kit/async/life_guard.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>

#include <list>
#include <optional>
#include <vector>

class QWidget;

namespace vl {

// Pictures that come over the network are refused past this many pixels, counted from their header before
// anything is decoded: 128 MiB of 32-bit pixels, as much as Qt's readers allocate for one image by default
// (an 8K screenshot passes; a small file that claims a huge canvas does not).
inline constexpr qint64 kMaxImagePixels = qint64(1) << 25;

// What all ScaledPicture instances hold decoded at once, in bytes (keptBytes): past it, the pictures shown least
// recently let their images go. The one shown last always stays (at most a picture at kMaxImagePixels), and so
// does one whose view is on screen: letting it go for another picture on screen would only have each decode
// the other in turn. Past the budget, then, is only what is on screen, decoded at the size its views show.
inline constexpr qint64 kDecodedPictureBudget = 128ll * 1024 * 1024;

// A JPEG of more scans is refused before it is read: each scan costs a pass over the whole picture, and a
// file of a few hundred KB can repeat one scan thousands of times. A progressive photo has about ten scans,
// a four-channel one under twenty.
inline constexpr int kMaxJpegScans = 64;

// A compressed SVG is refused when it inflates past this many bytes, the most a fetched picture may have: it
// costs no more than a plain one (1 MB of it can inflate to a GiB).
inline constexpr qint64 kMaxSvgBytes = 16ll * 1024 * 1024;

struct DecodedImage {
    QImage image; // null when the bytes are unreadable or past a bound; it carries no text of the file
    QSize size;   // the picture's own size, upright; empty when its header cannot be read
};

// The size a picture of `own` size is scaled to, to be shown in `box` (device pixels; a side of 0 or less
// is unbounded): fitted inside (Qt::KeepAspectRatio) or covering it (Qt::KeepAspectRatioByExpanding), never
// larger than the picture itself.
QSize decodedSize(QSize own, QSize box, Qt::AspectRatioMode mode);

// The part of that scaled picture that is kept: all of it when fitted; when covering, only what the box shows,
// centred (a tall picture in a square box keeps a square, not a strip). Drawn scaled by its own proportions to
// cover the box and centred, it shows what the whole picture would.
QSize keptSize(QSize own, QSize box, Qt::AspectRatioMode mode);

// Decodes on the calling thread, for the decoder's workers and tests: the orientation its EXIF data gives
// goes into the pixels, and the picture is scaled to `box` and cut to keptSize as it is read. The bound and
// the scale hold for what the reader actually produces, also where it differs from what the header says (a
// GIF's logical screen larger than its first frame). The reader never sees a PNG's text chunks or a JPEG's
// comments; a JPEG of more than kMaxJpegScans scans and a compressed SVG past kMaxSvgBytes are refused.
DecodedImage decodeImageNow(const QByteArray& bytes, QSize box, Qt::AspectRatioMode mode);

// Whether a worker renders these bytes in the lane of pictures that may take long (SVG and any format other
// than the common raster ones): work there can be neither bounded in time nor stopped once started.
bool decodesInSlowLane(const QByteArray& bytes);

// How many slow-lane decodes are rendering now, and raster ones reading (for tests and probes).
int slowDecodesRunning();
int rasterDecodesRunning();

// The one way the app decodes picture bytes it fetched: decodeImageNow off the caller's thread, answered on
// the caller's thread. Raster formats go to two workers of their own, so that a slow picture delays neither
// them nor quitting (no decode still running in either lane is waited for at exit). Work whose owner is
// gone (`wanted` dead) before a worker takes it is skipped and answers a null image.
QCoro::Task<DecodedImage> decodeImage(QByteArray bytes, QSize box, Qt::AspectRatioMode mode, kit::LifeToken wanted);

// One picture's bytes decoded at the largest size it was shown at so far: asked again only when it is shown
// larger than the image held (or, covering, a part of it not held), and never above its own size. Views that
// share it draw the image scaled down, sized by the image's own proportions (a covering view may hold only the
// picture's centre). A picture that is unreadable or past the pixel bound stays refused.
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
    bool atLargest_ = false;          // a larger decode failed: the image held is as large as it gets
    std::optional<Span> runningSpan_; // what the running decode gives, when the picture's size is known
    std::optional<std::pair<QSize, Qt::AspectRatioMode>> next_;
    std::list<ScaledPicture*>::iterator recent_; // its place among the pictures holding an image
    bool listed_ = false;
    std::vector<QPointer<const QWidget>> views_; // the widgets that showed it
    kit::LifeGuard guard_;                       // renewed with the bytes; last, so its tokens die first
};

} // namespace vl
