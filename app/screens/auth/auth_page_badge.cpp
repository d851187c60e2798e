/*
 * Paints a fixed-colour icon badge in three passes, shadow, gradient square and glyph, each over
 * the one before. Its colours do not depend on the theme, so it needs no style binding.
 */
#include "app/screens/auth/auth_page_badge.h"

#include "kit/ui/icon_font.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace vl {

AuthPageBadge::AuthPageBadge(char32_t icon, QWidget* parent) : QWidget(parent), icon_(icon) {
    setObjectName(QStringLiteral("authPageBadge"));
    // 36 px plus a margin of 8 px on each side gives 52 x 52, the margin being room for the
    // shadow.
    setFixedSize(sizeHint());
}

void AuthPageBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square(kShadowMargin, kShadowMargin, 36, 36);
    // A soft shadow 4 px below: a few widening translucent layers approximate the 10 px blur.
    painter.setPen(Qt::NoPen);
    // The layers run from 46 px wide down to 38 px and overlap, so the faint alpha of 4 adds up
    // towards the middle and fades at the rim. The corner radius grows with the layer to keep the
    // corners parallel.
    for (int i = 5; i >= 1; --i) {
        QPainterPath layer;
        layer.addRoundedRect(square.translated(0, 4).adjusted(-i, -i, i, i), 9 + i, 9 + i);
        painter.fillPath(layer, QColor(0, 0, 0, 4));
    }
    QLinearGradient fill(square.topLeft(), square.bottomRight());
    fill.setColorAt(0, QColor::fromRgba(0xFF111113));
    fill.setColorAt(1, QColor::fromRgba(0xFF3D3D40));
    QPainterPath shape;
    shape.addRoundedRect(square, 9, 9);
    painter.fillPath(shape, fill);
    const auto& icons = kit::ui::IconFont::instance();
    // Until the icon font is loaded the square is painted without a glyph.
    if (icons.isLoaded()) {
        painter.setFont(icons.font(18));
        painter.setPen(Qt::white);
        painter.drawText(square, Qt::AlignCenter, kit::ui::IconFont::glyph(icon_));
    }
}

} // namespace vl
