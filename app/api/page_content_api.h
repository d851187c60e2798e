#pragma once

#include "app/api/dto/cell_value.h"
#include "app/api/dto/page_layout_content_dto.h"
#include "app/api/dto/viewer_add_row_response_dto.h"
#include "app/api/dto/viewer_changes_request.h"
#include "app/api/dto/viewer_changes_response_dto.h"
#include "app/api/dto/viewer_meta_dto.h"
#include "app/api/dto/viewer_row_dto.h"
#include "kit/http/uri_encoding.h"
#include "kit/state/provider_container.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace vl::kit::http {
class HttpClient;
} // namespace vl::kit::http

namespace vl {

// A page's layout and the data tables its widgets show: meta data, rows, grouped and sub-grid rows,
// new rows and cell changes. Every answer is read from its "data" object, else from the body.
class PageContentApi {
public:
    // Rows per request of a group or a sub-grid.
    static constexpr int kGroupPageSize = 30;

    explicit PageContentApi(kit::http::HttpClient* client = nullptr);
    virtual ~PageContentApi() = default;

    virtual QCoro::Task<PageLayoutContentDto> getLayout(QString pageId);
    virtual QCoro::Task<ViewerMetaDto> getViewerMeta(std::int64_t tableId,
                                                     std::optional<QString> widgetId = std::nullopt);
    virtual QCoro::Task<ViewerRowsDto> getViewerData(std::int64_t tableId, std::int64_t limit, std::int64_t offset,
                                                     std::optional<QString> search = std::nullopt);
    virtual QCoro::Task<ViewerGroupedRowsDto> getGroupedViewerData(std::int64_t tableId, QString groupByCol,
                                                                   std::optional<QString> search = std::nullopt);
    virtual QCoro::Task<ViewerRowsDto> getGroupRows(std::int64_t tableId, QString groupByCol, QString groupValue,
                                                    std::int64_t offset, std::optional<QString> search = std::nullopt);
    virtual QCoro::Task<ViewerRowsDto> getSubGridRows(std::int64_t tableId, std::int64_t subGridField,
                                                      std::int64_t offset);
    virtual QCoro::Task<ViewerAddRowResponseDto> addRow(std::int64_t tableId);
    virtual QCoro::Task<ViewerAddRowResponseDto> addRowWithCells(std::int64_t tableId, QList<CellValue> cells);
    virtual QCoro::Task<ViewerChangesResponseDto> saveChanges(std::int64_t tableId, ViewerChangesRequest request);

protected:
    kit::http::HttpClient& client();

private:
    QCoro::Task<ViewerRowsDto> rows(QString path, kit::http::QueryParameters query);

    kit::http::HttpClient* client_;
};

std::shared_ptr<PageContentApi> pageContentApi();
void setPageContentApi(std::shared_ptr<PageContentApi> api);

inline const auto pageContentApiProvider = kit::makeProvider<std::shared_ptr<PageContentApi>>(
    [](kit::Ref) { return pageContentApi(); }, {QStringLiteral("pageContentApiProvider")});

// The body of a new row: {"targetType": "rowSettings", "createInfo": {"cellModelList": [...]}}.
boost::json::object addRowBody(const QList<CellValue>& cells);

} // namespace vl
