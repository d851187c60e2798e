#pragma once

#include "app/api/dto/page_dto.h"
#include "app/api/dto/widget_config_dto.h"
#include "app/screens/page/page_widget_dispatcher.h"
#include "kit/async/life_guard.h"
#include "kit/async/subscription.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>

class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace vl {

namespace kit {
class ProviderContainer;
} // namespace kit

class PageLayoutScope;
class PageTopBar;
class PullToRefresh;

// The widgets a page shows, in reading order: sidebars, header icon buttons and the widgets an HTML widget
// places in its slots are left out; widgets with a full grid position come first, top to bottom and left
// to right, then the others in layout order.
QList<WidgetConfigDto> orderedPageWidgets(const QList<WidgetConfigDto>& widgets);

// The first page with the id; none also without a list.
std::optional<PageDto> pageById(const QList<PageDto>* pages, const QString& pageId);
// The page's name, or none when it is not listed or has no name.
std::optional<QString> pageTitleFor(const QList<PageDto>* pages, const QString& pageId);

// Keeps `facts` at the page's title (the localized "Page" when it has none) and access level, now and as
// the page list loads or refreshes.
kit::Subscription followPageFacts(kit::ProviderContainer& container, const QString& pageId, PageFacts* facts);

// One page of the workspace, drawn natively: its layout loaded, its widgets in reading order, each shown by
// its view. Object names: "nativePageScreen", "pageContent" (the list), "pageNoContent", and the faces of
// page_chrome.h. Every view carries the property "viewKey" ("<reloads>-<widget id>").
class NativePageScreen : public QWidget {
    Q_OBJECT
public:
    // `back` leaves the screen; `host.open` opens a location above it.
    NativePageScreen(kit::ProviderContainer& container, QString pageId, PageWidgetHost host, std::function<void()> back,
                     QWidget* parent = nullptr);
    ~NativePageScreen() override;

    const QString& pageId() const { return pageId_; }
    // Loads or reloads the layout; the action of Retry and of pulling down.
    QCoro::Task<void> load();

    bool isLoading() const { return loading_; }
    int reloadCount() const { return reloads_; }
    const QList<WidgetConfigDto>& orderedWidgets() const { return ordered_; }
    QString title() const;
    PageLayoutScope* layoutScope() const { return scope_; }
    PullToRefresh* pullToRefresh() const { return pull_; }
    // The views shown, in order.
    QList<QWidget*> views() const;

signals:
    void recordedVisit();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void applyFacts();
    void present();
    void fillViews();

    kit::ProviderContainer& container_;
    QString pageId_;
    PageWidgetHost host_;
    bool loading_ = true;
    std::exception_ptr error_;
    QList<WidgetConfigDto> ordered_;
    int reloads_ = 0;
    bool started_ = false;
    bool recorded_ = false;

    PageTopBar* topBar_;
    PageLayoutScope* scope_;
    PageFacts* facts_;
    QStackedLayout* faces_;
    QWidget* loadingFace_;
    QWidget* errorFace_ = nullptr;
    PullToRefresh* pull_;
    QWidget* column_;
    QVBoxLayout* columnLayout_;
    kit::Subscription pagesWatch_;
    kit::LifeGuard guard_;
};

// The screen of "/page/:id": the native page, whatever the window size.
class AdaptivePageScreen : public QWidget {
    Q_OBJECT
public:
    AdaptivePageScreen(kit::ProviderContainer& container, QString pageId, PageWidgetHost host,
                       std::function<void()> back, QWidget* parent = nullptr);

    NativePageScreen* page() const { return page_; }

private:
    NativePageScreen* page_;
};

} // namespace vl
