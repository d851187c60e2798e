#pragma once

#include "app/api/page_content_api.h"
#include "kit/state/notifier.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace vl {

// The last layout and the last table meta data loaded anywhere in the session. A field can be
// replaced but never cleared.
struct PageContentState {
    std::optional<PageLayoutContentDto> layout;
    std::optional<ViewerMetaDto> viewerMeta;

    PageContentState copyWith(std::optional<PageLayoutContentDto> nextLayout = std::nullopt,
                              std::optional<ViewerMetaDto> nextMeta = std::nullopt) const;
};

// The one door through which page screens and boards reach the page content service: no cache, no
// retry; every answer and every error goes back to the caller unchanged.
class PageContentController : public kit::AsyncNotifier<PageContentState> {
public:
    QCoro::Task<PageContentState> build() override;

    QCoro::Task<PageLayoutContentDto> loadLayout(QString pageId);
    QCoro::Task<ViewerMetaDto> loadViewerMeta(std::int64_t tableId, std::optional<QString> widgetId = std::nullopt);
    QCoro::Task<ViewerRowsDto> loadViewerRows(std::int64_t tableId, std::int64_t limit, std::int64_t offset,
                                              std::optional<QString> search = std::nullopt);
    QCoro::Task<ViewerGroupedRowsDto> loadGroupedRows(std::int64_t tableId, QString groupByCol,
                                                      std::optional<QString> search = std::nullopt);
    QCoro::Task<ViewerRowsDto> loadGroupRows(std::int64_t tableId, QString groupByCol, QString groupValue,
                                             std::int64_t offset, std::optional<QString> search = std::nullopt);
    QCoro::Task<ViewerRowsDto> loadSubGridRows(std::int64_t tableId, std::int64_t parentRowKey, std::int64_t offset);
    QCoro::Task<ViewerAddRowResponseDto> addRow(std::int64_t tableId);
    // A row holding `cells` from the add itself.
    QCoro::Task<ViewerAddRowResponseDto> addRowWithCells(std::int64_t tableId, QList<CellValue> cells);
    QCoro::Task<ViewerChangesResponseDto> saveChanges(std::int64_t tableId, ViewerChangesRequest request);

private:
    // Read at every call, so a replaced service object is used at once.
    std::shared_ptr<PageContentApi> api() const;
    // The state to build on: the current data, or the empty state.
    PageContentState current() const;
};

// Session-scoped: every sign-in starts from an empty controller, so nothing of the previous member
// survives.
inline const auto pageContentControllerProvider = kit::makeNotifierProvider<PageContentController>(
    kit::sessionScoped(QStringLiteral("pageContentControllerProvider")));

} // namespace vl
