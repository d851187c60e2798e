/*
 * Sets up a checkable button of fixed size and paints it as a rounded track with a round thumb.
 * Clicks, keys and the checked state come from QAbstractButton; painting only reads that state,
 * the four theme colours and the focus ring's visibility.
 */
#include "kit/ui/toggle_switch.h"

#include <QPainter>

namespace vl::kit::ui {

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("toggleSwitch"));
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    // Style sheets write the colour members through the property system, which emits this signal;
    // without the connection a theme change would not repaint the switch.
    connect(this, &ToggleSwitch::colorsChanged, this, qOverload<>(&QWidget::update));
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const bool on = isChecked();
    const QColor trackColor = on ? (trackOnColor_.isValid() ? trackOnColor_ : pal.color(group, QPalette::Highlight))
                                 : (trackOffColor_.isValid() ? trackOffColor_ : pal.color(group, QPalette::Base));
    const QColor thumbColor =
        on ? (thumbOnColor_.isValid() ? thumbOnColor_ : pal.color(group, QPalette::HighlightedText))
           : (thumbOffColor_.isValid() ? thumbOffColor_ : pal.color(group, QPalette::Mid));
    // An off track without a theme colour needs an outline to stand out from the page.
    painter.setPen(on || trackOffColor_.isValid() ? QPen(Qt::NoPen) : QPen(pal.color(group, QPalette::Mid), 1.5));
    painter.setBrush(trackColor);
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // At 44x24 the track spans 1 to 43 and is 22 high: on gives a 16 wide thumb at x = 24, off a
    // 12 wide one at x = 6.
    const qreal d = on ? track.height() - 6 : track.height() - 10;
    const qreal x = on ? track.right() - d - 3 : track.left() + 5;
    painter.setPen(Qt::NoPen);
    painter.setBrush(thumbColor);
    painter.drawEllipse(QRectF(x, track.center().y() - d / 2, d, d));
    if (focusRing_->isVisible()) {
        // The half-pixel inset keeps the 1 px outline inside the widget.
        painter.setPen(QPen(pal.color(QPalette::Highlight), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), height() / 2.0, height() / 2.0);
    }
}

} // namespace vl::kit::ui
