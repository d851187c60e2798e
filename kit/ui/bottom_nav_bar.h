#pragma once

#include "kit/ui/focus_ring.h"

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QWidget>

namespace vl::kit::ui {

// One item of the bottom bar: icon, label, uncapped badge. Object name "bottomNavItem".
class BottomNavItem : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(bool current READ isCurrent WRITE setCurrent)
    Q_PROPERTY(QColor activeColor READ activeColor WRITE setActiveColor)
    Q_PROPERTY(QColor inactiveColor READ inactiveColor WRITE setInactiveColor)
    Q_PROPERTY(QColor badgeColor READ badgeColor WRITE setBadgeColor)
    Q_PROPERTY(QColor badgeTextColor READ badgeTextColor WRITE setBadgeTextColor)
public:
    BottomNavItem(char32_t icon, const QString& label, QWidget* parent = nullptr);

    bool isCurrent() const { return m_current; }
    void setCurrent(bool current);
    int badgeCount() const { return m_badge; }
    void setBadgeCount(int count);
    QString badgeText() const;

    QColor activeColor() const;
    void setActiveColor(const QColor& c) { m_active = c; update(); }
    QColor inactiveColor() const;
    void setInactiveColor(const QColor& c) { m_inactive = c; update(); }
    QColor badgeColor() const { return m_badgeFill; }
    void setBadgeColor(const QColor& c) { m_badgeFill = c; update(); }
    QColor badgeTextColor() const { return m_badgeText; }
    void setBadgeTextColor(const QColor& c) { m_badgeText = c; update(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FocusRing* m_focusRing = new FocusRing(this);
    char32_t m_glyph;
    bool m_current = false;
    int m_badge = 0;
    QColor m_active, m_inactive;
    QColor m_badgeFill = QColor(0xBA, 0x1A, 0x1A);
    QColor m_badgeText = Qt::white;
};

// The bottom tab bar: items of equal width. Object name "bottomNavBar".
class BottomNavBar : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor topBorderColor READ topBorderColor WRITE setTopBorderColor)
public:
    explicit BottomNavBar(QWidget* parent = nullptr);

    int addItem(char32_t icon, const QString& label);
    BottomNavItem* item(int index) const { return m_items.value(index); }
    int count() const { return int(m_items.size()); }
    int currentIndex() const { return m_current; }
    void setCurrentIndex(int index);
    void setBadgeCount(int index, int count);
    QColor topBorderColor() const { return m_topBorder; }
    void setTopBorderColor(const QColor& c) { m_topBorder = c; update(); }

signals:
    void tabTapped(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_topBorder;
    QList<BottomNavItem*> m_items;
    int m_current = -1;
};

} // namespace vl::kit::ui
