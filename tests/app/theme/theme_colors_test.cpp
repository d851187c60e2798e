#include "app/theme/theme_colors.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

// A theme may leave the low surface and the quiet outline unset (zero); the views then fall back to
// the plain surface and the on-surface colour rather than drawing in transparent black.
TEST(ThemeColors, UnsetRolesFallBack) {
    struct Case {
        QRgb low, outlineVariant, wantLow, wantOutline;
    };
    const Case cases[] = {
        {0xFFF8FAFC, 0xFFCBD5E1, 0xFFF8FAFC, 0xFFCBD5E1}, // both set
        {0, 0, 0xFFFFFFFF, 0xFF0F172A},                   // both unset
        {0x00F8FAFC, 0x00CBD5E1, 0xFFFFFFFF, 0xFF0F172A}, // set but fully transparent
    };
    for (const Case& c : cases) {
        kit::theme::ColorScheme colors;
        colors.surface = 0xFFFFFFFF;
        colors.onSurface = 0xFF0F172A;
        colors.surfaceContainerLow = c.low;
        colors.outlineVariant = c.outlineVariant;
        EXPECT_EQ(lowSurface(colors), c.wantLow) << std::hex << c.low;
        EXPECT_EQ(quietOutline(colors), c.wantOutline) << std::hex << c.outlineVariant;
    }
}

// withAlpha replaces the alpha; scaledAlpha scales the colour's own, so a role a theme leaves unset
// (transparent) stays transparent instead of turning into a wash of black.
TEST(ThemeColors, AlphaHelpers) {
    struct Case {
        QRgb color;
        qreal alpha;
        QRgb wantReplaced, wantScaled;
    };
    const Case cases[] = {
        {0xFF2563EB, 0.12, 0x1F2563EB, 0x1F2563EB}, // opaque: both give 12%
        {0x802563EB, 0.5, 0x802563EB, 0x402563EB},  // half transparent: scaled halves it again
        {0x00000000, 0.6, 0x99000000, 0x00000000},  // unset role
        {0xFF0F172A, 1.0, 0xFF0F172A, 0xFF0F172A},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(withAlpha(c.color, c.alpha).rgba(), c.wantReplaced) << std::hex << c.color;
        EXPECT_EQ(withAlpha(QColor::fromRgba(c.color), c.alpha).rgba(), c.wantReplaced) << std::hex << c.color;
        EXPECT_EQ(scaledAlpha(c.color, c.alpha).rgba(), c.wantScaled) << std::hex << c.color;
    }
}

} // namespace
} // namespace vl
