#include "app/widgets/busy_button.h"

#include "app/widgets/progress_ring.h"

#include <QPainter>
#include <QPainterPath>

namespace vl {

BusyButton::BusyButton(QWidget* parent) : QPushButton(parent), ring_(new ProgressRing(20, 2, this)) {
    setCursor(Qt::PointingHandCursor);
    ring_->hide();
}

void BusyButton::setColors(const QColor& background, const QColor& foreground) {
    background_ = background;
    foreground_ = foreground;
    ring_->setColor(foreground);
    update();
}

void BusyButton::setRadius(int radius) {
    radius_ = radius;
    update();
}

void BusyButton::setBusy(bool busy) {
    busy_ = busy;
    // Focused, it keeps the focus while it works: the member who pressed it (and a reader) stays on it for the
    // answer instead of being sent on to the next control.
    holdFocus_ = busy && window()->focusWidget() == this;
    setEnabled(!busy);
    holdFocus_ = false;
    ring_->setVisible(busy);
    update();
}

bool BusyButton::focusNextPrevChild(bool next) {
    // Asked by Qt to move the focus on as the focused button goes off.
    if (holdFocus_)
        return true;
    return QPushButton::focusNextPrevChild(next);
}

void BusyButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = background_;
    QColor ink = foreground_;
    if (!isEnabled() && !busy_) {
        fill.setAlphaF(fill.alphaF() * 0.38);
        ink.setAlphaF(ink.alphaF() * 0.6);
    } else if (isDown()) {
        fill = fill.lightness() > 128 ? fill.darker(108) : fill.lighter(130);
    }
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius_, radius_);
    painter.fillPath(shape, fill);
    if (focusRing_->isVisible()) {
        painter.setPen(QPen(ink, 1.5));
        painter.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), radius_ - 2, radius_ - 2);
    }
    if (busy_)
        return;
    painter.setPen(ink);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

void BusyButton::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    ring_->move((width() - ring_->width()) / 2, (height() - ring_->height()) / 2);
}

} // namespace vl
