#pragma once

#include <QRgb>

namespace vl::kit::theme {

// Hue, chroma and tone: CAM16 hue and chroma under standard sRGB viewing conditions, with CIE L* as tone.
// Tone alone decides contrast, which is what makes tonal palettes work.
class Hct {
public:
    static Hct fromArgb(QRgb argb);
    // The sRGB colour with this hue and tone whose chroma is as close to the requested one as the gamut allows.
    static QRgb solveToArgb(double hue, double chroma, double tone);

    double hue() const { return hue_; }
    double chroma() const { return chroma_; }
    double tone() const { return tone_; }

private:
    double hue_ = 0;
    double chroma_ = 0;
    double tone_ = 0;
};

// CIE L* of a colour and the grey of a given L*.
double lstarFromArgb(QRgb argb);
QRgb argbFromLstar(double lstar);
double yFromLstar(double lstar);
double lstarFromY(double y);

} // namespace vl::kit::theme
