/*
 * Turns one seed colour into a full set of theme colours. Only the seed's hue is kept; its chroma
 * and tone are dropped, and the palettes use fixed chromas instead. Most roles are then one tone
 * for light and another for dark, picked from one of six palettes.
 */
#include "kit/theme/color_scheme.h"

#include "kit/theme/hct.h"
#include "kit/theme/tonal_palette.h"

namespace vl::kit::theme {

ColorScheme ColorScheme::fromSeed(QRgb seed, bool dark) {
    const Hct source = Hct::fromArgb(seed);
    const double hue = source.hue();
    const TonalPalette p(hue, 36.0);
    const TonalPalette s(hue, 16.0);
    // The sum is not wrapped here: a seed hue of 330 passes 390 on.
    const TonalPalette t(hue + 60.0, 24.0);
    const TonalPalette n(hue, 6.0);
    const TonalPalette nv(hue, 8.0);
    // Built from constants alone, so the error roles change with dark but not with the seed.
    const TonalPalette e(25.0, 84.0);
    // Tone per brightness: light first, dark second.
    auto pick = [dark](const TonalPalette& palette, double light, double darkTone) {
        return palette.tone(dark ? darkTone : light);
    };

    ColorScheme c;
    c.dark = dark;
    // Light gives tone 40 with tone 100 on it, dark gives 80 with 20, so the pair stays 60 tones
    // apart.
    c.primary = pick(p, 40, 80);
    c.onPrimary = pick(p, 100, 20);
    c.primaryContainer = pick(p, 90, 30);
    c.onPrimaryContainer = pick(p, 30, 90);
    c.inversePrimary = pick(p, 80, 40);
    c.secondary = pick(s, 40, 80);
    c.onSecondary = pick(s, 100, 20);
    c.secondaryContainer = pick(s, 90, 30);
    c.onSecondaryContainer = pick(s, 30, 90);
    c.tertiary = pick(t, 40, 80);
    c.onTertiary = pick(t, 100, 20);
    c.tertiaryContainer = pick(t, 90, 30);
    c.onTertiaryContainer = pick(t, 30, 90);
    c.error = pick(e, 40, 80);
    c.onError = pick(e, 100, 20);
    c.errorContainer = pick(e, 90, 30);
    c.onErrorContainer = pick(e, 30, 90);
    c.surface = pick(n, 98, 6);
    c.onSurface = pick(n, 10, 90);
    c.surfaceVariant = pick(nv, 90, 30);
    c.onSurfaceVariant = pick(nv, 30, 80);
    c.surfaceDim = pick(n, 87, 6);
    c.surfaceBright = pick(n, 98, 24);
    c.surfaceContainerLowest = pick(n, 100, 4);
    c.surfaceContainerLow = pick(n, 96, 10);
    c.surfaceContainer = pick(n, 94, 12);
    c.surfaceContainerHigh = pick(n, 92, 17);
    c.surfaceContainerHighest = pick(n, 90, 22);
    c.outline = pick(nv, 50, 60);
    c.outlineVariant = pick(nv, 80, 30);
    c.inverseSurface = pick(n, 20, 90);
    c.inverseOnSurface = pick(n, 95, 20);
    c.shadow = n.tone(0);
    c.scrim = n.tone(0);
    // Copies the finished primary, so it must follow that assignment.
    c.surfaceTint = c.primary;
    return c;
}

} // namespace vl::kit::theme
