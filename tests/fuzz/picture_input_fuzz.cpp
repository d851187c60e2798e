// Picture bytes as the decoder prepares them for a reader: a PNG's text chunks left out, a JPEG's scans
// counted and its comments left out, a gzip stream inflated within a cap, an icon's PNGs checked, an SVG
// rewritten with its pictures checked. What is left out once is all there is (a second pass leaves out
// nothing and counts the same scans), nothing grows, the cap holds, and an SVG handed on names no file.
#include "fuzz_text.h"

#include "app/images/picture_input.h"

#include <QXmlStreamReader>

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

// Every reference left in the SVG is a picture held in it or, but for an image, an element of its own.
bool namesNoFile(const QByteArray& svg) {
    QXmlStreamReader reader(svg);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const bool image = reader.name() == u"image" || reader.name() == u"feImage";
        for (const QXmlStreamAttribute& attribute : reader.attributes()) {
            if (attribute.name() != u"href")
                continue;
            const QStringView value = attribute.value().trimmed();
            if (!value.startsWith(u"data:") && (image || !value.startsWith(u'#')))
                return false;
        }
    }
    return true;
}

void checkInput(const QByteArray& bytes, const QByteArray& format) {
    const vl::PictureBounds bounds{kCap, 8};
    const std::optional<vl::ReaderInput> input = vl::readerInput(bytes, format, bounds);
    if (!input)
        return;
    if (format == "ico")
        VL_FUZZ_CHECK(input->bytes.size() == bytes.size());
    if (format == "svg") {
        VL_FUZZ_CHECK(input->bytes.size() <= kCap);
        VL_FUZZ_CHECK(namesNoFile(input->bytes));
    }
    const std::optional<vl::ReaderInput> again = vl::readerInput(input->bytes, input->format, bounds);
    VL_FUZZ_CHECK(again && again->bytes == input->bytes);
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
    checkInput(bytes, "ico");
    checkInput(QByteArray("\0\0\1\0\1\0", 6) + bytes, "ico");
    checkInput(bytes, "svg");
    return 0;
}
