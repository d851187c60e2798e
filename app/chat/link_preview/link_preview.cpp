#include "app/chat/link_preview/link_preview.h"

#include "kit/async/detached.h"

#include <QCoroFuture>
#include <QDebug>
#include <QFuture>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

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

LinkPreviewStore::LinkPreviewStore(std::shared_ptr<LinkPreviewApi> api, QObject* parent)
    : LinkPreviewStore(std::move(api), parseLinkPreview, parent) {}

LinkPreviewStore::LinkPreviewStore(std::shared_ptr<LinkPreviewApi> api, Parser parser, QObject* parent)
    : QObject(parent), api_(std::move(api)), parser_(std::move(parser)) {}

LinkPreviewStore::Status LinkPreviewStore::status(const QString& address) {
    if (auto found = entries_.find(address); found != entries_.end())
        return found->status;
    entries_.insert(address, Entry{});
    kit::startDetached("link_preview", fetch(address));
    return Status::Loading;
}

const LinkPreviewData* LinkPreviewStore::preview(const QString& address) const {
    const auto found = entries_.find(address);
    return found != entries_.end() && found->data ? &*found->data : nullptr;
}

QCoro::Task<> LinkPreviewStore::fetch(QString address) {
    const kit::LifeToken alive = guard_.token();
    // Copied before the first wait: the store may be gone when the page arrives.
    Parser parser = parser_;
    std::optional<LinkPreviewData> data;
    try {
        auto api = api_;
        auto request = api->fetchHtml(address);
        const std::optional<QString> html = co_await std::move(request);
        if (html) {
            QFuture<LinkPreviewData> parsing =
                QtConcurrent::run([parser, address, page = *html] { return parser(address, page); });
            LinkPreviewData parsed = co_await parsing;
            if (!parsed.isEmpty())
                data = std::move(parsed);
        }
    } catch (...) {
        // No preview: the message text stands alone.
    }
    if (!alive)
        co_return;
    Entry& entry = entries_[address];
    entry.data = std::move(data);
    entry.status = entry.data ? Status::Ready : Status::None;
    emit changed(address);
}

const kit::Provider<std::shared_ptr<LinkPreviewStore>> linkPreviewStoreProvider =
    kit::makeProvider<std::shared_ptr<LinkPreviewStore>>(
        [](kit::Ref ref) { return std::make_shared<LinkPreviewStore>(ref.watch(linkPreviewApiProvider)); },
        {QStringLiteral("linkPreviewStoreProvider")});

LinkPreviewStore& linkPreviewStore(kit::ProviderContainer& container) {
    return *container.read(linkPreviewStoreProvider);
}

} // namespace vl
