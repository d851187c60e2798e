/*
 * Keeps the selected state and count that navigation buttons share, and draws the glyph and badge
 * wherever a subclass places them. Setters store a value and call update(), so the subclass's
 * paintEvent() shows it on the next repaint.
 */
#include "kit/ui/nav_item.h"

#include "kit/ui/badge_pill.h"
#include "kit/ui/icon_font.h"

#include <QPainter>

#include <algorithm>

namespace vl::kit::ui {

NavItem::NavItem(char32_t icon, const QString& label, bool cappedBadge, QWidget* parent)
    : QAbstractButton(parent), glyph_(icon), cappedBadge_(cappedBadge) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(label);
}

void NavItem::setLabel(const QString& label) { setAccessibleName(label); }

void NavItem::setSelected(bool selected) {
    if (selected_ == selected)
        return;
    // The painted state lives here, apart from Qt's checked flag: checkability is on just around
    // setChecked(), which ignores non-checkable buttons, so a click never toggles the item.
    selected_ = selected;
    // Announced like a checked button.
    setCheckable(true);
    setChecked(selected);
    setCheckable(false);
    update();
}

void NavItem::setBadgeCount(int count) {
    // Negative counts are stored as 0.
    badge_ = std::max(0, count);
    update();
}

QString NavItem::badgeText() const { return ui::badgeText(badge_, cappedBadge_); }

void NavItem::paintGlyph(QPainter& painter, const QRect& rect, const QColor& color) const {
    painter.drawPixmap(rect, IconFont::instance().pixmap(glyph_, rect.width(), color, devicePixelRatioF()));
}

void NavItem::paintCountBadge(QPainter& painter, QPoint topRight, const QColor& border) const {
    paintBadge(painter, topRight, badge_, cappedBadge_, {badgeFill_, badgeText_, border});
}

} // namespace vl::kit::ui
