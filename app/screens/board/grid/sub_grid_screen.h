#pragma once

#include "app/api/dto/viewer_meta_dto.h"
#include "app/api/dto/viewer_row_dto.h"
#include "app/board/board_data_source.h"
#include "app/util/route_context.h"
#include "kit/async/life_guard.h"
#include "kit/router/typed_route.h"

#include <boost/json/object.hpp>

#include <QCoro/QCoroTask>
#include <QSet>
#include <QWidget>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;

namespace vl {

class GridCardList;
class ProgressRing;
class ElidedLabel;

// What a sub-table shows, from the "subGridSharedConfig" of the widget and of the table.
struct SubGridDisplay {
    QSet<std::int64_t> excludedColumnIds;
    bool showIdColumns = true;

    static SubGridDisplay from(const boost::json::object& widgetProps,
                               const std::optional<boost::json::object>& viewerSetting);
};

// A column that holds row ids, whatever the spelling of its type.
bool isRowIdColumn(const ViewerColumnDto& column);
// The sub-table's columns to show: the id columns first when shown, then the rest not excluded.
QList<ViewerColumnDto> subGridColumns(const QList<ViewerColumnDto>& columns, const SubGridDisplay& display);
// The parent's key for its sub-rows: its data row id, else its row number.
std::int64_t subGridParentKey(const ViewerRowDto& parent);
// A sub-row as listed: its id cells read "<parent key>-<own key>".
ViewerRowDto subGridDisplayedRow(const ViewerRowDto& subRow, const QList<ViewerColumnDto>& shown,
                                 std::int64_t parentKey);

// Everything the sub-table screen needs, carried by its route.
struct SubGridRequest {
    SubGridDisplay display;
    std::shared_ptr<BoardDataSource> source;
    std::int64_t parentTableId = 0;
    std::int64_t subTableId = 0;
    ViewerRowDto parentRow;
};

// The sub-rows of one parent row, 30 at a time, as read-only cards.
class SubGridScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageSize = 30;

    // Without a request (the route reached with nothing to show) the screen says it failed.
    explicit SubGridScreen(std::optional<SubGridRequest> request, std::function<void()> back = {},
                           QWidget* parent = nullptr);

    QCoro::Task<void> load();

    QString title() const;
    const QList<ViewerRowDto>& subRows() const { return rows_; }
    std::int64_t total() const { return total_; }
    bool isLoading() const { return loading_; }
    GridCardList* list() const { return list_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void goBack();

    std::optional<SubGridRequest> request_;
    std::function<void()> back_;
    std::optional<ViewerMetaDto> meta_;
    QList<ViewerRowDto> rows_;
    std::int64_t total_ = 0;
    bool loading_ = false;
    std::exception_ptr failure_;
    bool started_ = false;

    ElidedLabel* title_;
    QStackedLayout* stack_;
    QWidget* progress_;
    QWidget* denied_;
    QWidget* failed_;
    QPushButton* retry_;
    QPushButton* leave_;
    QWidget* empty_;
    QScrollArea* scroll_;
    QLabel* count_;
    GridCardList* list_;
    ProgressRing* moreRing_;
    QPushButton* more_;
    kit::LifeGuard guard_;
};

// The route of the sub-table screen, under a page: "/page/<page id>/subgrid/<parent key>".
inline const kit::router::TypedRoute<SubGridRequest> subGridRoute{QStringLiteral("/page/:id/subgrid/:key")};
// The routes to add under "/page" (relative paths).
std::vector<kit::router::Route> gridRoutes(const RouteContext& context);

// How the grid reaches its sub-table screen: the router when the page has one, else the nearest
// navigator of `context`.
struct GridNavigation {
    RouterSlot router;
    QString pageId;
};

// Opens the sub-table screen of one parent row; completes when the member leaves it.
QCoro::Task<void> openSubGrid(QWidget* context, const GridNavigation& navigation, ViewerRowDto parentRow,
                              std::int64_t parentTableId, std::optional<boost::json::object> viewerSetting,
                              std::shared_ptr<BoardDataSource> source, std::int64_t subTableId,
                              boost::json::object widgetProps);

} // namespace vl
