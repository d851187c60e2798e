#pragma once
// The frames the app and its picture worker exchange over one local socket, in this machine's byte order
// (both ends are built together). The worker first writes a PictureReady; then, for each PictureRequest and its
// bytes, one PictureReply followed by the colour table (`colours` 32-bit entries) and the pixel rows.

#include <QtGlobal>

// Built with the address sanitizer, whose shadow memory no limit of a process's data can leave room for.
#if defined(__SANITIZE_ADDRESS__)
#define VL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VL_ADDRESS_SANITIZER 1
#endif
#endif

namespace vl {

inline constexpr quint32 kPictureFrameMark = 0x56504B31; // "VPK1"

struct PictureReady {
    quint32 mark = kPictureFrameMark;
};

struct PictureRequest {
    quint32 mark = kPictureFrameMark;
    qint32 boxWidth = 0;
    qint32 boxHeight = 0;
    qint32 mode = 0; // Qt::AspectRatioMode
    qint64 length = 0;
};

struct PictureReply {
    quint32 mark = kPictureFrameMark;
    qint32 ownWidth = -1; // the picture's own size; -1 when its header could not be read
    qint32 ownHeight = -1;
    qint32 format = 0; // QImage::Format; Format_Invalid when the picture is refused
    qint32 width = 0;
    qint32 height = 0;
    qint64 stride = 0;
    qint32 colours = 0;     // entries of the colour table of an indexed image
    qint32 colourSpace = 0; // a QColorSpace::NamedColorSpace, 0 for none
    qint64 length = 0;      // stride * height
};

} // namespace vl
