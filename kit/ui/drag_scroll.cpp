/*
 * Turns left-button drags over scroll areas into scrolling through one event filter on the
 * application. onPress picks the area and records the position but lets the press through; onMove
 * waits for the drag distance, cancels the widget's press with a synthetic release, then moves the
 * scroll bars; onRelease swallows the release that ends a scroll. Pixels too few for a whole
 * scroll step are carried from move to move, and reset clears the gesture's state.
 */
#include "kit/ui/drag_scroll.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>

#include <algorithm>

namespace vl::kit::ui {
namespace {

// Scroll bars are covered too, being QAbstractSliders. A label keeps the drag only while its text
// can be selected with the mouse.
bool takesTheGestureItself(const QWidget* w) {
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSlider*>(w) ||
        qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QComboBox*>(w))
        return true;
    if (const auto* label = qobject_cast<const QLabel*>(w))
        return label->textInteractionFlags().testFlag(Qt::TextSelectableByMouse);
    return false;
}

// Selecting text, selecting rows by dragging and drag-and-drop all need the drag themselves.
bool areaTakesTheGesture(const QAbstractScrollArea* area) {
    if (const auto* edit = qobject_cast<const QTextEdit*>(area))
        return edit->textInteractionFlags().testFlag(Qt::TextSelectableByMouse);
    if (const auto* edit = qobject_cast<const QPlainTextEdit*>(area))
        return edit->textInteractionFlags().testFlag(Qt::TextSelectableByMouse);
    if (const auto* view = qobject_cast<const QAbstractItemView*>(area)) {
        if (view->dragEnabled())
            return true;
        // SingleSelection and NoSelection leave the drag free, because it cannot gather several
        // rows there.
        const auto mode = view->selectionMode();
        return mode == QAbstractItemView::MultiSelection || mode == QAbstractItemView::ExtendedSelection ||
               mode == QAbstractItemView::ContiguousSelection;
    }
    return false;
}

bool canScroll(const QAbstractScrollArea* area) {
    return area->verticalScrollBar()->maximum() > area->verticalScrollBar()->minimum() ||
           area->horizontalScrollBar()->maximum() > area->horizontalScrollBar()->minimum();
}

// Set while the synthetic release is delivered, since sendEvent runs it through this same filter.
// Otherwise onRelease would take it for the real one, end the gesture and keep it from the widget.
bool g_cancelling = false;

// Pixels per scroll bar step: a view that scrolls by whole items moves one item per item height dragged.
int pixelsPerStep(const QAbstractScrollArea* area, Qt::Orientation orientation) {
    const auto* view = qobject_cast<const QAbstractItemView*>(area);
    if (!view)
        return 1;
    const bool vertical = orientation == Qt::Vertical;
    const auto mode = vertical ? view->verticalScrollMode() : view->horizontalScrollMode();
    if (mode != QAbstractItemView::ScrollPerItem)
        return 1;
    // The size hint is -1 for a view without a model; the lower bound of 1 also protects the
    // division in scrollBar.
    return std::max(1, vertical ? view->sizeHintForRow(0) : view->sizeHintForColumn(0));
}

// Moves the bar by whole steps of the pending pixels and keeps the rest for the next move.
void scrollBar(QScrollBar* bar, int& pendingPixels, int pixelsPerStep) {
    // With 40 pixels per step, 95 pending pixels give 2 steps and leave 15; -95 gives -2 and
    // leaves -15. Steps beyond the end of the range are dropped by setValue, so turning back
    // scrolls without delay.
    const int steps = pendingPixels / pixelsPerStep;
    pendingPixels -= steps * pixelsPerStep;
    bar->setValue(bar->value() + steps);
}

} // namespace

QAbstractScrollArea* dragScrollAreaFor(QWidget* widget) {
    for (QWidget* w = widget; w && !w->isWindow(); w = w->parentWidget()) {
        if (takesTheGestureItself(w))
            return nullptr;
        auto* area = qobject_cast<QAbstractScrollArea*>(w->parentWidget());
        // Only what lies inside the viewport counts as content, so the area's scroll bars and
        // corner widget do not start a drag.
        if (!area || area->viewport() != w)
            continue;
        if (areaTakesTheGesture(area))
            return nullptr;
        // An area with nothing to scroll leaves the drag to the one around it.
        if (canScroll(area))
            return area;
    }
    return nullptr;
}

DragScroll* DragScroll::install(QCoreApplication* app) {
    if (auto* existing = app->findChild<DragScroll*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    auto* filter = new DragScroll(app);
    app->installEventFilter(filter);
    return filter;
}

bool DragScroll::eventFilter(QObject* watched, QEvent* event) {
    // An application filter also sees events sent to windows and other objects. The check skips
    // those and makes the cast below valid.
    if (g_cancelling || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        return onPress(widget, static_cast<QMouseEvent*>(event));
    case QEvent::MouseMove:
        return onMove(widget, static_cast<QMouseEvent*>(event));
    case QEvent::MouseButtonRelease:
        return onRelease(widget, static_cast<QMouseEvent*>(event));
    default:
        return false;
    }
}

bool DragScroll::onPress(QWidget* target, QMouseEvent* event) {
    // The same press passed on to a parent that the first receiver ignored.
    if (target_ && !dragging_ && target != target_ && target->isAncestorOf(target_))
        return false;
    // Any fresh press drops the previous gesture, even one whose release never arrived. The test
    // above must come first, or a parent would replace the pressed widget as the one to cancel.
    reset();
    if (event->button() != Qt::LeftButton)
        return false;
    area_ = dragScrollAreaFor(target);
    if (!area_)
        return false;
    target_ = target;
    pressGlobal_ = event->globalPosition().toPoint();
    lastGlobal_ = pressGlobal_;
    return false;
}

bool DragScroll::onMove(QWidget* target, QMouseEvent* event) {
    Q_UNUSED(target);
    if (!target_ || !area_)
        return false;
    const QPoint global = event->globalPosition().toPoint();
    if (!dragging_) {
        // Manhattan length adds both axes: 6 across and 5 down is 11, enough for a drag distance
        // of 10.
        if ((global - pressGlobal_).manhattanLength() < QApplication::startDragDistance())
            return false;
        dragging_ = true;
        // The widget under the press lets go without a click: a release far outside it.
        const QPointF away(-100000.0, -100000.0);
        QMouseEvent cancel(QEvent::MouseButtonRelease, away, away, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        g_cancelling = true;
        QCoreApplication::sendEvent(target_, &cancel);
        g_cancelling = false;
        // The widget's handlers ran during the release and may have destroyed the area, which the
        // QPointer then reports as null.
        if (!area_) {
            reset();
            return true;
        }
    }
    // lastGlobal_ still holds the press position on the first scrolling move, so the distance
    // spent reaching the threshold is scrolled as well.
    const QPoint delta = global - lastGlobal_;
    lastGlobal_ = global;
    // Content follows the pointer: dragging up shows what is below.
    pendingX_ += area_->isRightToLeft() ? delta.x() : -delta.x();
    // Moving up 30 pixels gives a delta of -30, which adds 30 to the pending pixels and raises the
    // bar's value.
    pendingY_ -= delta.y();
    scrollBar(area_->horizontalScrollBar(), pendingX_, pixelsPerStep(area_, Qt::Horizontal));
    scrollBar(area_->verticalScrollBar(), pendingY_, pixelsPerStep(area_, Qt::Vertical));
    return true;
}

bool DragScroll::onRelease(QWidget* target, QMouseEvent* event) {
    Q_UNUSED(target);
    if (event->button() != Qt::LeftButton)
        return false;
    // Saved before reset clears it. After a scroll the widget has already had its release, so the
    // real one is swallowed; after a plain click it goes through.
    const bool wasDragging = dragging_;
    reset();
    return wasDragging;
}

// The two positions can stay as they are: they are read only while target_ is set, and onPress
// writes both when it sets it.
void DragScroll::reset() {
    target_ = nullptr;
    area_ = nullptr;
    dragging_ = false;
    pendingX_ = 0;
    pendingY_ = 0;
}

} // namespace vl::kit::ui
