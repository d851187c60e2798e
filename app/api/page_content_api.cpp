/*
 * Fetches page layouts and table data and posts new rows and cell changes, each with a single
 * request. Small helpers build the paths, and a DTO reads the answer once it is out of its
 * envelope. The calls that return plain rows share rows(), which hands over to api::getRows(), so
 * they differ just in path and query. The shared instance lives in a slot that pageContentApi()
 * fills on first use and setPageContentApi() replaces.
 */
#include "app/api/page_content_api.h"

#include "app/api/api_client.h"
#include "app/api/api_envelope.h"
#include "app/api/rows_answer.h"
#include "kit/http/http_client.h"
#include "kit/json/json_writer.h"

#include <boost/json/array.hpp>

namespace vl {

using kit::http::QueryParameters;
using kit::http::RequestBody;
using kit::http::Response;

namespace {

// Returned by reference, so that the getter can fill and the setter can replace the same pointer.
// As a function-local static it is ready at first use, whatever the order of static
// initialisation.
std::shared_ptr<PageContentApi>& pageContentApiSlot() {
    static std::shared_ptr<PageContentApi> instance;
    return instance;
}

// The page id is text, so it passes through pathSegment(); the table ids below are numbers and
// need no such step.
QString layoutPath(const QString& pageId) { return QStringLiteral("/api/builder/layout/") + api::pathSegment(pageId); }

QString viewerMetaPath(std::int64_t tableId) { return QStringLiteral("/api/viewer/meta/") + QString::number(tableId); }

QString viewerDataPath(std::int64_t tableId) { return QStringLiteral("/api/viewer/data/") + QString::number(tableId); }

QString viewerAddRowPath(std::int64_t tableId) {
    return QStringLiteral("/api/viewer/") + QString::number(tableId) + QStringLiteral("/post");
}

QString viewerChangesPath(std::int64_t tableId) {
    return QStringLiteral("/api/viewer/") + QString::number(tableId) + QStringLiteral("/changes");
}

// Without a search no parameter is added; an empty string still counts as a search and is passed
// on.
void addSearch(QueryParameters& query, const std::optional<QString>& search) {
    if (search)
        query.append({QStringLiteral("search"), *search});
}

} // namespace

// The cells keep the order of the list. No cells give an empty "cellModelList" array, not a
// missing one.
boost::json::object addRowBody(const QList<CellValue>& cells) {
    boost::json::array list;
    for (const auto& cell : cells)
        list.push_back(
            kit::JsonObjectBuilder().set("columnField", cell.columnField).set("cellValue", cell.cellValue).take());
    boost::json::object createInfo;
    createInfo["cellModelList"] = std::move(list);
    return kit::JsonObjectBuilder()
        .set("targetType", "rowSettings")
        .set("createInfo", boost::json::value(std::move(createInfo)))
        .take();
}

PageContentApi::PageContentApi(kit::http::HttpClient* client) : client_(client) {}

// Chosen at each call, so apiClient() is not touched before a request is made.
kit::http::HttpClient& PageContentApi::client() { return client_ ? *client_ : apiClient(); }

QCoro::Task<PageLayoutContentDto> PageContentApi::getLayout(QString pageId) {
    const QString path = layoutPath(pageId);
    auto request = client().get(path);
    const Response response = co_await std::move(request);
    co_return PageLayoutContentDto::fromJson(api::unwrapEnvelope(response.data));
}

QCoro::Task<ViewerMetaDto> PageContentApi::getViewerMeta(std::int64_t tableId, std::optional<QString> widgetId) {
    const QString path = viewerMetaPath(tableId);
    QueryParameters query;
    if (widgetId)
        query.append({QStringLiteral("widgetId"), *widgetId});
    auto request = client().get(path, std::move(query));
    const Response response = co_await std::move(request);
    co_return ViewerMetaDto::fromJson(api::unwrapEnvelope(response.data));
}

// Not a coroutine itself: it returns the task of getRows() as it is and moves the path and query
// into it.
QCoro::Task<ViewerRowsDto> PageContentApi::rows(QString path, QueryParameters query) {
    return api::getRows(client(), std::move(path), std::move(query));
}

// The caller does the paging, and both numbers are sent as given: limit 50 with offset 100 asks
// for the third block of 50.
QCoro::Task<ViewerRowsDto> PageContentApi::getViewerData(std::int64_t tableId, std::int64_t limit, std::int64_t offset,
                                                         std::optional<QString> search) {
    QueryParameters query{{QStringLiteral("offset"), QString::number(offset)},
                          {QStringLiteral("limit"), QString::number(limit)}};
    addSearch(query, search);
    return rows(viewerDataPath(tableId), std::move(query));
}

// Sends no limit or offset; the rows of a single group are read in blocks by getGroupRows().
QCoro::Task<ViewerGroupedRowsDto> PageContentApi::getGroupedViewerData(std::int64_t tableId, QString groupByCol,
                                                                       std::optional<QString> search) {
    const QString path = viewerDataPath(tableId) + QStringLiteral("/grouped");
    QueryParameters query{{QStringLiteral("groupByCol"), groupByCol}};
    addSearch(query, search);
    auto request = client().get(path, std::move(query));
    const Response response = co_await std::move(request);
    co_return ViewerGroupedRowsDto::fromJson(api::unwrapEnvelope(response.data));
}

// The block size is fixed at 30, so a caller steps the offset 0, 30, 60. The group value is text
// that may hold a slash, for example, and so goes through pathSegment() before it joins the path.
QCoro::Task<ViewerRowsDto> PageContentApi::getGroupRows(std::int64_t tableId, QString groupByCol, QString groupValue,
                                                        std::int64_t offset, std::optional<QString> search) {
    QueryParameters query{{QStringLiteral("groupByCol"), groupByCol},
                          {QStringLiteral("offset"), QString::number(offset)},
                          {QStringLiteral("limit"), QString::number(kGroupPageSize)}};
    addSearch(query, search);
    return rows(viewerDataPath(tableId) + QStringLiteral("/grouped/") + api::pathSegment(groupValue), std::move(query));
}

// The field number ends the path: table 7 with field 3 gives "/api/viewer/data/7/subgrid/3".
// Blocks have the same fixed size as in getGroupRows().
QCoro::Task<ViewerRowsDto> PageContentApi::getSubGridRows(std::int64_t tableId, std::int64_t subGridField,
                                                          std::int64_t offset) {
    QueryParameters query{{QStringLiteral("offset"), QString::number(offset)},
                          {QStringLiteral("limit"), QString::number(kGroupPageSize)}};
    return rows(viewerDataPath(tableId) + QStringLiteral("/subgrid/") + QString::number(subGridField),
                std::move(query));
}

// Goes through the virtual addRowWithCells(), so an override of that method also serves this one.
QCoro::Task<ViewerAddRowResponseDto> PageContentApi::addRow(std::int64_t tableId) {
    return addRowWithCells(tableId, {});
}

QCoro::Task<ViewerAddRowResponseDto> PageContentApi::addRowWithCells(std::int64_t tableId, QList<CellValue> cells) {
    const QString path = viewerAddRowPath(tableId);
    auto body = RequestBody::json(addRowBody(cells));
    auto request = client().post(path, std::move(body));
    const Response response = co_await std::move(request);
    co_return ViewerAddRowResponseDto::fromJson(api::unwrapEnvelope(response.data));
}

// All changes of the request travel in one body, and one answer covers them.
QCoro::Task<ViewerChangesResponseDto> PageContentApi::saveChanges(std::int64_t tableId, ViewerChangesRequest request) {
    const QString path = viewerChangesPath(tableId);
    auto body = RequestBody::json(request.toJson());
    auto call = client().post(path, std::move(body));
    const Response response = co_await std::move(call);
    co_return ViewerChangesResponseDto::fromJson(api::unwrapEnvelope(response.data));
}

std::shared_ptr<PageContentApi> pageContentApi() {
    auto& slot = pageContentApiSlot();
    if (!slot)
        slot = std::make_shared<PageContentApi>();
    return slot;
}

// Callers that already hold the earlier instance keep it; a null api makes the next
// pageContentApi() call create a default one.
void setPageContentApi(std::shared_ptr<PageContentApi> api) { pageContentApiSlot() = std::move(api); }

} // namespace vl
