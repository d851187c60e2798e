#pragma once

#include <QRgb>

namespace vl::kit::theme {

// The colour roles of a theme. fromSeed() generates every role from one seed colour with tonal palettes
// (a "tonal spot" scheme: primary at the seed's hue with moderate chroma, a quieter secondary, a tertiary
// rotated 60 degrees, near-grey neutrals and a fixed red error palette); a theme then replaces the roles it
// wants fixed.
struct ColorScheme {
    bool dark = false;
    QRgb primary = 0, onPrimary = 0, primaryContainer = 0, onPrimaryContainer = 0, inversePrimary = 0;
    QRgb secondary = 0, onSecondary = 0, secondaryContainer = 0, onSecondaryContainer = 0;
    QRgb tertiary = 0, onTertiary = 0, tertiaryContainer = 0, onTertiaryContainer = 0;
    QRgb error = 0, onError = 0, errorContainer = 0, onErrorContainer = 0;
    QRgb surface = 0, onSurface = 0, surfaceVariant = 0, onSurfaceVariant = 0, surfaceDim = 0, surfaceBright = 0;
    QRgb surfaceContainerLowest = 0, surfaceContainerLow = 0, surfaceContainer = 0, surfaceContainerHigh = 0,
         surfaceContainerHighest = 0;
    QRgb outline = 0, outlineVariant = 0, inverseSurface = 0, inverseOnSurface = 0;
    QRgb shadow = 0, scrim = 0, surfaceTint = 0;

    static ColorScheme fromSeed(QRgb seed, bool dark);
};

} // namespace vl::kit::theme
