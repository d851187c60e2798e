#pragma once
// Decoding picture bytes on the calling thread: what the picture worker runs for the app, and what tests and
// probes call directly.

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace vl {

// Pictures that come over the network are refused past this many pixels, counted from their header before
// anything is decoded: 128 MiB of 32-bit pixels, as much as Qt's readers allocate for one image by default
// (an 8K screenshot passes; a small file that claims a huge canvas does not). Readers are let allocate twice
// that, so that a 16-bit PNG within the bound is read too.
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
    // No answer came (its worker was killed, crashed, timed out or could not start): that says nothing of the
    // picture, which is asked again rather than refused.
    bool unanswered = false;
};

// The size a picture of `own` size is scaled to, to be shown in `box` (device pixels; a side of 0 or less
// is unbounded): fitted inside (Qt::KeepAspectRatio) or covering it (Qt::KeepAspectRatioByExpanding), never
// larger than the picture itself.
QSize decodedSize(QSize own, QSize box, Qt::AspectRatioMode mode);

// The part of that scaled picture that is kept: all of it when fitted; when covering, only what the box shows,
// centred (a tall picture in a square box keeps a square, not a strip). Drawn scaled by its own proportions to
// cover the box and centred, it shows what the whole picture would.
QSize keptSize(QSize own, QSize box, Qt::AspectRatioMode mode);

// Decodes on the calling thread, for the picture worker, tests and probes: the orientation its EXIF data gives
// goes into the pixels, and the picture is scaled to `box` and cut to keptSize as it is read. The bound and
// the scale hold for what the reader actually produces, also where it differs from what the header says (a
// GIF's logical screen larger than its first frame). The reader never sees a PNG's text chunks or a JPEG's
// comments; a JPEG of more than kMaxJpegScans scans and a compressed SVG past kMaxSvgBytes are refused.
DecodedImage decodeImageNow(const QByteArray& bytes, QSize box, Qt::AspectRatioMode mode);

// Loads the reader of every format Qt has a plug-in for, which it otherwise loads the first time a picture of
// that format is read: a worker shut in afterwards (picture_sandbox.h) still reads them all.
void loadPictureReaders();

// Whether these bytes go to the lane of pictures that may take long (SVG and any format other than the common
// raster ones): Qt's readers of those can be neither bounded in time nor stopped, only their worker ended.
// Told from the first bytes alone, at once, by the raster formats' signatures: no reader sees them.
bool decodesInSlowLane(const QByteArray& bytes);

// Formats read in bounded time for a bounded canvas (the common raster ones, and bytes no reader knows).
bool isRasterPictureFormat(const QByteArray& format);

} // namespace vl
