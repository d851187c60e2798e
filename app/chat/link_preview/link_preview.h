#pragma once

#include "app/api/link_preview_api.h"
#include "app/chat/link_preview/link_preview_page.h"
#include "kit/async/life_guard.h"
#include "kit/state/provider_container.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace vl {

// The page fetching client, one for the run.
inline const auto linkPreviewApiProvider = kit::makeProvider<std::shared_ptr<LinkPreviewApi>>(
    [](kit::Ref) { return std::make_shared<LinkPreviewApi>(); }, {QStringLiteral("linkPreviewApiProvider")});

// Previews by address, each fetched once per run; `changed` tells views to repaint when one arrives. A
// page is read off the UI thread (a hostile page can keep the reader busy), its preview kept on it.
class LinkPreviewStore final : public QObject {
    Q_OBJECT
public:
    enum class Status { Loading, Ready, None };
    // Reads a fetched page; called on a worker thread.
    using Parser = std::function<LinkPreviewData(const QString& pageAddress, const QString& page)>;

    explicit LinkPreviewStore(std::shared_ptr<LinkPreviewApi> api, QObject* parent = nullptr);
    // With another page reader than parseLinkPreview (tests).
    LinkPreviewStore(std::shared_ptr<LinkPreviewApi> api, Parser parser, QObject* parent = nullptr);

    // Starts the fetch on first ask; Ready carries a non-empty preview.
    Status status(const QString& address);
    const LinkPreviewData* preview(const QString& address) const;
    bool contains(const QString& address) const { return entries_.contains(address); }
    const std::shared_ptr<LinkPreviewApi>& api() const { return api_; }

signals:
    void changed(const QString& address);

private:
    struct Entry {
        Status status = Status::Loading;
        std::optional<LinkPreviewData> data;
    };
    QCoro::Task<> fetch(QString address);

    std::shared_ptr<LinkPreviewApi> api_;
    Parser parser_;
    QHash<QString, Entry> entries_;
    kit::LifeGuard guard_; // last: dies first
};

// One store per container, living as long as it (previews are of outside pages, not the member's data).
extern const kit::Provider<std::shared_ptr<LinkPreviewStore>> linkPreviewStoreProvider;
LinkPreviewStore& linkPreviewStore(kit::ProviderContainer& container);

} // namespace vl
