#pragma once
// A PNG carrying a compressed text chunk: a few KB in the file, megabytes once a reader expands it.

#include <QByteArray>
#include <QtEndian>

#include <array>
#include <cstdint>

namespace vl::test {

inline std::uint32_t pngCrc(const QByteArray& bytes) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> made{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            made[n] = c;
        }
        return made;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (const char byte : bytes)
        c = table[(c ^ std::uint8_t(byte)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// `png` with a zTXt chunk of `textBytes` letters put right after its header chunk.
inline QByteArray pngWithTextChunk(const QByteArray& png, int textBytes, const QByteArray& keyword = "Comment") {
    const QByteArray compressed = qCompress(QByteArray(textBytes, 'x'), 9).mid(4); // the zlib stream alone
    const QByteArray body = "zTXt" + keyword + '\0' + '\0' + compressed;
    QByteArray chunk(4, '\0');
    qToBigEndian<quint32>(quint32(body.size() - 4), chunk.data());
    chunk += body;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(pngCrc(body), crc.data());
    chunk += crc;
    constexpr int kAfterHeader = 8 + 25; // the signature and the IHDR chunk
    return png.left(kAfterHeader) + chunk + png.mid(kAfterHeader);
}

} // namespace vl::test
