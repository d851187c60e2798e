/*
 * Reads the page tree from the service in a series of GET requests and joins the answers into one
 * list. The requests go through the client given to the constructor, or else through the shared
 * apiClient(). Callers share one PageApi through pageApi(), held in a slot that setPageApi() can
 * replace.
 */
#include "app/api/page_api.h"

#include "app/api/api_client.h"
#include "app/api/api_envelope.h"
#include "kit/http/http_client.h"

#include <QSet>

namespace vl {

namespace {

std::shared_ptr<PageApi>& pageApiSlot() {
    static std::shared_ptr<PageApi> instance;
    return instance;
}

} // namespace

PageApi::PageApi(kit::http::HttpClient* client) : client_(client) {}

kit::http::HttpClient& PageApi::client() { return client_ ? *client_ : apiClient(); }

QCoro::Task<QList<PageDto>> PageApi::list() {
    QList<PageDto> pages;
    QSet<QString> seen;
    for (std::int64_t page = 1;; ++page) {
        const QString path = QStringLiteral("/api/builder/pages");
        kit::http::QueryParameters query{{QStringLiteral("page"), QString::number(page)},
                                         {QStringLiteral("limit"), QString::number(kPageSize)},
                                         {QStringLiteral("sortBy"), QStringLiteral("order")},
                                         {QStringLiteral("sortOrder"), QStringLiteral("asc")}};
        auto request = client().get(path, std::move(query));
        const kit::http::Response response = co_await std::move(request);
        const auto envelope = api::dataEnvelope(response.data);
        const auto items =
            envelope.objectList("items", [](const kit::JsonReader& json) { return PageDto::fromJson(json); });
        // A service that ignores the page number sends the same full page again and again: a page that
        // brings no page not seen before ends the list.
        bool anyNew = false;
        // When pages shift between two requests, the same id can arrive twice; its first place in
        // the list is kept.
        for (const PageDto& item : items) {
            if (seen.contains(item.id))
                continue;
            seen.insert(item.id);
            pages.append(item);
            anyNew = true;
        }
        if (!anyNew)
            break;
        std::optional<std::int64_t> totalPages;
        if (const auto meta = envelope.optReader("meta"))
            totalPages = meta->optInteger("totalPages");
        // A given totalPages decides alone, even after a short page. Without it, a page of fewer
        // than 200 items is the last: 200, 200 and 50 items end after the third request, while
        // exactly 400 items need a third, empty answer.
        if (totalPages ? page >= *totalPages : items.size() < kPageSize)
            break;
    }
    co_return pages;
}

std::shared_ptr<PageApi> pageApi() {
    auto& slot = pageApiSlot();
    if (!slot)
        slot = std::make_shared<PageApi>();
    return slot;
}

// After a null api, the next pageApi() call creates a default one.
void setPageApi(std::shared_ptr<PageApi> api) { pageApiSlot() = std::move(api); }

} // namespace vl
