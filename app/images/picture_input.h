#pragma once
// What the decoder does to fetched picture bytes before a reader sees them. Plain byte walks and an XML
// rewrite, no Qt reader: a file that lies about its lengths costs no more than reading it once.

#include <QByteArray>

#include <optional>

namespace vl {

// The PNG with its text chunks (tEXt, zTXt, iTXt) left out, every other byte as it was; the bytes themselves
// when they hold none, or are no PNG. A reader inflates every compressed text chunk while it reads the header,
// and the client never shows that text. Nothing when a chunk claims more bytes than the file holds: a reader
// refuses such a file in the end, but first sets aside what a text chunk claims (2 GiB for a file of bytes).
std::optional<QByteArray> pngWithoutText(const QByteArray& png);

struct JpegWalk {
    QByteArray bytes; // the JPEG with its comment segments (COM) left out
    int scans = 0;    // start-of-scan segments of the image, not of a thumbnail inside its EXIF data
};

// Counts the scans of a JPEG up to its end-of-image marker and leaves its comments out (a reader keeps them
// as text). A stream cut short is counted as far as it goes and kept as it is from there.
JpegWalk walkJpeg(const QByteArray& jpeg);

// Whether the bytes are a gzip stream.
bool isGzip(const QByteArray& bytes);

// The gzip stream inflated, or nothing when it is damaged, cut short or inflates past `cap` bytes; inflating
// stops at the cap.
std::optional<QByteArray> inflateGzip(const QByteArray& gzip, qint64 cap);

// The format Qt's readers tell from the bytes, lower case; empty when no reader reads them.
QByteArray pictureFormat(const QByteArray& bytes);

// What the pre-checks allow of pictures held inside others (an SVG's `data:` pictures).
struct PictureBounds {
    qint64 svgBytes = 0; // what a compressed SVG may inflate to, with all it holds; what an SVG may be rewritten to
    int jpegScans = 0;   // scans of a JPEG held inside another picture
};

struct ReaderInput {
    QByteArray bytes;  // what the reader is handed
    QByteArray format; // what it reads them as
    int scans = 0;     // a JPEG's scans (walkJpeg), for the caller to bound
};

// Every pre-check of picture bytes of `format` (as pictureFormat names it), each format's own, before a reader
// sees them; nothing when they are refused. A PNG and every PNG an icon holds keep no text and may not claim
// more than they hold; a JPEG keeps no comments and has its scans counted; a compressed SVG is inflated within
// the bound, and one compressed twice is refused. An SVG is rewritten as the renderer reads it, keeping no
// reference that could read a file of the member's computer (only references within the document and
// `data:` pictures), no processing instructions and no comments; each `data:` picture in it passes the
// pre-checks of its own format in turn, a few levels deep at most, or the SVG is refused.
std::optional<ReaderInput> readerInput(const QByteArray& bytes, const QByteArray& format, const PictureBounds& bounds);

} // namespace vl
