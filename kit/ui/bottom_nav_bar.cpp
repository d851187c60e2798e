/*
 * Lays out and paints the bottom tab bar and its items. The bar gives its items equal stretch and
 * turns a click into tabTapped with the item's index, but does not move the current mark itself:
 * the owner answers with setCurrentIndex. Each item paints its glyph, label, badge and focus ring
 * from its colours and the selected state kept by NavItem.
 */
#include "kit/ui/bottom_nav_bar.h"

#include <QHBoxLayout>
#include <QPainter>

#include <algorithm>

namespace vl::kit::ui {

namespace {

QFont labelFont(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(10);
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

BottomNavItem::BottomNavItem(char32_t icon, const QString& label, QWidget* parent)
    : NavItem(icon, label, false, parent) {
    setObjectName(QStringLiteral("bottomNavItem"));
    setText(label);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void BottomNavItem::setLabel(const QString& label) {
    NavItem::setLabel(label);
    setText(label);
}

QColor BottomNavItem::activeColor() const { return active_.isValid() ? active_ : palette().color(QPalette::Highlight); }

QColor BottomNavItem::inactiveColor() const {
    return inactive_.isValid() ? inactive_ : palette().color(QPalette::PlaceholderText);
}

QSize BottomNavItem::sizeHint() const {
    const QFontMetrics metrics(labelFont(font()));
    // The height adds up the icon (24), a gap of 5, the label and 10 below it; paintEvent uses the
    // same numbers, so change both together.
    return {std::max(64, metrics.horizontalAdvance(text()) + 16), 24 + 5 + metrics.height() + 10};
}

void BottomNavItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = isCurrent() ? activeColor() : inactiveColor();
    const QRect iconRect((width() - 24) / 2, 0, 24, 24);
    paintGlyph(painter, iconRect, color);
    painter.setFont(labelFont(font()));
    painter.setPen(color);
    painter.drawText(QRect(0, 29, width(), height() - 29 - 10), Qt::AlignHCenter | Qt::AlignTop, text());
    // In an item 80 wide the icon spans 28 to 51, so the badge's right edge is at 63 and the pill
    // overlaps the icon's corner.
    paintCountBadge(painter, QPoint(iconRect.right() + 12, 0), palette().color(QPalette::Window));
    if (focusRingShown()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
        painter.setBrush(Qt::NoBrush);
        // The half-pixel inset keeps the one-pixel stroke inside the widget, where it would
        // otherwise be clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
}

BottomNavBar::BottomNavBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("bottomNavBar"));
    setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 14, 0, 0);
    layout->setSpacing(0);
}

void BottomNavBar::paintEvent(QPaintEvent*) {
    if (!topBorder_.isValid())
        return;
    // A half-pixel rule: drawn as a hairline at half strength on a single-density screen.
    QPainter painter(this);
    QColor rule = topBorder_;
    if (devicePixelRatioF() < 2)
        rule.setAlphaF(rule.alphaF() * 0.5);
    painter.setPen(QPen(rule, 0));
    painter.drawLine(QPointF(0, 0.5 / devicePixelRatioF()), QPointF(width(), 0.5 / devicePixelRatioF()));
}

int BottomNavBar::addItem(char32_t icon, const QString& label) {
    auto* item = new BottomNavItem(icon, label, this);
    const int index = int(items_.size());
    items_.append(item);
    static_cast<QHBoxLayout*>(layout())->addWidget(item, 1);
    // The index is captured by value and stays right because items are only ever appended.
    connect(item, &QAbstractButton::clicked, this, [this, index] { emit tabTapped(index); });
    return index;
}

void BottomNavBar::setCurrentIndex(int index) {
    // An index that matches no item, such as -1, leaves none current, yet currentIndex() still
    // reports it as given.
    current_ = index;
    for (int i = 0; i < items_.size(); ++i) {
        items_[i]->setCurrent(i == index);
    }
}

void BottomNavBar::setBadgeCount(int index, int count) {
    if (BottomNavItem* it = item(index)) {
        it->setBadgeCount(count);
    }
}

} // namespace vl::kit::ui
