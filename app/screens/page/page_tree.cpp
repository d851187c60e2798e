/*
 * Shows the flat page list as a tree of foldable rows. buildPageForest() groups the pages by
 * parent, PageTree owns the result, and each PageTreeItem keeps a pointer to the child map and
 * builds its child items when it first unfolds. A new list goes through syncPageItems(), which
 * keeps the items whose page is still there and so their folds. Favourites live in the container:
 * PageTree watches them and sends refreshStars() down the items. A row only paints; its item
 * filters the row's events and turns clicks and keys into opening, folding or moving the focus.
 */
#include "app/screens/page/page_tree.h"

#include "app/l10n/bind_text.h"
#include "app/page_list/favorite_pages.h"
#include "app/page_list/page_icons.h"
#include "app/theme/bind_style.h"
#include "kit/async/detached.h"
#include "kit/state/provider_container.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/plain_label.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vl {

namespace {

constexpr QRgb kStarAmber = 0xFFF59E0B;

using kit::theme::currentTheme;

// Stable, so pages with the same order stay as the list had them.
void sortByOrder(QList<PageDto>& pages) {
    std::stable_sort(pages.begin(), pages.end(), [](const PageDto& a, const PageDto& b) { return a.order < b.order; });
}

// The expand chevron: a quarter turn clockwise while expanded, turned linearly over 150 ms.
class ChevronButton : public QAbstractButton {
public:
    explicit ChevronButton(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(16, 24);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        turn_ = new QVariantAnimation(this);
        turn_->setDuration(150);
        turn_->setEasingCurve(QEasingCurve::Linear);
        connect(turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            angle_ = value.toReal();
            update();
        });
        kit::ui::drawFocusRing(this, 4);
    }
    void setTurned(bool turned, bool animate) {
        const qreal target = turned ? 90.0 : 0.0;
        turn_->stop();
        // A chevron that is out of sight jumps to its angle, as there is no turn to watch.
        if (!animate || !isVisible()) {
            angle_ = target;
            update();
            return;
        }
        // Starts from the present angle, so a turn reversed at 30 degrees goes back from 30 and
        // does not jump to 90 first.
        turn_->setStartValue(angle_);
        turn_->setEndValue(target);
        turn_->start();
    }
    qreal angle() const { return angle_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QPixmap glyph = kit::ui::IconFont::instance().pixmap(
            QStringLiteral("chevron-right"), 16, QColor::fromRgba(currentTheme().colors.onSurfaceVariant),
            devicePixelRatioF());
        // Moves the origin to the middle, so the rotation goes around it; the 16-pixel glyph then
        // starts at -8, -8.
        painter.translate(width() / 2.0, height() / 2.0);
        painter.rotate(angle_);
        painter.drawPixmap(QPointF(-8, -8), glyph);
    }

private:
    QVariantAnimation* turn_;
    qreal angle_ = 0;
};

// The favourite star: filled amber when starred, outlined otherwise; faint while it cannot be used.
class StarButton : public QAbstractButton {
public:
    explicit StarButton(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(32, 32);
        setCheckable(true); // read out as a pressed or released toggle
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        kit::ui::drawFocusRing(this, 8);
    }
    // The drawing follows starred_ and not isChecked(), because a click flips the checked state at
    // once, before the favourites have changed. refreshStar() sets both.
    void setStarred(bool starred) {
        starred_ = starred;
        update();
    }
    bool starred() const { return starred_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled())
            painter.setOpacity(0.38);
        if (!starred_) {
            const QPixmap glyph = kit::ui::IconFont::instance().pixmap(
                QStringLiteral("star"), 24, QColor::fromRgba(currentTheme().colors.onSurfaceVariant),
                devicePixelRatioF());
            painter.drawPixmap(QPointF((width() - 24) / 2.0, (height() - 24) / 2.0), glyph);
            return;
        }
        // A five-pointed star filling a 24-pixel box, like the outlined glyph.
        QPainterPath star;
        // The top tip lies 10.5 above the centre, the lower tips only about 8.5 below it. Moving
        // the centre down by 0.8 evens this out to about 9.7 above and 9.3 below the button's
        // middle.
        const QPointF centre(width() / 2.0, height() / 2.0 + 0.8);
        for (int i = 0; i < 10; ++i) {
            // Ten points, 36 degrees apart, take turns between tip and notch. They start straight
            // up, as y grows downwards: i = 0 is the top tip at -90 degrees, i = 5 the lowest
            // notch at 90.
            const double radius = i % 2 == 0 ? 10.5 : 4.6;
            const double angle = -M_PI / 2 + i * M_PI / 5;
            const QPointF point(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
            if (i == 0)
                star.moveTo(point);
            else
                star.lineTo(point);
        }
        star.closeSubpath();
        const QColor amber = QColor::fromRgba(kStarAmber);
        // The pen rounds the corners and adds 0.8 all around, so the tips reach 11.3 from the
        // centre and stay within the 24-pixel box.
        painter.setPen(QPen(amber, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(amber);
        painter.drawPath(star);
    }

private:
    bool starred_ = false;
};

} // namespace

// One row of the tree, painted in one pass: the highlight while hovered or focused, the page icon, the
// name on one line cut with an ellipsis, and the divider below, indented like the row. The chevron and
// the star are child buttons laid out by the row.
class PageRow : public QWidget {
    Q_OBJECT
public:
    PageRow(QString name, int depth, int indent, QWidget* parent)
        : QWidget(parent), name_(std::move(name)), depth_(depth), indent_(indent) {
        // Makes Qt send the hover events on which event() repaints the highlight.
        setAttribute(Qt::WA_Hover, true);
        // 44 pixels for the row and one for the divider.
        setMinimumHeight(45);
    }
    void setIcon(QString icon) {
        icon_ = std::move(icon);
        update();
    }
    void setName(QString name) {
        if (name == name_)
            return;
        name_ = std::move(name);
        update();
    }
    // Where the icon and the name start and where the name must end.
    int textLeft() const { return indent_ + 16 + 8; }
    // Set by the item's event filter when the row is resized or laid out again. 0 means there is
    // no star to stop at, and the name may run to 8 pixels before the row's edge.
    int textRight = 0;

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
            update();
        return QWidget::event(event);
    }
    void focusInEvent(QFocusEvent* event) override {
        QWidget::focusInEvent(event);
        update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QWidget::focusOutEvent(event);
        update();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const auto& colors = currentTheme().colors;
        const int body = height() - 1;
        if (underMouse() || hasFocus())
            painter.fillRect(QRect(0, 0, width(), body), QColor::fromRgba(colors.surfaceContainerHigh));
        const int iconSize = depth_ == 0 ? 20 : 18;
        // Leaves room for the chevron on rows without one too, so the icons of one depth line up.
        // At depth 1 the indent is 36, the 18-pixel icon starts at 60 and the name at 86.
        int x = textLeft();
        const QPixmap glyph = kit::ui::IconFont::instance().pixmap(
            icon_, iconSize, QColor::fromRgba(colors.onSurfaceVariant), devicePixelRatioF());
        painter.drawPixmap(QPointF(x, (body - iconSize) / 2.0), glyph);
        x += iconSize + 8;
        // The same font paints and measures, as otherwise the cut name would not fit its space.
        QFont font = this->font();
        font.setPixelSize(currentTheme().textStyle(kit::theme::TextRole::BodyLarge).size);
        font.setWeight(QFont::Weight(depth_ == 0 ? 700 : 500));
        painter.setFont(font);
        painter.setPen(QColor::fromRgba(colors.onSurface));
        const int right = (textRight > 0 ? textRight : width() - 8);
        // In a very narrow row the end can lie left of the start; the width then stays at 0.
        const QRect text(x, 0, std::max(0, right - x), body);
        painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                         QFontMetrics(font).elidedText(name_, Qt::ElideRight, text.width()));
        painter.fillRect(QRect(indent_, body, width() - indent_, 1), QColor::fromRgba(colors.outlineVariant));
    }

private:
    QString name_;
    QString icon_;
    int depth_;
    int indent_;
};

// A missing and an empty parent id both make a root. With A (order 2), B (order 1) and C below A,
// the roots are B, A and the map holds C under A. A page whose parent is not listed stays in the
// map under that id, where no item asks for it.
PageForest buildPageForest(const QList<PageDto>& pages) {
    PageForest forest;
    for (const PageDto& page : pages) {
        if (!page.parentId || page.parentId->isEmpty())
            forest.roots.append(page);
        else
            forest.children[*page.parentId].append(page);
    }
    sortByOrder(forest.roots);
    for (auto& list : forest.children)
        sortByOrder(list);
    return forest;
}

namespace {

// A row is announced as a tree item that can be opened, and, when its page has children, as expanded or
// collapsed; the tree as a tree.
class PageRowAccessible : public QAccessibleWidget {
public:
    PageRowAccessible(QWidget* row, PageTreeItem* item) : QAccessibleWidget(row, QAccessible::TreeItem), item_(item) {}
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        // Leaves carry none of the three flags, so they are not announced as something to unfold.
        if (item_->hasChildren()) {
            state.expandable = true;
            state.expanded = item_->isExpanded();
            state.collapsed = !item_->isExpanded();
        }
        return state;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction())
            item_->activate();
    }

private:
    // The row is a child of this item, so the item is there for as long as the row is.
    PageTreeItem* item_;
};

// Qt asks this for other objects as well; null leaves them to the other factories.
QAccessibleInterface* pageTreeAccessibleFactory(const QString&, QObject* object) {
    if (auto* row = qobject_cast<PageRow*>(object))
        if (auto* item = qobject_cast<PageTreeItem*>(row->parentWidget()))
            return new PageRowAccessible(row, item);
    if (auto* tree = qobject_cast<PageTree*>(object))
        return new QAccessibleWidget(tree, QAccessible::Tree);
    return nullptr;
}

// Matches the items laid out in `layout` from `first` on to `pages` by page id: a kept item takes its new
// page and moves into place, a new page gets a new item, and the items of pages no longer listed go.
void syncPageItems(QWidget* box, QVBoxLayout* layout, int first, const QList<PageDto>& pages,
                   const QHash<QString, QList<PageDto>>* tree, int depth, const PageTreeActions& actions) {
    // Direct children only, since deeper items belong to the boxes of their own parents.
    QHash<QString, PageTreeItem*> held;
    for (PageTreeItem* item : box->findChildren<PageTreeItem*>(QString(), Qt::FindDirectChildrenOnly))
        held.insert(item->page().id, item);
    int at = first;
    for (const PageDto& page : pages) {
        // Taking an item out of `held` marks it as kept; what is left after the loop has no page
        // any more.
        PageTreeItem* item = held.take(page.id);
        if (item) {
            item->setPage(page, tree->value(page.id));
            // The places before `at` are already final, so one move is enough. With items A, B, C
            // and pages C, A, item C moves to the front, A is then in place, and B is deleted
            // below.
            if (layout->indexOf(item) != at) {
                layout->removeWidget(item);
                layout->insertWidget(at, item);
            }
        } else {
            item = new PageTreeItem(page, tree->value(page.id), tree, depth, actions, box);
            layout->insertWidget(at, item);
        }
        ++at;
    }
    // Deleted at once, so a following search for items does not find them. An update must
    // therefore not run inside an event handler of an item it may drop.
    for (PageTreeItem* gone : std::as_const(held))
        delete gone;
}

} // namespace

PageTree::PageTree(const QList<PageDto>& pages, PageTreeActions actions, QWidget* parent)
    : QWidget(parent), forest_(buildPageForest(pages)), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("pageTree"));
    // A static, so the factory is installed once, with the first tree, however many trees follow.
    static const bool accessible = (QAccessible::installFactory(&pageTreeAccessibleFactory), true);
    (void)accessible;
    rootLayout_ = new QVBoxLayout(this);
    rootLayout_->setContentsMargins(0, 0, 0, 0);
    rootLayout_->setSpacing(0);
    // Says why the stars are off when the member's preferences could not be loaded.
    auto* unavailable = new QLabel(this);
    unavailable->setObjectName(QStringLiteral("pagesFavoritesUnavailable"));
    unavailable->setWordWrap(true);
    unavailable->setContentsMargins(16, 4, 16, 8);
    unavailable->setProperty("textRole", QStringLiteral("bodySmall"));
    unavailable->hide();
    // Holds place 0 of the layout even while hidden, which is why the root items are synced from
    // place 1.
    rootLayout_->addWidget(unavailable);
    syncPageItems(this, rootLayout_, 1, forest_.roots, &forest_.children, 0, actions_);
    // Reads everything anew and ignores the values the watchers bring, so one function serves all
    // three of them and a change of language.
    auto refreshAll = [this, unavailable] {
        const bool off = actions_.container && actions_.container->read(favoritesUnavailableProvider);
        unavailable->setText(currentLocalizations().pagesFavoritesUnavailable());
        unavailable->setVisible(off);
        for (PageTreeItem* item : items())
            item->refreshStars();
    };
    if (actions_.container) {
        subscriptions_.push_back(
            actions_.container->watch(favoritePageIdsProvider, [refreshAll](const QStringList&) { refreshAll(); }));
        subscriptions_.push_back(
            actions_.container->watch(favoritesEditableProvider, [refreshAll](const bool&) { refreshAll(); }));
        subscriptions_.push_back(
            actions_.container->watch(favoritesUnavailableProvider, [refreshAll](const bool&) { refreshAll(); }));
    }
    bindTexts(this, [refreshAll](const AppLocalizations&) { refreshAll(); });
    // Rows paint from the current theme.
    bindStyle(this, [this](const kit::theme::ThemeData&) {
        for (QWidget* child : findChildren<QWidget*>())
            child->update();
    });
}

void PageTree::setPages(const QList<PageDto>& pages) {
    // The items read their children from this map when they unfold, so it is replaced before they are.
    forest_ = buildPageForest(pages);
    syncPageItems(this, rootLayout_, 1, forest_.roots, &forest_.children, 0, actions_);
}

// The root items only, in the order shown; the cast passes over the notice label. Deeper items are
// reached through childItems().
QList<PageTreeItem*> PageTree::items() const {
    QList<PageTreeItem*> out;
    for (int i = 0; i < rootLayout_->count(); ++i)
        if (auto* item = qobject_cast<PageTreeItem*>(rootLayout_->itemAt(i)->widget()))
            out.append(item);
    return out;
}

// `tree` is kept as a pointer and read whenever children are built or synced, so the map has to
// outlive the item.
PageTreeItem::PageTreeItem(PageDto page, QList<PageDto> children, const QHash<QString, QList<PageDto>>* tree, int depth,
                           PageTreeActions actions, QWidget* parent)
    : QWidget(parent),
      page_(std::move(page)),
      children_(std::move(children)),
      tree_(tree),
      depth_(depth),
      actions_(std::move(actions)),
      expanded_(page_.defaultExpanded) {
    setObjectName(QStringLiteral("pageTreeItem"));
    setProperty("pageId", page_.id);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // 16 at the root, 36 one level down, 56 at the next.
    const int indent = 20 * depth_ + 16;
    row_ = new PageRow(page_.name, depth_, indent, this);
    row_->setObjectName(QStringLiteral("pageRow"));
    row_->setProperty("pageId", page_.id);
    row_->setFocusPolicy(Qt::StrongFocus);
    row_->setCursor(Qt::PointingHandCursor);
    row_->setAccessibleName(page_.name);
    // The row reports no clicks or keys of its own; eventFilter() acts on them for it.
    row_->installEventFilter(this);
    kit::ui::drawFocusRing(row_, 8);
    line_ = new QHBoxLayout(row_);
    // The bottom pixel keeps the chevron and the star off the divider.
    line_->setContentsMargins(indent, 0, 8, 1);
    line_->setSpacing(0);
    // Sits between the chevron, inserted at place 0, and the star, added at the end, and pushes
    // them apart. The row paints the icon and name into that gap.
    line_->addStretch(1);
    refreshChevron();
    refreshStarButton();
    outer->addWidget(row_);
    refreshIcon();

    // expanded_ is already true, so this counts as no change: the children are built without a
    // turn of the chevron or an announcement.
    if (expanded_)
        setExpanded(true);
}

// Leaves expanded_ alone, so an update does not undo a member's folding; the page's default counts
// only when the item is made.
void PageTreeItem::setPage(PageDto page, QList<PageDto> children) {
    page_ = std::move(page);
    children_ = std::move(children);
    setProperty("pageId", page_.id);
    static_cast<PageRow*>(row_)->setName(page_.name);
    row_->setAccessibleName(page_.name);
    refreshChevron();
    refreshStarButton();
    // The box goes with its last child, and its layout with it, so both pointers are cleared.
    // expanded_ stays, and children that come back later appear as they were, folded or not.
    if (children_.isEmpty() && childBox_) {
        delete childBox_;
        childBox_ = nullptr;
        childLayout_ = nullptr;
    } else if (childBox_) {
        // Folded children too, so they are right when unfolded.
        syncPageItems(childBox_, childLayout_, 0, children_, tree_, depth_ + 1, actions_);
    } else if (expanded_) {
        // Reached when an unfolded page without children gets its first ones: the box has yet to
        // be built.
        setExpanded(true);
    }
    refreshIcon();
}

// Called for new children, a new fold and a new language alike. It adds or removes the button as
// needed and then renews its spoken name, which depends on the fold and the page's name.
void PageTreeItem::refreshChevron() {
    if (children_.isEmpty()) {
        delete chevron_;
        chevron_ = nullptr;
        return;
    }
    if (!chevron_) {
        auto* chevron = new ChevronButton(row_);
        chevron->setObjectName(QStringLiteral("pageChevron"));
        // A new button shows the present fold at once, without a turn.
        chevron->setTurned(expanded_, false);
        connect(chevron, &QAbstractButton::clicked, this, [this] { setExpanded(!expanded_); });
        chevron_ = chevron;
        line_->insertWidget(0, chevron);
    }
    const auto& l = currentLocalizations();
    chevron_->setAccessibleName((expanded_ ? l.pageCollapse() : l.pageExpand()) + QStringLiteral(": ") + page_.name);
}

void PageTreeItem::refreshStarButton() {
    // Selector boxes have no star. Clearing textRight here gives its space back to the name.
    if (page_.isSelectorBox) {
        delete star_;
        star_ = nullptr;
        static_cast<PageRow*>(row_)->textRight = 0;
        return;
    }
    if (!star_) {
        auto* star = new StarButton(row_);
        star->setObjectName(QStringLiteral("pageStar"));
        // Only starts the change. The star is redrawn when the list watched by PageTree changes.
        connect(star, &QAbstractButton::clicked, this, [this] {
            if (actions_.container)
                kit::startDetached("pages", toggleFavorite(*actions_.container, page_.id));
        });
        star_ = star;
        line_->addWidget(star);
    }
    refreshStar();
}

QString PageTreeItem::iconName() const { return pageIcon(page_, !children_.isEmpty(), expanded_); }

// The icon depends on the children and the fold, so this has to run after either has changed.
void PageTreeItem::refreshIcon() {
    static_cast<PageRow*>(row_)->setIcon(iconName());
    row_->setProperty("iconName", iconName());
}

void PageTreeItem::refreshStar() {
    auto* star = static_cast<StarButton*>(star_);
    if (!star || !actions_.container)
        return;
    const bool starred = actions_.container->read(favoritePageIdsProvider).contains(page_.id);
    star->setStarred(starred);
    // Until the preferences are loaded a toggle has no list to change, so the star waits.
    star->setEnabled(actions_.container->read(favoritesEditableProvider));
    const auto& l = currentLocalizations();
    star->setToolTip(actions_.container->read(favoritesUnavailableProvider) ? l.pagesFavoritesUnavailable()
                                                                            : QString());
    star->setAccessibleName((starred ? l.pageRemoveFavorite() : l.pageAddFavorite()) + QStringLiteral(": ") +
                            page_.name);
    // Brings the button back in line with the list after a click has flipped it. setChecked() does
    // not emit clicked, so no further change is started.
    star->setChecked(starred);
}

void PageTreeItem::refreshStars() {
    refreshStar();
    // The chevron's spoken name is localized, so it is renewed here too; PageTree calls this when
    // the language changes.
    if (chevron_)
        refreshChevron();
    if (childBox_) // folded rows too, so they are right when unfolded
        for (auto* child : childBox_->findChildren<PageTreeItem*>(QString(), Qt::FindDirectChildrenOnly))
            child->refreshStars();
}

// May be called with the state the item already has; it then only makes up for what is missing,
// such as a child box not built yet.
void PageTreeItem::setExpanded(bool expanded) {
    const bool changed = expanded != expanded_;
    expanded_ = expanded;
    if (chevron_) {
        static_cast<ChevronButton*>(chevron_)->setTurned(expanded_, changed);
        refreshChevron();
    }
    refreshIcon();
    // Children are built at the first unfolding and afterwards only hidden, so folds further down
    // survive. Each new child unfolds by its own default, which can build several levels in one
    // go.
    if (expanded_ && !childBox_ && !children_.isEmpty()) {
        childBox_ = new QWidget(this);
        childBox_->setObjectName(QStringLiteral("pageChildren"));
        childLayout_ = new QVBoxLayout(childBox_);
        childLayout_->setContentsMargins(0, 0, 0, 0);
        childLayout_->setSpacing(0);
        for (const PageDto& child : children_)
            childLayout_->addWidget(
                new PageTreeItem(child, tree_->value(child.id), tree_, depth_ + 1, actions_, childBox_));
        layout()->addWidget(childBox_);
    }
    if (childBox_)
        childBox_->setVisible(expanded_);
    // The event names the states that changed, not their new values, so both are set whichever way
    // the row went. A screen reader then asks state() for the present ones.
    if (changed && QAccessible::isActive()) {
        QAccessible::State state;
        state.expanded = true;
        state.collapsed = true;
        QAccessibleStateChangeEvent event(row_, state);
        QAccessible::updateAccessibility(&event);
    }
}

QList<PageTreeItem*> PageTreeItem::childItems() const {
    // A folded item reports no children, even when its hidden box holds some.
    if (!childBox_ || !expanded_)
        return {};
    return childBox_->findChildren<PageTreeItem*>(QString(), Qt::FindDirectChildrenOnly);
}

// An ordinary page opens. A selector box folds or unfolds instead, and does nothing without
// children.
void PageTreeItem::activate() {
    if (!page_.isSelectorBox) {
        if (actions_.open)
            actions_.open(page_.id);
        return;
    }
    if (!children_.isEmpty())
        setExpanded(!expanded_);
}

void PageTreeItem::focusNeighbour(bool down) {
    // The rows shown in the whole tree, top to bottom, as a member sees them.
    QWidget* tree = this;
    // Stops at the enclosing PageTree. Without one, the parent of the outermost item serves as the
    // tree.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (qobject_cast<PageTree*>(w)) {
            tree = w;
            break;
        }
        if (qobject_cast<PageTreeItem*>(w))
            tree = w->parentWidget() ? w->parentWidget() : w;
    }
    QList<QWidget*> rows;
    // Finds rows at all depths by their object name; those in folded boxes are not visible to the
    // tree and drop out.
    for (QWidget* w : tree->findChildren<QWidget*>(QStringLiteral("pageRow")))
        if (w->isVisibleTo(tree) && w->isEnabled())
            rows << w;
    // The search follows the object tree, not the screen, so the rows are sorted by their height
    // in the tree's own coordinates.
    std::stable_sort(rows.begin(), rows.end(), [tree](const QWidget* a, const QWidget* b) {
        return a->mapTo(tree, QPoint(0, 0)).y() < b->mapTo(tree, QPoint(0, 0)).y();
    });
    const qsizetype at = rows.indexOf(row_);
    const qsizetype next = at + (down ? 1 : -1);
    // No wrapping: Up on the first of three rows gives -1 and Down on the last gives 3, and the
    // focus stays.
    if (at < 0 || next < 0 || next >= rows.size())
        return;
    QWidget* target = rows.at(next);
    target->setFocus(Qt::OtherFocusReason);
    // Scrolls the nearest scroll area around the tree just far enough to show the row.
    for (QWidget* w = tree; w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            area->ensureWidgetVisible(target, 0, 0);
            break;
        }
}

bool PageTreeItem::eventFilter(QObject* watched, QEvent* event) {
    if (watched != row_)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A press that is dragged off the row and released outside does not count as a click.
        if (mouse->button() == Qt::LeftButton && row_->rect().contains(mouse->position().toPoint()))
            activate();
        return true;
    }
    case QEvent::MouseButtonPress:
        // Taken here, since a plain widget ignores a press and it would pass on to the parent.
        return true;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space) {
            activate();
            return true;
        }
        // Right unfolds and Left folds, whatever the present state. On a page without children
        // both keys go on to the row.
        if (!children_.isEmpty() && (key->key() == Qt::Key_Right || key->key() == Qt::Key_Left)) {
            setExpanded(key->key() == Qt::Key_Right);
            return true;
        }
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            focusNeighbour(key->key() == Qt::Key_Down);
            return true;
        }
        return false;
    }
    case QEvent::Resize:
    case QEvent::LayoutRequest:
        // Ends the name 8 pixels before the star. In a row 360 wide the star starts at 360 - 8 -
        // 32 = 320, so the name ends at 312. The event itself still goes on to the row.
        static_cast<PageRow*>(row_)->textRight = star_ ? star_->geometry().left() - 8 : 0;
        return false;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

} // namespace vl

#include "page_tree.moc"
