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

    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    int badgeCount() const { return badge_; }
    void setBadgeCount(int count);
    QString badgeText() const;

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
    QColor badgeColor() const { return badgeFill_; }
    void setBadgeColor(const QColor& c) {
        badgeFill_ = c;
        update();
    }
    QColor badgeTextColor() const { return badgeText_; }
    void setBadgeTextColor(const QColor& c) {
        badgeText_ = c;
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
    FocusRing* focusRing_ = new FocusRing(this);
    char32_t glyph_;
    bool selected_ = false;
    int badge_ = 0;
    QColor selectedFill_, selectedIcon_, icon_, badgeBorder_;
    QColor badgeFill_ = QColor(0xBA, 0x1A, 0x1A);
    QColor badgeText_ = Qt::white;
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
