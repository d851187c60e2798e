// Picture bytes as the decoder prepares them for a reader: a PNG's text chunks left out, a JPEG's scans
// counted and its comments left out, a gzip stream inflated within a cap. What is left out once is all
// there is (a second pass leaves out nothing and counts the same scans), nothing grows, and the cap holds.
#include "fuzz_text.h"

#include "app/images/picture_input.h"

namespace {

constexpr qint64 kCap = 4096;

void checkPng(const QByteArray& bytes) {
    const std::optional<QByteArray> handed = vl::pngWithoutText(bytes);
    if (!handed)
        return;
    VL_FUZZ_CHECK(handed->size() <= bytes.size());
    VL_FUZZ_CHECK(vl::pngWithoutText(*handed) == handed);
}

void checkJpeg(const QByteArray& bytes) {
    const vl::JpegWalk walk = vl::walkJpeg(bytes);
    VL_FUZZ_CHECK(walk.bytes.size() <= bytes.size());
    const vl::JpegWalk again = vl::walkJpeg(walk.bytes);
    VL_FUZZ_CHECK(again.bytes == walk.bytes);
    VL_FUZZ_CHECK(again.scans == walk.scans);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = vl::fuzz::bytesOf(data, size);
    // Each walk also behind its format's signature, so that mutations reach past it.
    checkPng(bytes);
    checkPng(QByteArray("\x89PNG\r\n\x1A\n", 8) + bytes);
    checkJpeg(bytes);
    checkJpeg(QByteArray("\xFF\xD8", 2) + bytes);
    if (const auto inflated = vl::inflateGzip(bytes, kCap))
        VL_FUZZ_CHECK(inflated->size() <= kCap);
    return 0;
}
