#pragma once

#include "app/api/dto/page_dto.h"
#include "kit/async/subscription.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QVariantAnimation;

namespace vl {

namespace kit {
class ProviderContainer;
} // namespace kit

// The page list as a tree: the roots and each parent's children, every level ordered by "order". A page
// whose parent is not listed is reachable from no root, so neither it nor its descendants are shown.
struct PageForest {
    QList<PageDto> roots;
    QHash<QString, QList<PageDto>> children;
};
PageForest buildPageForest(const QList<PageDto>& pages);

// What a tree row needs besides its page.
struct PageTreeActions {
    kit::ProviderContainer* container = nullptr;
    std::function<void(const QString& pageId)> open;
};

class PageTreeItem;

// The tree of the page list: one PageTreeItem per root. Object name "pageTree".
class PageTree : public QWidget {
    Q_OBJECT
public:
    PageTree(const QList<PageDto>& pages, PageTreeActions actions, QWidget* parent = nullptr);

    // A new page list, applied in place: rows are matched by page id, so open folders, the focused row and
    // the scroll position of the area around the tree stay.
    void setPages(const QList<PageDto>& pages);
    // The root items.
    QList<PageTreeItem*> items() const;

private:
    QVBoxLayout* rootLayout_ = nullptr;
    PageForest forest_;
    PageTreeActions actions_;
    // One watch for the whole tree: each change of the favourites or of whether they can be changed
    // repaints every star.
    std::vector<kit::Subscription> subscriptions_;
};

// One page row and, while expanded, its children. Object name "pageRow" on the row (property "pageId"),
// "pageChevron", "pageIcon", "pageName" and "pageStar" on its parts.
class PageTreeItem : public QWidget {
    Q_OBJECT
public:
    PageTreeItem(PageDto page, QList<PageDto> children, const QHash<QString, QList<PageDto>>* tree, int depth,
                 PageTreeActions actions, QWidget* parent = nullptr);

    const PageDto& page() const { return page_; }
    // The same row for a changed page or child list; the expanded state is kept.
    void setPage(PageDto page, QList<PageDto> children);
    bool isExpanded() const { return expanded_; }
    bool hasChildren() const { return !children_.isEmpty(); }
    void setExpanded(bool expanded);
    // The row's own action: opens the page, or expands a selector box with children.
    void activate();

    QWidget* row() const { return row_; }
    QAbstractButton* star() const { return star_; }
    QAbstractButton* chevron() const { return chevron_; }
    QString iconName() const;
    // The child items while expanded.
    QList<PageTreeItem*> childItems() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshIcon();
    void refreshChevron();
    void refreshStarButton();
    friend class PageTree;
    void refreshStar();
    // This item's star and those of its shown descendants.
    void refreshStars();
    // Up and Down move the focus to the row shown above or below, across the whole tree.
    void focusNeighbour(bool down);

    PageDto page_;
    QList<PageDto> children_;
    const QHash<QString, QList<PageDto>>* tree_;
    int depth_;
    PageTreeActions actions_;
    bool expanded_;
    QWidget* row_ = nullptr;
    QHBoxLayout* line_ = nullptr;
    QAbstractButton* chevron_ = nullptr;
    QAbstractButton* star_ = nullptr;
    QWidget* childBox_ = nullptr;
    QVBoxLayout* childLayout_ = nullptr;
};

} // namespace vl
