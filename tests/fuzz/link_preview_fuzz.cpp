// A fetched page as the link preview reads it, and a message text as the first-link finder reads it. An
// image the preview names must be one the client may fetch; a link found must be an http(s) link without
// blanks.
#include "fuzz_text.h"

#include "app/chat/link_preview/link_preview_page.h"

#include <QUrl>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString page = vl::fuzz::textOf(data, size);

    const vl::LinkPreviewData preview = vl::parseLinkPreview(QStringLiteral("https://news.example/a/b?c=d"), page);
    if (preview.image)
        VL_FUZZ_CHECK(vl::isPreviewImageAddress(QUrl(*preview.image)));
    if (preview.title)
        VL_FUZZ_CHECK(!preview.title->isEmpty());

    if (const auto link = vl::firstLinkIn(page)) {
        VL_FUZZ_CHECK(link->startsWith(QLatin1String("http"), Qt::CaseInsensitive));
        for (const QChar c : *link)
            VL_FUZZ_CHECK(!c.isSpace());
    }
    (void)vl::decodeHtmlEntities(page);
    return 0;
}
