#pragma once

#include <QString>

#include <optional>

namespace vl {

// What a linked page says about itself in its meta tags.
struct LinkPreviewData {
    QString url; // the link as found in the text
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QString> imageUrl; // absolute

    // Neither a title nor a description: nothing worth a card.
    bool isEmpty() const { return (!title || title->isEmpty()) && (!description || description->isEmpty()); }
    friend bool operator==(const LinkPreviewData&, const LinkPreviewData&) = default;
};

// Reads Open Graph tags, then Twitter tags, then the title element and the description meta of `page`;
// relative image addresses are resolved against `pageUrl`.
LinkPreviewData parseLinkPreview(const QString& pageUrl, const QString& page);

// The meta tag value for `key` ("og:title"), entity-decoded and trimmed; none when absent or blank.
std::optional<QString> metaContent(const QString& page, const QString& key);

// Decodes &amp; &lt; &gt; &quot; &#39; &#x27; in one pass, then trims.
QString decodeHtmlEntities(const QString& text);

} // namespace vl
