#include "app/chat/link_preview/link_preview.h"

#include "kit/async/detached.h"

#include <QCoroFuture>
#include <QDebug>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace vl {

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
