// How well a text reads on what it is drawn on: contrast as the accessibility guidelines define it, and the
// ink a widget is actually drawn in (whatever its palette or a style sheet says).
#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace vl::test {

inline double contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const double weights[] = {0.2126, 0.7152, 0.0722};
        const double channels[] = {c.redF(), c.greenF(), c.blueF()};
        double sum = 0;
        for (int i = 0; i < 3; ++i) {
            const double v = channels[i];
            sum += weights[i] * (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
        }
        return sum;
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What a text is drawn on and in, read from what its window shows there (the page, card or row under it, not
// the colour its own palette names): the background is the commonest colour, the ink the colour furthest from
// it in contrast (the core of a glyph's stroke, where no edge smoothing mixes the two).
struct DrawnColours {
    QColor background;
    QColor ink;
};
inline DrawnColours drawnColoursOf(const QImage& shown) {
    const QImage image = shown.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    DrawnColours drawn;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            drawn.background = QColor(it.key());
        }
    double furthest = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (const double c = contrast(QColor(it.key()), drawn.background); c > furthest) {
            furthest = c;
            drawn.ink = QColor(it.key());
        }
    return drawn;
}
// `area` in `widget`'s coordinates, as the window draws it.
inline DrawnColours drawnColours(QWidget* widget, const QRect& area) {
    QWidget* window = widget->window();
    return drawnColoursOf(window->grab(QRect(widget->mapTo(window, area.topLeft()), area.size())).toImage());
}
inline DrawnColours drawnColours(QWidget* widget) { return drawnColours(widget, widget->rect()); }

} // namespace vl::test
