#pragma once

#include <QRgb>

namespace vl::kit::theme {

// All tones (0 black .. 100 white) of one hue at one chroma.
class TonalPalette {
public:
    TonalPalette(double hue, double chroma) : hue_(hue), chroma_(chroma) {}

    QRgb tone(double tone) const;
    double hue() const { return hue_; }
    double chroma() const { return chroma_; }

private:
    double hue_;
    double chroma_;
};

} // namespace vl::kit::theme
