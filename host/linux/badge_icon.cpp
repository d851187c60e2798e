#include "host/linux/badge_icon.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace vl::host {

QString badgeText(int count) { return count <= 9 ? QString::number(count) : QStringLiteral("9+"); }

QImage createBadgeIcon(int count, int size) {
    if (count <= 0 || size <= 0)
        return {};
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgb(kBadgeColor));
    painter.drawEllipse(QRectF(0, 0, size, size));

    const QString text = badgeText(count);
    QFont font;
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(QFont::Bold);
    // 11 of 16 pixels for a digit, 9 of 16 for "9+", as on the other platform's overlay.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(size * (text.size() == 1 ? 11.0 : 9.0) / 16.0))));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter | Qt::TextSingleLine, text);
    return image;
}

QImage drawAppIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    QLinearGradient fill(0, 0, s, s);
    fill.setColorAt(0, QColor(0x4F, 0x6B, 0xFF));
    fill.setColorAt(1, QColor(0x2B, 0x3A, 0xC7));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(0, 0, s, s), s * 0.22, s * 0.22);

    QPainterPath mark;
    mark.moveTo(s * 0.24, s * 0.28);
    mark.lineTo(s * 0.50, s * 0.74);
    mark.lineTo(s * 0.76, s * 0.28);
    QPen pen(Qt::white, std::max<qreal>(1.5, s * 0.11), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(mark);
    return image;
}

QIcon badgedAppIcon(int count) {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        QImage image = drawAppIcon(size);
        if (count > 0) {
            const int badge = std::max(10, size * 9 / 16);
            QPainter painter(&image);
            painter.drawImage(size - badge, size - badge, createBadgeIcon(count, badge));
        }
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

} // namespace vl::host
