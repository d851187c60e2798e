#pragma once
// What the decoder does to fetched picture bytes before a reader sees them. Plain byte walks, no Qt reader:
// a file that lies about its lengths costs no more than reading it once.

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

} // namespace vl
