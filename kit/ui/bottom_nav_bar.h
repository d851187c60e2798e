/*
 * Declares the bottom tab bar and the item it is made of. Items are created through addItem, which
 * returns the index that the bar's other functions and tabTapped use. A tap is only reported; the
 * current item changes when the owner calls setCurrentIndex.
 */
#pragma once

#include "kit/ui/nav_item.h"

#include <QColor>
#include <QList>
#include <QWidget>

namespace vl::kit::ui {

// One item of the bottom bar: icon, label, uncapped badge. Object name "bottomNavItem".
class BottomNavItem : public NavItem {
    Q_OBJECT
    Q_PROPERTY(bool current READ isCurrent WRITE setCurrent)
    Q_PROPERTY(QColor activeColor READ activeColor WRITE setActiveColor)
    Q_PROPERTY(QColor inactiveColor READ inactiveColor WRITE setInactiveColor)
public:
    BottomNavItem(char32_t icon, const QString& label, QWidget* parent = nullptr);

    void setLabel(const QString& label) override;
    // Current is another name for NavItem's selected state, so there is no second flag to keep in
    // step.
    bool isCurrent() const { return isSelected(); }
    void setCurrent(bool current) { setSelected(current); }

    QColor activeColor() const;
    void setActiveColor(const QColor& c) {
        active_ = c;
        update();
    }
    QColor inactiveColor() const;
    void setInactiveColor(const QColor& c) {
        inactive_ = c;
        update();
    }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // While left invalid, these fall back to the palette's highlight and placeholder text colours.
    QColor active_, inactive_;
};

// The bottom tab bar: items of equal width. Object name "bottomNavBar".
class BottomNavBar : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor topBorderColor READ topBorderColor WRITE setTopBorderColor)
public:
    explicit BottomNavBar(QWidget* parent = nullptr);

    int addItem(char32_t icon, const QString& label);
    // Null for an index out of range, which callers must check as setBadgeCount does.
    BottomNavItem* item(int index) const { return items_.value(index); }
    int count() const { return int(items_.size()); }
    int currentIndex() const { return current_; }
    void setCurrentIndex(int index);
    void setBadgeCount(int index, int count);
    QColor topBorderColor() const { return topBorder_; }
    void setTopBorderColor(const QColor& c) {
        topBorder_ = c;
        update();
    }

signals:
    void tabTapped(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // No line is drawn until a valid colour is set.
    QColor topBorder_;
    QList<BottomNavItem*> items_;
    // Stays -1 until setCurrentIndex is called; adding items selects none.
    int current_ = -1;
};

} // namespace vl::kit::ui
