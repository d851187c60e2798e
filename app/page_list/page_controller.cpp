/*
 * Fetches the page list and keeps only the pages that are both visible and active. build() and
 * refresh() share load(), so the first load and later ones filter alike.
 */
#include "app/page_list/page_controller.h"

namespace vl {

QCoro::Task<QList<PageDto>> PageController::build() {
    auto loading = load();
    co_return co_await std::move(loading);
}

QCoro::Task<QList<PageDto>> PageController::load() {
    const std::shared_ptr<PageApi> api = ref().read(detail::pageApiProvider);
    auto listing = api->list();
    const QList<PageDto> all = co_await std::move(listing);
    QList<PageDto> shown;
    for (const PageDto& page : all)
        if (page.isVisible && page.isActive)
            shown.append(page);
    co_return shown;
}

QCoro::Task<void> PageController::refresh() {
    // The token is taken before the first suspension and tested again after it, in the success and
    // the error path, so that a result arriving after the controller's life has ended changes no
    // state.
    const kit::LifeToken token = alive();
    if (!token)
        co_return;
    setState(kit::AsyncValue<QList<PageDto>>::loading());
    try {
        auto loading = load();
        QList<PageDto> pages = co_await std::move(loading);
        if (token)
            setData(std::move(pages));
    } catch (...) {
        if (token)
            setState(kit::AsyncValue<QList<PageDto>>::error(std::current_exception()));
    }
}

} // namespace vl
