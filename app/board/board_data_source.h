#pragma once

#include "app/api/board_views_api.h"
#include "app/board/page_content_controller.h"
#include "app/board/table_write_access.h"
#include "kit/state/provider_container.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace vl {

// The one interface through which boards, grids and charts read and write table data.
class BoardDataSource {
public:
    virtual ~BoardDataSource() = default;

    virtual QCoro::Task<ViewerMetaDto> loadMeta(std::int64_t tableId,
                                                std::optional<QString> widgetId = std::nullopt) = 0;
    virtual QCoro::Task<ViewerRowsDto> loadRows(std::int64_t tableId, std::int64_t limit, std::int64_t offset,
                                                std::optional<QString> search = std::nullopt) = 0;
    virtual QCoro::Task<ViewerGroupedRowsDto> loadGroupedRows(std::int64_t tableId, QString groupByCol,
                                                              std::optional<QString> search) = 0;
    // Always a page of 30.
    virtual QCoro::Task<ViewerRowsDto> loadGroupRows(std::int64_t tableId, QString groupByCol, QString groupValue,
                                                     std::int64_t offset, std::optional<QString> search) = 0;
    // The parent row's data row id, else its row number; always a page of 30.
    virtual QCoro::Task<ViewerRowsDto> loadSubGridRows(std::int64_t tableId, std::int64_t parentRowKey,
                                                       std::int64_t offset) = 0;
    virtual QCoro::Task<ViewerAddRowResponseDto> addRow(std::int64_t tableId) = 0;
    // A row holding `cells` from the add itself. A source that cannot send them throws.
    virtual QCoro::Task<ViewerAddRowResponseDto> addRowWithCells(std::int64_t tableId, QList<CellValue> cells);
    virtual QCoro::Task<ViewerChangesResponseDto> saveChanges(std::int64_t tableId, ViewerChangesRequest request) = 0;
    // One row as the service holds it now, none when it holds no such row. A source that cannot read a
    // single row throws.
    virtual QCoro::Task<std::optional<ViewerRowDto>> loadRow(std::int64_t tableId, std::int64_t rowNum);
    // The table's rows, highest data row id first, to tell the row an add made. A source that cannot read
    // them throws.
    virtual QCoro::Task<ViewerRowsDto> loadNewestRows(std::int64_t tableId, std::int64_t limit, std::int64_t offset);
};

// Forwards to the page content controller and watches every write for "TABLE_WRITE_DENIED", which
// calls writeDenied(tableId) before the caller sees the answer or the error.
class PageContentBoardDataSource final : public BoardDataSource {
public:
    // Gives the controller to use for one call. A sign-in replaces the controller, so it is looked up
    // at every call rather than kept.
    using ControllerLookup = std::function<PageContentController&()>;
    using WriteDenied = std::function<void(std::int64_t tableId)>;
    using RowReader =
        std::function<QCoro::Task<std::optional<ViewerRowDto>>(std::int64_t tableId, std::int64_t rowNum)>;
    using NewestRowsReader =
        std::function<QCoro::Task<ViewerRowsDto>(std::int64_t tableId, std::int64_t limit, std::int64_t offset)>;

    // Without a row reader, loadRow throws; without a newest rows reader, loadNewestRows.
    PageContentBoardDataSource(ControllerLookup controller, WriteDenied writeDenied, RowReader readRow = {},
                               NewestRowsReader readNewestRows = {});

    QCoro::Task<ViewerMetaDto> loadMeta(std::int64_t tableId, std::optional<QString> widgetId) override;
    QCoro::Task<ViewerRowsDto> loadRows(std::int64_t tableId, std::int64_t limit, std::int64_t offset,
                                        std::optional<QString> search) override;
    QCoro::Task<ViewerGroupedRowsDto> loadGroupedRows(std::int64_t tableId, QString groupByCol,
                                                      std::optional<QString> search) override;
    QCoro::Task<ViewerRowsDto> loadGroupRows(std::int64_t tableId, QString groupByCol, QString groupValue,
                                             std::int64_t offset, std::optional<QString> search) override;
    QCoro::Task<ViewerRowsDto> loadSubGridRows(std::int64_t tableId, std::int64_t parentRowKey,
                                               std::int64_t offset) override;
    QCoro::Task<ViewerAddRowResponseDto> addRow(std::int64_t tableId) override;
    QCoro::Task<ViewerAddRowResponseDto> addRowWithCells(std::int64_t tableId, QList<CellValue> cells) override;
    QCoro::Task<ViewerChangesResponseDto> saveChanges(std::int64_t tableId, ViewerChangesRequest request) override;
    QCoro::Task<std::optional<ViewerRowDto>> loadRow(std::int64_t tableId, std::int64_t rowNum) override;
    QCoro::Task<ViewerRowsDto> loadNewestRows(std::int64_t tableId, std::int64_t limit, std::int64_t offset) override;

private:
    ControllerLookup controller_;
    WriteDenied writeDenied_;
    RowReader readRow_;
    NewestRowsReader readNewestRows_;
};

// The data source every board shares: over the current member's page content controller; a refused
// write drops the table's remembered write permission so that its views ask again.
inline const auto boardDataSourceProvider = kit::makeProvider<std::shared_ptr<BoardDataSource>>(
    [](kit::Ref ref) -> std::shared_ptr<BoardDataSource> {
        kit::ProviderContainer& container = ref.container();
        const kit::LifeToken containerAlive = container.token();
        return std::make_shared<PageContentBoardDataSource>(
            [&container, containerAlive]() -> PageContentController& {
                if (!containerAlive)
                    throw kit::ProviderDisposedError("the boards' state is gone");
                return container.notifier(pageContentControllerProvider);
            },
            [&container, containerAlive](std::int64_t tableId) {
                if (containerAlive)
                    container.invalidate(tableWriteAllowedProvider(tableId));
            },
            [&container, containerAlive](std::int64_t tableId,
                                         std::int64_t rowNum) -> QCoro::Task<std::optional<ViewerRowDto>> {
                if (!containerAlive)
                    throw kit::ProviderDisposedError("the boards' state is gone");
                const std::shared_ptr<BoardViewsApi> views = container.read(boardViewsApiProvider);
                auto reading = views->singleRow(tableId, rowNum);
                co_return co_await std::move(reading);
            },
            [&container, containerAlive](std::int64_t tableId, std::int64_t limit,
                                         std::int64_t offset) -> QCoro::Task<ViewerRowsDto> {
                if (!containerAlive)
                    throw kit::ProviderDisposedError("the boards' state is gone");
                const std::shared_ptr<BoardViewsApi> views = container.read(boardViewsApiProvider);
                auto reading = views->newestRows(tableId, limit, offset);
                co_return co_await std::move(reading);
            });
    },
    {QStringLiteral("boardDataSourceProvider")});

} // namespace vl
