/*
 * Places items left to right and starts a new line when the next one does not fit. arrange() holds
 * the whole algorithm: with apply set it moves the items, without it only measures the height.
 */
#include "app/widgets/flow_layout.h"

#include <QWidget>

namespace vl {

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent), gap_(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    // The layout owns its items, and takeAt() returning null past the end is what stops this loop.
    while (auto* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size())
        return nullptr;
    return items_.takeAt(index);
}

QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const auto* item : items_)
        size = size.expandedTo(item->minimumSize());
    return size;
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
    int x = rect.x();
    int y = rect.y();
    int lineHeight = 0;
    for (auto* item : items_) {
        const QSize hint = item->sizeHint();
        // An item wider than the layout is narrowed to it.
        const int width = qMin(hint.width(), qMax(1, rect.width()));
        // The first item of a line never wraps. At width 100 and gap 8, items of 40, 40 and 30
        // start at 0, 48 and 96; 96 + 30 passes 100, so the third opens a new line.
        if (x > rect.x() && x + width > rect.right() + 1) {
            x = rect.x();
            y += lineHeight + gap_;
            lineHeight = 0;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), QSize(width, hint.height())));
        x += width + gap_;
        lineHeight = qMax(lineHeight, hint.height());
    }
    return y + lineHeight - rect.y();
}

} // namespace vl
