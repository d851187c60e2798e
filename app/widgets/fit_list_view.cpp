/*
 * Lays out a list at the summed height of its rows, so that the scroll area around it does the
 * scrolling. Model changes and width changes both end in refit(), which makes the parent layout
 * ask for the size again; the answer comes from measuring each row through its delegate.
 * lastWidth_ carries the real width from resizeEvent() to sizeHint(), and is -1 until the first
 * resize.
 */
#include "app/widgets/fit_list_view.h"
#include "kit/ui/accessible_role.h"

#include <QAbstractItemModel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QWheelEvent>

#include <algorithm>

namespace vl {

FitListView::FitListView(QWidget* parent) : QListView(parent) {
    kit::ui::announceRows(this);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setUniformItemSizes(false);
    setResizeMode(QListView::Adjust);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setMouseTracking(true);
    // Fixed vertically, the list gets the height it hints, neither stretched nor squeezed by the
    // layout; sideways it takes the room there is.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void FitListView::setModel(QAbstractItemModel* model) {
    QListView::setModel(model);
    if (!model)
        return;
    // Any change of rows or their content may change the height the page has to give the list.
    const auto again = [this] { refit(); };
    connect(model, &QAbstractItemModel::rowsInserted, this, again);
    connect(model, &QAbstractItemModel::rowsRemoved, this, again);
    connect(model, &QAbstractItemModel::rowsMoved, this, again);
    connect(model, &QAbstractItemModel::dataChanged, this, again);
    connect(model, &QAbstractItemModel::modelReset, this, again);
    connect(model, &QAbstractItemModel::layoutChanged, this, again);
    // Rows already in the model raise no signal, so they are measured here.
    refit();
}

int FitListView::heightForWidth(int width) const {
    QAbstractItemModel* m = model();
    if (!m || !itemDelegate())
        return 0;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const int inner = width - frameWidth() * 2;
    // The width is what lets a delegate wrap its text; the height of 0 is only a placeholder.
    option.rect = QRect(0, 0, inner, 0);
    int height = 0;
    const int rows = m->rowCount(rootIndex());
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = m->index(row, modelColumn(), rootIndex());
        // Spacing counts above and below each row: three rows of 40 with spacing 2 and no frame
        // give 3 * 44 = 132.
        height += itemDelegateForIndex(index)->sizeHint(option, index).height() + spacing() * 2;
    }
    return height + frameWidth() * 2;
}

QSize FitListView::sizeHint() const {
    // As wide as the widest row asks (delegates report their natural width for an empty rect).
    int width = 0;
    if (QAbstractItemModel* m = model(); m && itemDelegate()) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        const int rows = m->rowCount(rootIndex());
        for (int row = 0; row < rows; ++row) {
            const QModelIndex index = m->index(row, modelColumn(), rootIndex());
            width = std::max(width, itemDelegateForIndex(index)->sizeHint(option, index).width());
        }
    }
    width = width > 0 ? width + spacing() * 2 + frameWidth() * 2 : QListView::sizeHint().width();
    // Before the first resize the height is computed for the hinted width, afterwards for the
    // width the list really has.
    return {width, heightForWidth(lastWidth_ > 0 ? lastWidth_ : width)};
}

// Lets the page be narrower than the widest row. The height is still held by the Fixed policy,
// which uses sizeHint().
QSize FitListView::minimumSizeHint() const { return {0, 0}; }

void FitListView::refit() {
    updateGeometry();
    // Delegates measure rows with the width they get; recomputing keeps wrapped rows right.
    scheduleDelayedItemsLayout();
}

void FitListView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // Only a new width counts. refit() itself can change the height and so cause another resize;
    // reacting to that would loop. The width is stored first because sizeHint() reads it.
    if (event->size().width() != lastWidth_) {
        lastWidth_ = event->size().width();
        refit();
    }
}

void FitListView::wheelEvent(QWheelEvent* event) {
    // Nothing to scroll here: the page around the list takes the wheel.
    event->ignore();
}

void FitListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QListView::currentChanged(current, previous);
    if (!current.isValid())
        return;
    // Climbs to the nearest scroll area whose content holds this list; other scroll areas on the
    // way are passed over.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(w);
        if (!area || !area->widget() || !area->widget()->isAncestorOf(this))
            continue;
        const QRect rect = visualRect(current);
        const QPoint centre = viewport()->mapTo(area->widget(), rect.center());
        // The margin is measured from the row's centre: a row 40 high gets 28, which shows all of
        // it and about 8 pixels beyond.
        area->ensureVisible(centre.x(), centre.y(), 0, rect.height() / 2 + 8);
        break;
    }
}

} // namespace vl
