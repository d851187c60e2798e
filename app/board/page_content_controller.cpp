#include "app/board/page_content_controller.h"

#include <stdexcept>

namespace vl {

PageContentState PageContentState::copyWith(std::optional<PageLayoutContentDto> nextLayout,
                                            std::optional<ViewerMetaDto> nextMeta) const {
    PageContentState next = *this;
    if (nextLayout)
        next.layout = std::move(nextLayout);
    if (nextMeta)
        next.viewerMeta = std::move(nextMeta);
    return next;
}

QCoro::Task<PageContentState> PageContentController::build() { co_return PageContentState{}; }

std::shared_ptr<PageContentApi> PageContentController::api() const {
    std::shared_ptr<PageContentApi> api = ref().read(pageContentApiProvider);
    if (!api)
        throw std::logic_error("no page content service");
    return api;
}

PageContentState PageContentController::current() const {
    if (hasState() && state().hasValue())
        return state().value();
    return {};
}

// The controller may be discarded (a sign-in) while a request runs: after each await only the token
// says whether `this` may still be touched.

QCoro::Task<PageLayoutContentDto> PageContentController::loadLayout(QString pageId) {
    const kit::LifeToken token = alive();
    const std::shared_ptr<PageContentApi> service = api();
    auto request = service->getLayout(std::move(pageId));
    PageLayoutContentDto layout = co_await std::move(request);
    if (token)
        setData(current().copyWith(layout));
    co_return layout;
}

QCoro::Task<ViewerMetaDto> PageContentController::loadViewerMeta(std::int64_t tableId,
                                                                 std::optional<QString> widgetId) {
    const kit::LifeToken token = alive();
    const std::shared_ptr<PageContentApi> service = api();
    auto request = service->getViewerMeta(tableId, std::move(widgetId));
    ViewerMetaDto meta = co_await std::move(request);
    if (token)
        setData(current().copyWith(std::nullopt, meta));
    co_return meta;
}

QCoro::Task<ViewerRowsDto> PageContentController::loadViewerRows(std::int64_t tableId, std::int64_t limit,
                                                                 std::int64_t offset, std::optional<QString> search) {
    const std::shared_ptr<PageContentApi> service = api();
    auto request = service->getViewerData(tableId, limit, offset, std::move(search));
    co_return co_await std::move(request);
}

QCoro::Task<ViewerGroupedRowsDto> PageContentController::loadGroupedRows(std::int64_t tableId, QString groupByCol,
                                                                         std::optional<QString> search) {
    const std::shared_ptr<PageContentApi> service = api();
    auto request = service->getGroupedViewerData(tableId, std::move(groupByCol), std::move(search));
    co_return co_await std::move(request);
}

QCoro::Task<ViewerRowsDto> PageContentController::loadGroupRows(std::int64_t tableId, QString groupByCol,
                                                                QString groupValue, std::int64_t offset,
                                                                std::optional<QString> search) {
    const std::shared_ptr<PageContentApi> service = api();
    auto request =
        service->getGroupRows(tableId, std::move(groupByCol), std::move(groupValue), offset, std::move(search));
    co_return co_await std::move(request);
}

QCoro::Task<ViewerRowsDto> PageContentController::loadSubGridRows(std::int64_t tableId, std::int64_t parentRowKey,
                                                                  std::int64_t offset) {
    const std::shared_ptr<PageContentApi> service = api();
    auto request = service->getSubGridRows(tableId, parentRowKey, offset);
    co_return co_await std::move(request);
}

QCoro::Task<ViewerAddRowResponseDto> PageContentController::addRow(std::int64_t tableId) {
    const std::shared_ptr<PageContentApi> service = api();
    auto request = service->addRow(tableId);
    co_return co_await std::move(request);
}

QCoro::Task<ViewerAddRowResponseDto> PageContentController::addRowWithCells(std::int64_t tableId,
                                                                            QList<CellValue> cells) {
    const std::shared_ptr<PageContentApi> service = api();
    auto request = service->addRowWithCells(tableId, std::move(cells));
    co_return co_await std::move(request);
}

QCoro::Task<ViewerChangesResponseDto> PageContentController::saveChanges(std::int64_t tableId,
                                                                         ViewerChangesRequest request) {
    const std::shared_ptr<PageContentApi> service = api();
    auto sending = service->saveChanges(tableId, std::move(request));
    co_return co_await std::move(sending);
}

} // namespace vl
