#pragma once

#include "app/api/dto/data_table_dto.h"
#include "app/api/dto/file_group_dto.h"
#include "app/api/dto/kanban_data_dto.h"
#include "app/api/dto/last_update_dto.h"
#include "app/api/dto/viewer_row_dto.h"
#include "kit/http/uri_encoding.h"
#include "kit/state/provider_container.h"

#include <boost/json/array.hpp>

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

namespace vl::kit::http {
class HttpClient;
} // namespace vl::kit::http

namespace vl {

// What board and page widgets show beyond the plain row list: one row, filtered pages, timeline,
// kanban and calendar views, the data tables, the file groups and a table's latest changes.
class BoardViewsApi {
public:
    static constexpr int kTimelinePageSize = 30;
    static constexpr int kCalendarLimit = 1000;
    static constexpr int kLastUpdatesLimit = 20;

    explicit BoardViewsApi(kit::http::HttpClient* client = nullptr);
    virtual ~BoardViewsApi() = default;

    // The newest row by the column, or none when the table has no rows.
    virtual QCoro::Task<std::optional<ViewerRowDto>> firstRowSorted(std::int64_t tableId, QString sortCol);
    // None when the answer's "data" is not an object.
    virtual QCoro::Task<std::optional<ViewerRowDto>> singleRow(std::int64_t tableId, std::int64_t rowNum);
    virtual QCoro::Task<QList<std::int64_t>> rowFields(std::int64_t tableId);
    // The table's rows, newest first by the system field "_createdAt": `limit` of them from `offset`.
    virtual QCoro::Task<ViewerRowsDto> newestRows(std::int64_t tableId, std::int64_t limit, std::int64_t offset);
    // Filters are sent as their JSON text, and only when there are some.
    virtual QCoro::Task<ViewerRowsDto> pagedRows(std::int64_t tableId, std::optional<boost::json::array> filters,
                                                 std::int64_t limit, std::int64_t offset,
                                                 std::optional<std::int64_t> sortCol = std::nullopt,
                                                 std::optional<QString> sortDir = std::nullopt);
    virtual QCoro::Task<ViewerRowsDto> timeline(std::int64_t tableId, std::int64_t timelineColumnId, QString startDate,
                                                QString endDate, std::int64_t offset = 0);
    // The lane keys are sent as their JSON text whenever given, an empty list included.
    virtual QCoro::Task<KanbanDataDto> kanban(std::int64_t tableId, std::int64_t kanbanColumnField,
                                              std::optional<QStringList> kanbanColumns = std::nullopt);
    virtual QCoro::Task<ViewerRowsDto> calendar(std::int64_t tableId, std::int64_t dateColumn, QString gridStart,
                                                QString gridEnd, int month, int year);
    // "/api/viewer/tables", or the older "/api/viewer/groups" when that path is not found.
    virtual QCoro::Task<QList<DataTableDto>> groups();
    virtual QCoro::Task<QList<FileGroupDto>> fileGroups();
    virtual QCoro::Task<QList<LastUpdateDto>> lastUpdates(std::int64_t tableId);

protected:
    kit::http::HttpClient& client();

private:
    QCoro::Task<ViewerRowsDto> rows(QString path, kit::http::QueryParameters query);

    kit::http::HttpClient* client_;
};

inline const auto boardViewsApiProvider = kit::makeProvider<std::shared_ptr<BoardViewsApi>>(
    [](kit::Ref) { return std::make_shared<BoardViewsApi>(); }, {QStringLiteral("boardViewsApiProvider")});

// The one row of a single-row answer's body, or none (see BoardViewsApi::singleRow).
std::optional<ViewerRowDto> singleRowFromBody(const boost::json::value& body, std::int64_t requestedRowNum);
// The row numbers of a row-fields answer's body.
QList<std::int64_t> rowFieldsFromBody(const boost::json::value& body);

} // namespace vl
