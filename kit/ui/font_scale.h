#pragma once

#include <QFont>
#include <cmath>

namespace vl::kit::ui {

// A font `factor` times as large. The theme sets sizes in pixels, where pointSizeF() is -1.
inline QFont scaledFont(QFont font, qreal factor) {
    if (font.pixelSize() > 0)
        font.setPixelSize(std::max(1, int(std::lround(font.pixelSize() * factor))));
    else if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

} // namespace vl::kit::ui
