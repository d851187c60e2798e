/*
 * Paints a segment that sweeps over a track without end. The animation drives phase_ from 0 to 1
 * and asks for a repaint at each step; paintEvent() turns phase_ into a position. It runs only
 * between showEvent() and hideEvent(), so a hidden bar causes no timer work.
 */
#include "app/widgets/linear_progress.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace vl {

LinearProgress::LinearProgress(QWidget* parent) : QWidget(parent), sweep_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("linearProgress"));
    setFixedHeight(4);
    sweep_->setStartValue(0.0);
    sweep_->setEndValue(1.0);
    sweep_->setDuration(1800);
    // A count of -1 repeats until stop().
    sweep_->setLoopCount(-1);
    connect(sweep_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        phase_ = value.toReal();
        update();
    });
}

void LinearProgress::setColors(const QColor& bar, const QColor& track) {
    bar_ = bar;
    track_ = track;
    update();
}

void LinearProgress::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(rect());
    QPainterPath track;
    track.addRoundedRect(area, 4, 4);
    painter.fillPath(track, track_);
    // A segment a third as wide as the track, entering at the left and leaving at the right.
    const qreal segment = area.width() / 3;
    // At width 300 the segment is 100 and left runs from -100 to 300; phase 0.5 gives 100, the
    // middle.
    const qreal left = -segment + phase_ * (area.width() + segment);
    const QRectF bar = QRectF(left, 0, segment, area.height()).intersected(area);
    if (bar.width() <= 0)
        return;
    // Keeps the segment inside the track's rounded ends.
    painter.setClipPath(track);
    QPainterPath shape;
    shape.addRoundedRect(bar, 4, 4);
    painter.fillPath(shape, bar_);
}

void LinearProgress::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    sweep_->start();
}

void LinearProgress::hideEvent(QHideEvent* event) {
    sweep_->stop();
    QWidget::hideEvent(event);
}

} // namespace vl
