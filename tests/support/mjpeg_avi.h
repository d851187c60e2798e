/*
 * Writes whole video files into memory, with one JPEG picture for each given colour. Both formats
 * nest sized blocks, so the code builds the innermost data first and wraps it outwards, letting
 * the helpers compute each size from finished content. AVI uses little-endian chunks and MP4
 * big-endian boxes. Each file also carries an index locating the pictures, whose offsets must
 * follow the exact layout: from the "movi" type in the AVI, from the start of the file in the MP4.
 */
#pragma once
// Small videos made in the test itself (no sample files): motion-JPEG in an AVI or an MP4, which any FFmpeg
// decodes.

#include "tests/support/image_bytes.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QSysInfo>
#include <QtEndian>

namespace vl::test {

// Appends `v` in the given byte order.
template <QSysInfo::Endian order, class T>
inline void putInt(QByteArray& out, T v) {
    // The width written is that of T, so callers must pass a value of exactly the field's type.
    char b[sizeof(T)];
    if constexpr (order == QSysInfo::LittleEndian)
        qToLittleEndian(v, b);
    else
        qToBigEndian(v, b);
    out.append(b, sizeof(T));
}

namespace avi_detail {
inline void put32(QByteArray& out, quint32 v) { putInt<QSysInfo::LittleEndian>(out, v); }
inline void put16(QByteArray& out, quint16 v) { putInt<QSysInfo::LittleEndian>(out, v); }
inline QByteArray chunk(const char* id, const QByteArray& data) {
    QByteArray out(id, 4);
    // The size leaves out both the 8-byte header and the padding: 5 bytes of data are stored with
    // size 5 but take up 14 bytes, because RIFF chunks start at even offsets.
    put32(out, static_cast<quint32>(data.size()));
    out += data;
    if (data.size() % 2)
        out.append('\0');
    return out;
}
// The type counts as part of the data, so the stored size includes its 4 bytes.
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
    // 100000 microseconds a picture is 10 a second, which must agree with the rate of 10 over a
    // scale of 1 in the stream header below.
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
    // The size of this format header itself, counting these 4 bytes.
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
        // Taken before the picture is appended, so it points at the picture's own chunk header.
        // The first entry is 4; after a JPEG of 301 bytes, which takes 8 + 301 + 1, the second is
        // 314.
        put32(idx, quint32(4 + movi.size())); // from the "movi" type
        put32(idx, quint32(jpeg.size()));
        movi += chunk("00dc", jpeg);
    }
    const QByteArray body = QByteArray("AVI ", 4) + hdrl + list("movi", movi) + chunk("idx1", idx);
    return chunk("RIFF", body);
}

namespace mp4_detail {
inline void put32be(QByteArray& out, quint32 v) { putInt<QSysInfo::BigEndian>(out, v); }
inline void put16be(QByteArray& out, quint16 v) { putInt<QSysInfo::BigEndian>(out, v); }
inline QByteArray box(const char* type, const QByteArray& data) {
    QByteArray out;
    // Unlike a RIFF chunk's, this size includes the 8-byte header, and there is no padding: 5
    // bytes of data give 13.
    put32be(out, static_cast<quint32>(8 + data.size()));
    out.append(type, 4);
    return out + data;
}
// A "full box": version 0 and flags before the data.
inline QByteArray fullBox(const char* type, quint32 flags, const QByteArray& data) {
    QByteArray head;
    // The mask keeps the top byte, the version, at 0.
    put32be(head, flags & 0xFFFFFF);
    return box(type, head + data);
}
inline QByteArray matrix() {
    QByteArray out;
    // The identity transform: 0x10000 is 1.0 in 16.16 fixed point, and the last value is 1.0 in
    // 2.30.
    for (quint32 v : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u})
        put32be(out, v);
    return out;
}
} // namespace mp4_detail

// A small motion-JPEG MP4 of one colour per picture at 10 frames a second. `indexFirst`: the index ("moov")
// before the pictures ("mdat"), as a file prepared for streaming has it; otherwise after them, as a camera
// writes it.
inline QByteArray mjpegMp4(int width, int height, const QList<QColor>& frames, bool indexFirst) {
    using namespace mp4_detail;
    QList<QByteArray> jpegs;
    for (const QColor& colour : frames) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(colour);
        jpegs << encodedImage(image, "JPG");
    }
    const auto count = static_cast<quint32>(frames.size());
    const quint32 timescale = 1000;
    // Each picture lasts 100 ticks of 1/1000 second, so 3 pictures give 300. The time table in
    // "stts" repeats the 100 and has to change with it.
    const quint32 duration = count * 100;
    QByteArray ftypData("isom", 4);
    put32be(ftypData, 0x200);
    ftypData += QByteArray("isommp41", 8);
    const QByteArray ftyp = box("ftyp", ftypData);
    QByteArray mdatData;
    for (const QByteArray& jpeg : jpegs)
        mdatData += jpeg;
    const QByteArray mdat = box("mdat", mdatData);

    // The index, with the pictures' offset given: its size does not depend on it.
    const auto index = [&](quint32 mdatDataAt) {
        QByteArray mvhd;
        for (quint32 v : {0u, 0u, timescale, duration, 0x10000u})
            put32be(mvhd, v);
        put16be(mvhd, 0x100);
        mvhd += QByteArray(10, '\0');
        mvhd += matrix();
        mvhd += QByteArray(24, '\0');
        put32be(mvhd, 2);
        QByteArray tkhd;
        for (quint32 v : {0u, 0u, 1u, 0u, duration, 0u, 0u})
            put32be(tkhd, v);
        put32be(tkhd, 0); // layer, alternate group
        put32be(tkhd, 0); // volume, reserved
        tkhd += matrix();
        // Track sizes are 16.16 fixed point: a width of 320 becomes 0x01400000.
        put32be(tkhd, quint32(width) << 16);
        put32be(tkhd, quint32(height) << 16);
        QByteArray mdhd;
        for (quint32 v : {0u, 0u, timescale, duration})
            put32be(mdhd, v);
        put16be(mdhd, 0x55C4); // "und"
        put16be(mdhd, 0);
        QByteArray hdlr;
        put32be(hdlr, 0);
        hdlr += QByteArray("vide", 4) + QByteArray(12, '\0') + QByteArray("video", 6);
        QByteArray vmhd(8, '\0');
        QByteArray dref;
        put32be(dref, 1);
        // Flag 1 says the media is in this same file, so no address follows.
        dref += fullBox("url ", 1, {});
        QByteArray entry(6, '\0');
        put16be(entry, 1); // data reference
        entry += QByteArray(16, '\0');
        put16be(entry, quint16(width));
        put16be(entry, quint16(height));
        put32be(entry, 0x480000);
        put32be(entry, 0x480000);
        put32be(entry, 0);
        put16be(entry, 1); // frames per sample
        entry += QByteArray(32, '\0');
        put16be(entry, 24);
        put16be(entry, 0xFFFF);
        QByteArray stsd;
        put32be(stsd, 1);
        stsd += box("jpeg", entry);
        QByteArray stts;
        for (quint32 v : {1u, count, 100u})
            put32be(stts, v);
        QByteArray stsc;
        // Puts all pictures into a single chunk. That is why "stco" needs only one offset: readers
        // find the later pictures by adding up the sizes in "stsz", which works because "mdat"
        // holds them without gaps.
        for (quint32 v : {1u, 1u, count, 1u})
            put32be(stsc, v);
        QByteArray stsz;
        // A common size of 0 means that each picture's own size follows.
        put32be(stsz, 0);
        put32be(stsz, count);
        for (const QByteArray& jpeg : jpegs)
            put32be(stsz, quint32(jpeg.size()));
        QByteArray stco;
        put32be(stco, 1);
        put32be(stco, mdatDataAt);
        const QByteArray stbl =
            box("stbl", fullBox("stsd", 0, stsd) + fullBox("stts", 0, stts) + fullBox("stsc", 0, stsc) +
                            fullBox("stsz", 0, stsz) + fullBox("stco", 0, stco));
        const QByteArray minf = box("minf", fullBox("vmhd", 1, vmhd) + box("dinf", fullBox("dref", 0, dref)) + stbl);
        const QByteArray mdia = box("mdia", fullBox("mdhd", 0, mdhd) + fullBox("hdlr", 0, hdlr) + minf);
        const QByteArray trak = box("trak", fullBox("tkhd", 3, tkhd) + mdia);
        return box("moov", fullBox("mvhd", 0, mvhd) + trak);
    };
    if (!indexFirst)
        return ftyp + mdat + index(quint32(ftyp.size() + 8));
    // Built once with a dummy offset just to measure it, since the pictures come after the index
    // and their position depends on its length.
    const qsizetype moovSize = index(0).size();
    return ftyp + index(quint32(ftyp.size() + moovSize + 8)) + mdat;
}

} // namespace vl::test
