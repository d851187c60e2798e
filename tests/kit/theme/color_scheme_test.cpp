/*
 * Checks the kit's colour maths against a JSON file of precomputed values: the measurements of one
 * seed, a list of solved colours, the tones of six palettes, and the scheme roles in light and
 * dark. Each test loads that file anew through a shared helper, turns its hex strings into QRgb
 * and compares them with what the kit computes. Exact comparisons are made on hex text, so a
 * mismatch prints readable colours. The seed 0xFF0EA5E9 is written into the tests, so the JSON
 * must hold values for that same seed.
 */
#include "kit/theme/color_scheme.h"
#include "kit/theme/hct.h"
#include "kit/theme/tonal_palette.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>

#include <gtest/gtest.h>

using namespace vl::kit::theme;

namespace {

// The build must define VL_MATERIAL_REFERENCE as a string literal. ASSERT_TRUE cannot be used in a
// function that returns a value, so a failed open is recorded by EXPECT_TRUE and an empty object
// is returned.
QJsonObject reference() {
    QFile file(QStringLiteral(VL_MATERIAL_REFERENCE));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The digits are read in base 16 with alpha first, so "FF0EA5E9" gives 0xFF0EA5E9. Text that does
// not parse gives 0.
QRgb parseArgb(const QJsonValue& v) { return static_cast<QRgb>(v.toString().toUInt(nullptr, 16)); }

// toUpper also reaches the prefix, so the result reads 0XFF0EA5E9. Both sides of a comparison go
// through here, which keeps them alike.
std::string hex(QRgb argb) { return QStringLiteral("0x%1").arg(argb, 8, 16, QLatin1Char('0')).toUpper().toStdString(); }

// One spelling yields both the JSON key and the member pointer, so the two cannot drift apart.
#define ROLE(name) \
    { #name, &ColorScheme::name }
// Only roles listed here are compared. A new one needs a row here and a key of the same spelling
// in both the light and the dark object.
const std::pair<const char*, QRgb ColorScheme::*> kRoles[] = {
    ROLE(primary),
    ROLE(onPrimary),
    ROLE(primaryContainer),
    ROLE(onPrimaryContainer),
    ROLE(inversePrimary),
    ROLE(secondary),
    ROLE(onSecondary),
    ROLE(secondaryContainer),
    ROLE(onSecondaryContainer),
    ROLE(tertiary),
    ROLE(onTertiary),
    ROLE(tertiaryContainer),
    ROLE(onTertiaryContainer),
    ROLE(error),
    ROLE(onError),
    ROLE(errorContainer),
    ROLE(onErrorContainer),
    ROLE(surface),
    ROLE(onSurface),
    ROLE(surfaceVariant),
    ROLE(onSurfaceVariant),
    ROLE(surfaceDim),
    ROLE(surfaceBright),
    ROLE(surfaceContainerLowest),
    ROLE(surfaceContainerLow),
    ROLE(surfaceContainer),
    ROLE(surfaceContainerHigh),
    ROLE(surfaceContainerHighest),
    ROLE(outline),
    ROLE(outlineVariant),
    ROLE(inverseSurface),
    ROLE(inverseOnSurface),
    ROLE(shadow),
    ROLE(scrim),
    ROLE(surfaceTint),
};
#undef ROLE

} // namespace

TEST(Hct, SeedMeasuresAsReference) {
    const QJsonObject hct = reference()[QStringLiteral("hct")].toObject();
    const Hct h = Hct::fromArgb(0xFF0EA5E9);
    EXPECT_NEAR(h.hue(), hct[QStringLiteral("hue")].toDouble(), 1e-6);
    EXPECT_NEAR(h.chroma(), hct[QStringLiteral("chroma")].toDouble(), 1e-6);
    EXPECT_NEAR(h.tone(), hct[QStringLiteral("tone")].toDouble(), 1e-6);
}

// Includes requests far outside sRGB, which must clip chroma and keep hue and tone.
TEST(Hct, SolvesLikeReference) {
    // toArray returns by value and the loop keeps that array alive, so the temporary object it
    // came from may go.
    for (const QJsonValue& v : reference()[QStringLiteral("solve")].toArray()) {
        const QJsonObject o = v.toObject();
        const double hue = o[QStringLiteral("hue")].toDouble();
        const double chroma = o[QStringLiteral("chroma")].toDouble();
        const double tone = o[QStringLiteral("tone")].toDouble();
        EXPECT_EQ(hex(Hct::solveToArgb(hue, chroma, tone)), hex(parseArgb(o[QStringLiteral("argb")])))
            << "hue " << hue << " chroma " << chroma << " tone " << tone;
    }
}

// Palette tones may differ from the reference by one step of rounding; at tone 99 the gamut is a sliver
// and the two solvers settle on different near-whites, so only lightness is compared there.
TEST(TonalPalette, TonesMatchReference) {
    const QJsonObject palettes = reference()[QStringLiteral("palettes")].toObject();
    // Without this, a missing palettes object would let the loops below pass with nothing
    // compared.
    ASSERT_EQ(palettes.size(), 6);
    for (auto it = palettes.begin(); it != palettes.end(); ++it) {
        const QJsonObject p = it.value().toObject();
        const TonalPalette palette(p[QStringLiteral("hue")].toDouble(), p[QStringLiteral("chroma")].toDouble());
        const QJsonObject tones = p[QStringLiteral("tones")].toObject();
        for (auto t = tones.begin(); t != tones.end(); ++t) {
            const double tone = t.key().toDouble();
            const QRgb got = palette.tone(tone);
            const QRgb want = parseArgb(t.value());
            const std::string where =
                it.key().toStdString() + " tone " + t.key().toStdString() + ": " + hex(got) + " vs " + hex(want);
            // Stands before the skip so that tones of 99 and above still have their lightness
            // checked.
            EXPECT_NEAR(lstarFromArgb(got), lstarFromArgb(want), 0.5) << where;
            if (tone >= 99)
                continue;
            EXPECT_LE(std::abs(qRed(got) - qRed(want)), 1) << where;
            EXPECT_LE(std::abs(qGreen(got) - qGreen(want)), 1) << where;
            EXPECT_LE(std::abs(qBlue(got) - qBlue(want)), 1) << where;
        }
    }
}

TEST(ColorScheme, GeneratedRolesMatchReferenceInBothBrightnesses) {
    const QJsonObject ref = reference();
    for (bool dark : {false, true}) {
        const ColorScheme scheme = ColorScheme::fromSeed(0xFF0EA5E9, dark);
        const QJsonObject expected = ref[dark ? QStringLiteral("dark") : QStringLiteral("light")].toObject();
        for (const auto& [name, member] : kRoles) {
            // An absent key would parse as 0 and look like a wrong colour; stopping here names the
            // missing role instead.
            ASSERT_TRUE(expected.contains(QLatin1String(name))) << name;
            EXPECT_EQ(hex(scheme.*member), hex(parseArgb(expected[QLatin1String(name)])))
                << (dark ? "dark " : "light ") << name;
        }
    }
}
