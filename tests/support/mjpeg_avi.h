#pragma once
// Small videos made in the test itself (no sample files): a motion-JPEG AVI that any FFmpeg decodes.

#include "tests/support/image_bytes.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QtEndian>

namespace vl::test {

namespace avi_detail {
inline void put32(QByteArray& out, quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}
inline void put16(QByteArray& out, quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}
inline QByteArray chunk(const char* id, const QByteArray& data) {
    QByteArray out(id, 4);
    put32(out, static_cast<quint32>(data.size()));
    out += data;
    if (data.size() % 2)
        out.append('\0');
    return out;
}
inline QByteArray list(const char* type, const QByteArray& data) { return chunk("LIST", QByteArray(type, 4) + data); }
} // namespace avi_detail

// A small motion-JPEG AVI: `frames` pictures of one colour each, at 10 frames a second.
inline QByteArray mjpegAvi(int width, int height, const QList<QColor>& frames) {
    using namespace avi_detail;
    QList<QByteArray> jpegs;
    for (const QColor& colour : frames) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(colour);
        jpegs << encodedImage(image, "JPG");
    }
    const auto count = static_cast<quint32>(frames.size());
    QByteArray avih;
    for (quint32 v : {100000u, 0u, 0u, 0x10u, count, 0u, 1u, 0u, quint32(width), quint32(height), 0u, 0u, 0u, 0u})
        put32(avih, v);
    QByteArray strh("vidsMJPG", 8);
    put32(strh, 0);
    put16(strh, 0);
    put16(strh, 0);
    for (quint32 v : {0u, 1u, 10u, 0u, count, 0u, 0xFFFFFFFFu, 0u})
        put32(strh, v);
    for (quint16 v : {quint16(0), quint16(0), quint16(width), quint16(height)})
        put16(strh, v);
    QByteArray strf;
    put32(strf, 40);
    put32(strf, quint32(width));
    put32(strf, quint32(height));
    put16(strf, 1);
    put16(strf, 24);
    strf += QByteArray("MJPG", 4);
    for (quint32 v : {quint32(width * height * 3), 0u, 0u, 0u, 0u})
        put32(strf, v);
    const QByteArray hdrl = list("hdrl", chunk("avih", avih) + list("strl", chunk("strh", strh) + chunk("strf", strf)));
    QByteArray movi;
    QByteArray idx;
    for (const QByteArray& jpeg : jpegs) {
        idx += QByteArray("00dc", 4);
        put32(idx, 0x10);
        put32(idx, quint32(4 + movi.size())); // from the "movi" type
        put32(idx, quint32(jpeg.size()));
        movi += chunk("00dc", jpeg);
    }
    const QByteArray body = QByteArray("AVI ", 4) + hdrl + list("movi", movi) + chunk("idx1", idx);
    return chunk("RIFF", body);
}

} // namespace vl::test
