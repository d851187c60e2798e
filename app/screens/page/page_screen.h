#pragma once

#include "app/api/dto/page_dto.h"
#include "app/screens/page/page_tree.h"
#include "kit/async/async_value.h"
#include "kit/async/subscription.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QStackedLayout;

namespace vl {

namespace kit {
class ProviderContainer;
} // namespace kit

class PageTopBar;
class PullToRefresh;

// The page tab: the company's page tree with favourite stars, or the state of its loading. Object names
// "pageScreen", "pagesCard", "pagesEmpty", "pageTree", and the faces of page_chrome.h.
class PageScreen : public QWidget {
    Q_OBJECT
public:
    // `open` shows a page ("/page/<id>") above the tab.
    PageScreen(kit::ProviderContainer& container, std::function<void(const QString& pageId)> open,
               QWidget* parent = nullptr);

    // The tree while it is shown: not while loading the first time, failed or empty.
    PageTree* tree() const;

    // Null until the list has loaded once.
    PullToRefresh* pullToRefresh() const { return pull_; }

private:
    void present(const kit::AsyncValue<QList<PageDto>>& pages);
    void setFace(QWidget* face);
    void buildDataFace();

    kit::ProviderContainer& container_;
    std::function<void(const QString&)> open_;
    QStackedLayout* faces_;
    QPointer<QWidget> face_;
    QWidget* loadingFace_ = nullptr;
    QWidget* errorFace_ = nullptr;
    QWidget* dataFace_ = nullptr;
    PullToRefresh* pull_ = nullptr;
    QWidget* treeCard_ = nullptr;
    QWidget* emptyCard_ = nullptr;
    QPointer<PageTree> tree_;
    QString focusedPageId_; // across a reload
    kit::Subscription subscription_;
};

} // namespace vl
