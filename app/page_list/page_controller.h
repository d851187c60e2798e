#pragma once

#include "app/api/page_api.h"
#include "kit/state/notifier.h"

#include <QList>

#include <memory>

namespace vl {

// The pages the member may see (visible and active), in the order the service sends them. Loaded once
// per session; refresh() loads them again.
class PageController : public kit::AsyncNotifier<QList<PageDto>> {
public:
    QCoro::Task<QList<PageDto>> build() override;
    // Shows loading, then the new list or its error.
    QCoro::Task<void> refresh();

private:
    QCoro::Task<QList<PageDto>> load();
};

namespace detail {
inline const auto pageApiProvider = kit::makeProvider<std::shared_ptr<PageApi>>([](kit::Ref) { return pageApi(); },
                                                                                {QStringLiteral("pageApiProvider")});
} // namespace detail

inline const auto pageControllerProvider =
    kit::makeNotifierProvider<PageController>(kit::sessionScoped(QStringLiteral("pageControllerProvider")));

} // namespace vl
