#pragma once

#include "kit/ui/focus_ring.h"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

class QVBoxLayout;

namespace vl::kit::ui {

// A 48 x 48 rail button: an icon-font glyph, the label as tooltip and accessible name, a
// selected state and a capped count badge. Colours default to the palette; the theme may set
// them (qproperty-selectedFill etc.). Object name "railButton".
class RailButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(bool selected READ isSelected WRITE setSelected)
    Q_PROPERTY(int badgeCount READ badgeCount WRITE setBadgeCount)
    Q_PROPERTY(QColor selectedFill READ selectedFill WRITE setSelectedFill)
    Q_PROPERTY(QColor selectedIconColor READ selectedIconColor WRITE setSelectedIconColor)
    Q_PROPERTY(QColor iconColor READ iconColor WRITE setIconColor)
    Q_PROPERTY(QColor badgeColor READ badgeColor WRITE setBadgeColor)
    Q_PROPERTY(QColor badgeTextColor READ badgeTextColor WRITE setBadgeTextColor)
    Q_PROPERTY(QColor badgeBorderColor READ badgeBorderColor WRITE setBadgeBorderColor)
public:
    RailButton(char32_t icon, const QString& label, QWidget* parent = nullptr);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    int badgeCount() const { return m_badge; }
    void setBadgeCount(int count);
    QString badgeText() const;

    QColor selectedFill() const;
    void setSelectedFill(const QColor& c) { m_selectedFill = c; update(); }
    QColor selectedIconColor() const;
    void setSelectedIconColor(const QColor& c) { m_selectedIcon = c; update(); }
    QColor iconColor() const;
    void setIconColor(const QColor& c) { m_icon = c; update(); }
    QColor badgeColor() const { return m_badgeFill; }
    void setBadgeColor(const QColor& c) { m_badgeFill = c; update(); }
    QColor badgeTextColor() const { return m_badgeText; }
    void setBadgeTextColor(const QColor& c) { m_badgeText = c; update(); }
    QColor badgeBorderColor() const;
    void setBadgeBorderColor(const QColor& c) { m_badgeBorder = c; update(); }

    QSize sizeHint() const override { return {48, 48}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FocusRing* m_focusRing = new FocusRing(this);
    char32_t m_glyph;
    bool m_selected = false;
    int m_badge = 0;
    QColor m_selectedFill, m_selectedIcon, m_icon, m_badgeBorder;
    QColor m_badgeFill = QColor(0xBA, 0x1A, 0x1A);
    QColor m_badgeText = Qt::white;
};

// The slim side rail (72 px wide): buttons, spacing and stretch top to bottom.
// Object name "navRail".
class NavRail : public QWidget {
    Q_OBJECT
public:
    explicit NavRail(QWidget* parent = nullptr);

    RailButton* addButton(char32_t icon, const QString& label);
    void addWidget(QWidget* widget);
    void addSpacing(int pixels);
    void addStretch();

private:
    QVBoxLayout* m_layout;
};

} // namespace vl::kit::ui
