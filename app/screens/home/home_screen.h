#pragma once

#include "app/util/route_context.h"
#include "kit/async/life_guard.h"
#include "kit/async/subscription.h"

#include <QDateTime>
#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace vl {

class HomeGreetingHeader;
class HomeNotificationSummary;
class HomeQuickActions;
class HomeToolsSection;
class HomeFavoritesSection;
class HomeRecentPagesSection;
class PullToRefresh;

// The home tab: greeting, notification summary, quick actions, work tools, then favourite and recent pages
// once the page list has loaded. Pulling down refreshes everything. Object names "homeScreen",
// "homeSkeleton", "homePagesError", "homePagesRetry", "homePagesEmpty", "homeCreateFirstPage".
class HomeScreen : public QWidget {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    HomeScreen(kit::ProviderContainer& container, RouterSlot router, QWidget* parent = nullptr);
    ~HomeScreen() override;

    void setClock(Clock clock);
    PullToRefresh* pull() const { return pull_; }
    // Invalidates the sections' sources and refreshes the channels; lasts at least 300 ms.
    QCoro::Task<void> onRefresh();

private:
    void presentPages();

    kit::ProviderContainer& container_;
    RouterSlot router_;
    QScrollArea* scroll_ = nullptr;
    PullToRefresh* pull_ = nullptr;
    HomeGreetingHeader* greeting_ = nullptr;
    QStackedLayout* pagesFaces_ = nullptr;
    QWidget* skeleton_ = nullptr;
    QWidget* pagesError_ = nullptr;
    QWidget* pagesEmpty_ = nullptr;
    QWidget* pagesData_ = nullptr;
    bool pagesLoaded_ = false;
    kit::Subscription digest_;
    kit::Subscription pages_;
    kit::LifeGuard guard_;
};

} // namespace vl
