#pragma once
// Reading a fetched page for its preview: kept apart from the store so it builds with Qt Core alone.

#include <QString>
#include <QUrl>

#include <optional>

namespace vl {

// What a linked page says about itself.
struct LinkPreviewData {
    QString url;
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QString> image; // absolute, http or https only

    bool isEmpty() const { return (!title || title->isEmpty()) && (!description || description->isEmpty()); }
    friend bool operator==(const LinkPreviewData&, const LinkPreviewData&) = default;
};

// The first http or https link of a text, without punctuation that follows it.
std::optional<QString> firstLinkIn(const QString& text);
// One level of the five HTML entities a page's meta values use, then trimmed.
QString decodeHtmlEntities(const QString& text);
// Reads og:, twitter: and plain meta tags (and the title element) of a page.
LinkPreviewData parseLinkPreview(const QString& pageAddress, const QString& page);
// Only http and https images are fetched: a page names its image, and file:, qrc: or data: addresses would
// read local resources.
bool isPreviewImageAddress(const QUrl& url);

} // namespace vl
