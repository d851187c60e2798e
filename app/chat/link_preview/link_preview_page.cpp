#include "app/chat/link_preview/link_preview_page.h"

#include <QRegularExpression>

#include <initializer_list>
#include <utility>

namespace vl {

std::optional<QString> firstLinkIn(const QString& text) {
    static const QRegularExpression link(QStringLiteral(R"(https?://[^\s<>"]+)"),
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression trailing(QStringLiteral(R"([).,!?;:\]]+$)"));
    const auto match = link.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    QString found = match.captured(0);
    found.remove(trailing);
    if (found.isEmpty())
        return std::nullopt;
    return found;
}

QString decodeHtmlEntities(const QString& text) {
    static const std::pair<const char*, const char*> entities[] = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&#x27;", "'"},
    };
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == QLatin1Char('&')) {
            for (const auto& [from, to] : entities) {
                const QLatin1String key(from);
                if (QStringView(text).mid(i).startsWith(key)) {
                    out += QLatin1String(to);
                    i += key.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            out += text[i++];
    }
    return out.trimmed();
}

namespace {

std::optional<QString> metaValue(const QString& page, const QString& key) {
    const QString k = QRegularExpression::escape(key);
    // property/name first, then content; else the other order. The first tag of the page wins.
    const QRegularExpression first(
        QStringLiteral(
            R"re(<meta\b[^>]*?\b(?:property|name)\s*=\s*["']%1["'][^>]*?\bcontent\s*=\s*(?:"([^"']*)"|'([^"']*)'))re")
            .arg(k),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpression second(
        QStringLiteral(
            R"re(<meta\b[^>]*?\bcontent\s*=\s*(?:"([^"']*)"|'([^"']*)')[^>]*?\b(?:property|name)\s*=\s*["']%1["'])re")
            .arg(k),
        QRegularExpression::CaseInsensitiveOption);
    for (const auto* pattern : {&first, &second}) {
        const auto match = pattern->match(page);
        if (!match.hasMatch())
            continue;
        const QString raw = match.captured(1).isNull() ? match.captured(2) : match.captured(1);
        if (raw.trimmed().isEmpty())
            return std::nullopt;
        return decodeHtmlEntities(raw);
    }
    return std::nullopt;
}

std::optional<QString> firstMeta(const QString& page, std::initializer_list<const char*> keys) {
    for (const char* key : keys)
        if (auto value = metaValue(page, QString::fromLatin1(key)))
            return value;
    return std::nullopt;
}

} // namespace

bool isPreviewImageAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

LinkPreviewData parseLinkPreview(const QString& pageAddress, const QString& page) {
    LinkPreviewData out;
    out.url = pageAddress;
    if (auto image = firstMeta(page, {"og:image", "twitter:image"})) {
        const QUrl resolved = QUrl(pageAddress).resolved(QUrl(*image));
        if (isPreviewImageAddress(resolved))
            out.image = resolved.toString(QUrl::FullyEncoded);
    }
    out.title = firstMeta(page, {"og:title", "twitter:title"});
    if (!out.title) {
        static const QRegularExpression title(QStringLiteral("<title[^>]*>([^<]*)</title>"),
                                              QRegularExpression::CaseInsensitiveOption);
        const auto match = title.match(page);
        if (match.hasMatch()) {
            const QString decoded = decodeHtmlEntities(match.captured(1));
            if (!decoded.isEmpty())
                out.title = decoded;
        }
    }
    out.description = firstMeta(page, {"og:description", "twitter:description", "description"});
    return out;
}

} // namespace vl
