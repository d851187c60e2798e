#pragma once

#include "kit/ui/focus_ring.h"

#include <QAbstractButton>
#include <QColor>

class QPainter;

namespace vl::kit::ui {

// One destination of the app's navigation: an icon-font glyph, a label, a selected state announced
// like a checked button and a count badge. The rail and the bottom bar each draw it in their own
// placement.
class NavItem : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(QColor badgeColor READ badgeColor WRITE setBadgeColor)
    Q_PROPERTY(QColor badgeTextColor READ badgeTextColor WRITE setBadgeTextColor)
public:
    // The accessible name in both placements; the bar shows it under the icon, the rail as a tooltip.
    virtual void setLabel(const QString& label);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    int badgeCount() const { return badge_; }
    void setBadgeCount(int count);
    // As drawn: the rail caps large counts, the bar shows them whole.
    QString badgeText() const;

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

protected:
    NavItem(char32_t icon, const QString& label, bool cappedBadge, QWidget* parent);

    void paintGlyph(QPainter& painter, const QRect& rect, const QColor& color) const;
    void paintCountBadge(QPainter& painter, QPoint topRight, const QColor& border) const;
    bool focusRingShown() const { return focusRing_->isVisible(); }

private:
    FocusRing* focusRing_ = new FocusRing(this);
    char32_t glyph_;
    bool cappedBadge_;
    bool selected_ = false;
    int badge_ = 0;
    QColor badgeFill_ = QColor(0xBA, 0x1A, 0x1A);
    QColor badgeText_ = Qt::white;
};

} // namespace vl::kit::ui
