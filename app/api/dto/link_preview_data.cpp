/*
 * Builds a link preview from a page's HTML by pattern matching, without a full HTML parser. The
 * page is cut into meta tags, each key is searched in those tags, and the value found is
 * entity-decoded and trimmed. parseLinkPreview asks for the keys in order of preference and moves
 * on to the next only while a value is still missing.
 */
#include "app/api/dto/link_preview_data.h"

#include <QRegularExpression>
#include <QUrl>

namespace vl {

namespace {

// Every "<meta" tag's inside, in page order. A tag runs to the next ">"; the scan goes on after it, so
// the work stays linear in the page's length.
QList<QStringView> metaTags(const QString& page) {
    // The views point into the page's own text, so the page must outlive the list.
    QList<QStringView> tags;
    qsizetype from = 0;
    while (true) {
        const qsizetype start = page.indexOf(QLatin1String("<meta"), from, Qt::CaseInsensitive);
        if (start < 0)
            break;
        // An unclosed last tag ends the scan and is left out.
        const qsizetype end = page.indexOf(QLatin1Char('>'), start);
        if (end < 0)
            break;
        // Skips the five characters of "<meta": with the tag at 0 and its ">" at 14, the view
        // starts at 5 and is 9 long.
        tags.append(QStringView(page).mid(start + 5, end - start - 5));
        from = end + 1;
    }
    return tags;
}

// Blank text counts as absent, which lets the caller fall back to its next key.
std::optional<QString> present(const QString& raw) {
    if (raw.trimmed().isEmpty())
        return std::nullopt;
    return decodeHtmlEntities(raw);
}

} // namespace

QString decodeHtmlEntities(const QString& text) {
    // Matching is case-sensitive, and other entities stay in the text as they are.
    static const QRegularExpression entity(QStringLiteral("&(amp|lt|gt|quot|#39|#x27);"));
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    auto it = entity.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        // Decoded output is never scanned again, so "&amp;lt;" becomes "&lt;" and not "<".
        out += QStringView(text).mid(last, match.capturedStart() - last);
        const QString name = match.captured(1);
        if (name == QLatin1String("amp"))
            out += QLatin1Char('&');
        else if (name == QLatin1String("lt"))
            out += QLatin1Char('<');
        else if (name == QLatin1String("gt"))
            out += QLatin1Char('>');
        else if (name == QLatin1String("quot"))
            out += QLatin1Char('"');
        else
            out += QLatin1Char('\'');
        last = match.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out.trimmed();
}

std::optional<QString> metaContent(const QString& page, const QString& key) {
    // The key goes into a pattern, so its special characters must lose their meaning there.
    const QString k = QRegularExpression::escape(key);
    const auto options = QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption;
    // The two attributes may come in either order, hence two patterns; in both, group 1 is the
    // content value, because the property or name group does not capture.
    const QRegularExpression keyFirst(
        QStringLiteral(R"((?:property|name)\s*=\s*["']%1["'].*?content\s*=\s*["']([^"']*)["'])").arg(k), options);
    const QRegularExpression contentFirst(
        QStringLiteral(R"(content\s*=\s*["']([^"']*)["'].*?(?:property|name)\s*=\s*["']%1["'])").arg(k), options);
    const QList<QStringView> tags = metaTags(page);
    // All tags are tried with the first pattern before any is tried with the second. The first
    // match decides, even if its content is blank and the result is therefore none.
    for (const QRegularExpression* pattern : {&keyFirst, &contentFirst}) {
        for (const QStringView tag : tags) {
            const auto match = pattern->match(tag);
            if (match.hasMatch())
                return present(match.captured(1));
        }
    }
    return std::nullopt;
}

LinkPreviewData parseLinkPreview(const QString& pageUrl, const QString& page) {
    LinkPreviewData data;
    data.url = pageUrl;
    std::optional<QString> image = metaContent(page, QStringLiteral("og:image"));
    if (!image)
        image = metaContent(page, QStringLiteral("twitter:image"));
    // With the page at /a/b.html, an image "c.png" resolves to /a/c.png on the same host; an
    // absolute address stays as it is.
    if (image)
        data.imageUrl = QUrl(pageUrl).resolved(QUrl(*image)).toString();

    data.title = metaContent(page, QStringLiteral("og:title"));
    if (!data.title)
        data.title = metaContent(page, QStringLiteral("twitter:title"));
    if (!data.title) {
        static const QRegularExpression title(QStringLiteral("<title[^>]*>([^<]*)</title>"),
                                              QRegularExpression::CaseInsensitiveOption);
        const auto match = title.match(page);
        if (match.hasMatch()) {
            const QString text = decodeHtmlEntities(match.captured(1));
            // A blank title element leaves the title unset rather than empty.
            if (!text.isEmpty())
                data.title = text;
        }
    }

    data.description = metaContent(page, QStringLiteral("og:description"));
    if (!data.description)
        data.description = metaContent(page, QStringLiteral("twitter:description"));
    if (!data.description)
        data.description = metaContent(page, QStringLiteral("description"));
    return data;
}

} // namespace vl
