// Run once (node make_reference.mjs > reference_roles.json) to produce the expected colour roles for the
// seed the app uses; the theme tests read the committed JSON, not this script.
import {
  Hct, SchemeTonalSpot, MaterialDynamicColors, TonalPalette,
} from '@material/material-color-utilities';

const seed = 0xFF0EA5E9;
const roles = [
  'primary', 'onPrimary', 'primaryContainer', 'onPrimaryContainer', 'inversePrimary',
  'secondary', 'onSecondary', 'secondaryContainer', 'onSecondaryContainer',
  'tertiary', 'onTertiary', 'tertiaryContainer', 'onTertiaryContainer',
  'error', 'onError', 'errorContainer', 'onErrorContainer',
  'surface', 'onSurface', 'surfaceVariant', 'onSurfaceVariant', 'surfaceDim', 'surfaceBright',
  'surfaceContainerLowest', 'surfaceContainerLow', 'surfaceContainer', 'surfaceContainerHigh',
  'surfaceContainerHighest', 'outline', 'outlineVariant', 'inverseSurface', 'inverseOnSurface',
  'shadow', 'scrim', 'surfaceTint',
];
const hex = (argb) => '0x' + (argb >>> 0).toString(16).toUpperCase().padStart(8, '0');

const out = { seed: hex(seed), scheme: 'tonal spot, contrast 0', light: {}, dark: {}, palettes: {}, hct: {} };
const src = Hct.fromInt(seed);
out.hct = { hue: src.hue, chroma: src.chroma, tone: src.tone };
for (const dark of [false, true]) {
  const s = new SchemeTonalSpot(src, dark, 0);
  const target = dark ? out.dark : out.light;
  for (const r of roles) target[r] = hex(MaterialDynamicColors[r].getArgb(s));
  if (!dark) {
    for (const [name, p] of Object.entries({
      primary: s.primaryPalette, secondary: s.secondaryPalette, tertiary: s.tertiaryPalette,
      neutral: s.neutralPalette, neutralVariant: s.neutralVariantPalette, error: s.errorPalette,
    })) {
      const tones = {};
      for (const t of [0, 4, 6, 10, 12, 17, 20, 22, 24, 30, 40, 50, 60, 70, 80, 87, 90, 92, 94, 95, 96, 98, 99, 100])
        tones[t] = hex(p.tone(t));
      out.palettes[name] = { hue: p.hue, chroma: p.chroma, tones };
    }
  }
}
// A few raw HCT solutions, including out-of-gamut requests that must clip chroma.
out.solve = [];
for (const [h, c, t] of [[0, 0, 50], [27, 113, 53], [120, 200, 90], [240, 36, 40], [300, 80, 10], [60, 150, 97]])
  out.solve.push({ hue: h, chroma: c, tone: t, argb: hex(Hct.from(h, c, t).toInt()) });
console.log(JSON.stringify(out, null, 2));
