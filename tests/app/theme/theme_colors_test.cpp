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

} // namespace
} // namespace vl
