#include "kit/ui/nav_rail.h"

#include "kit/ui/badge_pill.h"
#include "kit/ui/icon_font.h"

#include <QPainter>
#include <QVBoxLayout>

namespace vl::kit::ui {

RailButton::RailButton(char32_t icon, const QString& label, QWidget* parent) : QAbstractButton(parent), m_glyph(icon) {
    setObjectName(QStringLiteral("railButton"));
    setFixedSize(48, 48);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(label);
    setAccessibleName(label);
    setCheckable(false);
}

void RailButton::setSelected(bool selected) {
    if (m_selected == selected) {
        return;
    }
    m_selected = selected;
    // Announced like a checked button.
    setCheckable(true);
    setChecked(selected);
    setCheckable(false);
    update();
}

void RailButton::setBadgeCount(int count) {
    m_badge = std::max(0, count);
    update();
}

QString RailButton::badgeText() const {
    return ui::badgeText(m_badge, true);
}

QColor RailButton::selectedFill() const {
    return m_selectedFill.isValid() ? m_selectedFill : palette().color(QPalette::Highlight).lighter(170);
}
QColor RailButton::selectedIconColor() const {
    return m_selectedIcon.isValid() ? m_selectedIcon : palette().color(QPalette::Highlight);
}
QColor RailButton::iconColor() const {
    return m_icon.isValid() ? m_icon : palette().color(QPalette::PlaceholderText);
}
QColor RailButton::badgeBorderColor() const {
    return m_badgeBorder.isValid() ? m_badgeBorder : palette().color(QPalette::Window);
}

void RailButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(selectedFill());
        painter.drawRoundedRect(rect(), 12, 12);
    }
    if (m_focusRing->isVisible()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
    }
    const QRect iconRect(12, 12, 24, 24);
    painter.drawPixmap(iconRect, IconFont::instance().pixmap(m_glyph, 24, m_selected ? selectedIconColor() : iconColor(),
                                                             devicePixelRatioF()));
    paintBadge(painter, QPoint(iconRect.right() + 8, 4), m_badge, true,
               {m_badgeFill, m_badgeText, badgeBorderColor()});
}

NavRail::NavRail(QWidget* parent) : QWidget(parent), m_layout(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("navRail"));
    setFixedWidth(72);
    setAutoFillBackground(true);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(4);
}

RailButton* NavRail::addButton(char32_t icon, const QString& label) {
    auto* button = new RailButton(icon, label, this);
    m_layout->addWidget(button, 0, Qt::AlignHCenter);
    return button;
}

void NavRail::addWidget(QWidget* widget) {
    m_layout->addWidget(widget, 0, Qt::AlignHCenter);
}

void NavRail::addSpacing(int pixels) {
    m_layout->addSpacing(pixels);
}

void NavRail::addStretch() {
    m_layout->addStretch(1);
}

} // namespace vl::kit::ui
