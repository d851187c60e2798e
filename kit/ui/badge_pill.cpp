/*
 * Turns a count into badge text and paints it as a pill that grows leftwards from its top-right
 * corner, leaving the painter's state as it was.
 */
#include "kit/ui/badge_pill.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace vl::kit::ui {

QString badgeText(int count, bool capped) {
    if (count <= 0) {
        return {};
    }
    if (capped && count > 99) {
        return QStringLiteral("99+");
    }
    return QString::number(count);
}

void paintBadge(QPainter& painter, QPoint topRight, int count, bool capped, const BadgeColors& colors) {
    const QString text = badgeText(count, capped);
    if (text.isEmpty()) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setPointSizeF(10);
    font.setBold(true);
    painter.setFont(font);
    // Text 20 wide gives a pill of 28; a digit 6 wide would give 14 and is raised to 16, which the
    // corner radius of 8 makes a circle.
    const qreal width = std::max<qreal>(16.0, QFontMetricsF(font).horizontalAdvance(text) + 8.0);
    const QRectF pill(topRight.x() - width, topRight.y(), width, 16.0);
    painter.setPen(QPen(colors.border, 1.5));
    painter.setBrush(colors.fill);
    painter.drawRoundedRect(pill, 8, 8);
    painter.setPen(colors.text);
    painter.drawText(pill, Qt::AlignCenter, text);
    painter.restore();
}

} // namespace vl::kit::ui
