#pragma once

#include "app/api/dto/user_list_item_dto.h"
#include "app/api/dto/viewer_meta_dto.h"
#include "app/api/dto/viewer_row_dto.h"
#include "app/api/dto/widget_config_dto.h"
#include "kit/state/provider_container.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace vl {

class BoardDataSource;

namespace charts {

// What a chart widget borrows from the page that shows it: the page's widget card, its read-denied card and
// its authorized image. The board area cannot reach the page's widgets, so the page hands them in; a hook
// left empty falls back to a plain stand-in.
struct ChartWidgetFrame {
    // Wraps the content in the widget card with the title (no title when empty).
    std::function<QWidget*(QWidget* content, const QString& title)> card;
    // The card shown instead of the content when the member may not read the table.
    std::function<QWidget*()> readDeniedCard;
    // A stored image fetched with the member's authorization, filling its box (cover).
    std::function<QWidget*(const QString& uri)> authImage;
    // The table data to read; the board data source of the container when empty.
    std::function<std::shared_ptr<BoardDataSource>()> dataSource;
};

// A table's meta data and its rows, as one chart loads them.
struct ChartTable {
    ViewerMetaDto meta;
    QList<ViewerRowDto> rows;
};

// Only the first this many rows of a table take part in a chart.
inline constexpr std::int64_t kChartRowLimit = 100000;

// Requests the meta and the rows at once; fails when either fails.
QCoro::Task<ChartTable> loadChartTable(std::shared_ptr<BoardDataSource> source, std::int64_t tableId, QString widgetId);

QCoro::Task<QList<UserListItemDto>> fetchMemberDirectory();

// The data source a chart reads through: the frame's, else the container's board data source.
std::shared_ptr<BoardDataSource> chartDataSource(const ChartWidgetFrame& frame, kit::ProviderContainer& container);

} // namespace charts

// The company's member directory for the member charts: fetched once and shared until invalidated. It names
// one company's members, so it belongs to the signed-in member and goes at every sign-in.
inline const auto pageUserListProvider =
    kit::makeFutureProvider<QList<UserListItemDto>>([](kit::Ref) { return charts::fetchMemberDirectory(); },
                                                    kit::sessionScoped(QStringLiteral("pageUserListProvider")));

} // namespace vl
