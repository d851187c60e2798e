/*
 * Draws a fixed-size navigation button and stacks such buttons in a narrow column. Painting goes
 * from back to front: selection fill, focus ring, glyph, badge. The column adds its contents in
 * call order, so a stretch pushes whatever is added after it towards the bottom.
 */
#include "kit/ui/nav_rail.h"

#include "kit/ui/accessible_role.h"

#include <QPainter>
#include <QVBoxLayout>

namespace vl::kit::ui {

RailButton::RailButton(char32_t icon, const QString& label, QWidget* parent) : NavItem(icon, label, true, parent) {
    setObjectName(QStringLiteral("railButton"));
    setFixedSize(48, 48);
    setToolTip(label);
}

void RailButton::setLabel(const QString& label) {
    // The base sets the accessible name and knows nothing of the tooltip, so both are updated here
    // to stay the same.
    NavItem::setLabel(label);
    setToolTipTold(this, label);
}

QColor RailButton::selectedFill() const {
    // An invalid colour means "not set"; the palette is then read on each call, so a palette
    // change shows without a new setter call.
    return selectedFill_.isValid() ? selectedFill_ : palette().color(QPalette::Highlight).lighter(170);
}
QColor RailButton::selectedIconColor() const {
    return selectedIcon_.isValid() ? selectedIcon_ : palette().color(QPalette::Highlight);
}
QColor RailButton::iconColor() const { return icon_.isValid() ? icon_ : palette().color(QPalette::PlaceholderText); }
QColor RailButton::badgeBorderColor() const {
    return badgeBorder_.isValid() ? badgeBorder_ : palette().color(QPalette::Window);
}

void RailButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isSelected()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(selectedFill());
        painter.drawRoundedRect(rect(), 12, 12);
    }
    if (focusRingShown()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        // The 2 px pen straddles its path, so the ring is inset by 1 px to keep its outer edge
        // inside the button.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
    }
    const QRect iconRect(12, 12, 24, 24);
    paintGlyph(painter, iconRect, isSelected() ? selectedIconColor() : iconColor());
    // QRect::right() is left + width - 1, here 12 + 24 - 1 = 35, so the badge's top right corner
    // is at (43, 4).
    paintCountBadge(painter, QPoint(iconRect.right() + 8, 4), badgeBorderColor());
}

NavRail::NavRail(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("navRail"));
    setFixedWidth(72);
    setAutoFillBackground(true);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(4);
}

RailButton* NavRail::addButton(char32_t icon, const QString& label) {
    auto* button = new RailButton(icon, label, this);
    layout_->addWidget(button, 0, Qt::AlignHCenter);
    return button;
}

void NavRail::addWidget(QWidget* widget) { layout_->addWidget(widget, 0, Qt::AlignHCenter); }

void NavRail::addSpacing(int pixels) { layout_->addSpacing(pixels); }

void NavRail::addStretch() { layout_->addStretch(1); }

} // namespace vl::kit::ui
