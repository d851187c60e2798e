#pragma once

#include "kit/ui/nav_item.h"

#include <QColor>
#include <QWidget>

class QVBoxLayout;

namespace vl::kit::ui {

// A 48 x 48 rail button: the label as tooltip and accessible name, a capped count badge. Colours
// default to the palette; the theme may set them (qproperty-selectedFill etc.). Object name "railButton".
class RailButton : public NavItem {
    Q_OBJECT
    Q_PROPERTY(bool selected READ isSelected WRITE setSelected)
    Q_PROPERTY(int badgeCount READ badgeCount WRITE setBadgeCount)
    Q_PROPERTY(QColor selectedFill READ selectedFill WRITE setSelectedFill)
    Q_PROPERTY(QColor selectedIconColor READ selectedIconColor WRITE setSelectedIconColor)
    Q_PROPERTY(QColor iconColor READ iconColor WRITE setIconColor)
    Q_PROPERTY(QColor badgeBorderColor READ badgeBorderColor WRITE setBadgeBorderColor)
public:
    RailButton(char32_t icon, const QString& label, QWidget* parent = nullptr);

    void setLabel(const QString& label) override;

    QColor selectedFill() const;
    void setSelectedFill(const QColor& c) {
        selectedFill_ = c;
        update();
    }
    QColor selectedIconColor() const;
    void setSelectedIconColor(const QColor& c) {
        selectedIcon_ = c;
        update();
    }
    QColor iconColor() const;
    void setIconColor(const QColor& c) {
        icon_ = c;
        update();
    }
    QColor badgeBorderColor() const;
    void setBadgeBorderColor(const QColor& c) {
        badgeBorder_ = c;
        update();
    }

    QSize sizeHint() const override { return {48, 48}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor selectedFill_, selectedIcon_, icon_, badgeBorder_;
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
    QVBoxLayout* layout_;
};

} // namespace vl::kit::ui
