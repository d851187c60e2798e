#pragma once

#include <QColor>
#include <QPoint>
#include <QString>

class QPainter;

namespace vl::kit::ui {

// "" for no badge; the count itself, or "99+" above 99 when capped.
QString badgeText(int count, bool capped);

struct BadgeColors {
    QColor fill;
    QColor text;
    QColor border;
};

// Draws the count pill (at least 16 x 16, 4 px padding, 1.5 px border) with its top-right
// corner at the given point; nothing for counts below 1.
void paintBadge(QPainter& painter, QPoint topRight, int count, bool capped, const BadgeColors& colors);

} // namespace vl::kit::ui
