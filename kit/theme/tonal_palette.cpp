/*
 * Solves for a tone's ARGB value at the stored hue and chroma.
 */
#include "kit/theme/tonal_palette.h"

#include "kit/theme/hct.h"

namespace vl::kit::theme {

QRgb TonalPalette::tone(double tone) const { return Hct::solveToArgb(hue_, chroma_, tone); }

} // namespace vl::kit::theme
