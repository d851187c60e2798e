/*
 * Draws a three-quarter arc that turns once a second while the widget is shown. The animation
 * writes the angle and asks for a repaint, painting reads that angle, and the show and hide events
 * start and stop the animation, so a hidden ring costs no ticks.
 */
#include "app/widgets/progress_ring.h"

#include <QPainter>
#include <QVariantAnimation>

namespace vl {

ProgressRing::ProgressRing(int diameter, qreal stroke, QWidget* parent)
    : QWidget(parent), stroke_(stroke), spin_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("progressRing"));
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    spin_->setStartValue(0);
    spin_->setEndValue(360);
    spin_->setDuration(1000);
    spin_->setLoopCount(-1);
    connect(spin_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        angle_ = value.toInt();
        update();
    });
}

void ProgressRing::setColor(const QColor& color) {
    color_ = color;
    update();
}

void ProgressRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color_, stroke_);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // A pen straddles its path, so half the stroke must fit inside the widget, plus half a pixel
    // for antialiasing: a stroke of 3 insets by 2.
    const qreal inset = stroke_ / 2 + 0.5;
    const QRectF arc = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // Qt counts angles in sixteenths of a degree, counter-clockwise.
    painter.drawArc(arc, -angle_ * 16, 270 * 16);
}

void ProgressRing::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    spin_->start();
}

void ProgressRing::hideEvent(QHideEvent* event) {
    spin_->stop();
    QWidget::hideEvent(event);
}

} // namespace vl
