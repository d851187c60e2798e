/*
 * Converts between sRGB colours and hue, chroma and tone. Going in, a colour is made linear, taken
 * to XYZ and then to CAM16 hue and chroma, while tone is the L* of its luminance. Going back is a
 * search by halving: an inner one finds the CAM16 J that gives the wanted luminance, and an outer
 * one lowers chroma until the colour fits sRGB. Both directions share one set of viewing
 * conditions. Linear channels and luminance run from 0 to 100, not 0 to 1.
 */
#include "kit/theme/hct.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace vl::kit::theme {
namespace {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

// The middle row holds the luminance weights. They add up to 1, so linear white (100, 100, 100)
// has a Y of 100; yOfLinear uses that row alone.
constexpr Mat3 kSrgbToXyz{
    {{0.41233895, 0.35762064, 0.18051042}, {0.2126, 0.7152, 0.0722}, {0.01932141, 0.11916382, 0.95034478}}};
// Undoes kSrgbToXyz, so the two must change together or a colour no longer survives the round
// trip.
constexpr Mat3 kXyzToSrgb{{{3.2413774792388685, -1.5376652402851851, -0.49885366846268053},
                           {-0.9691452513005321, 1.8758853451067872, 0.04156585530208151},
                           {0.05562093689691305, -0.20395524564742123, 1.0571799111220335}}};
// CAM16 cone response from XYZ and back.
constexpr Mat3 kXyzToCam16Rgb{
    {{0.401288, 0.650173, -0.051461}, {-0.250268, 1.204414, 0.045854}, {-0.002079, 0.048952, 0.953127}}};
constexpr Mat3 kCam16RgbToXyz{
    {{1.8620678, -1.0112547, 0.14918678}, {0.38752654, 0.62144744, -0.00897398}, {-0.0158415, -0.03412294, 1.0499644}}};
constexpr Vec3 kWhitePointD65{95.047, 100.0, 108.883};

Vec3 mul(const Mat3& m, const Vec3& v) {
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// Cube root above e, a straight line below it. The two pieces meet at e, where both give 6/29,
// about 0.2069.
double labF(double t) {
    constexpr double e = 216.0 / 24389.0;
    constexpr double kappa = 24389.0 / 27.0;
    return t > e ? std::cbrt(t) : (kappa * t + 16.0) / 116.0;
}

// Undoes labF. Testing the cube against e picks the same branch labF took.
double labInvF(double ft) {
    constexpr double e = 216.0 / 24389.0;
    constexpr double kappa = 24389.0 / 27.0;
    const double ft3 = ft * ft * ft;
    return ft3 > e ? ft3 : (116.0 * ft - 16.0) / kappa;
}

// sRGB component 0..255 to linear 0..100 and back.
double linearized(int component) {
    // Components 0 to 10 fall on the straight part, since 10 / 255 is 0.0392; from 11 on the power
    // curve applies.
    const double n = component / 255.0;
    return (n <= 0.040449936 ? n / 12.92 : std::pow((n + 0.055) / 1.055, 2.4)) * 100.0;
}

// Accepts values outside 0..100. A negative one takes the straight branch, so pow never gets a
// negative base, and the clamp brings the result back to 0..255.
int delinearized(double linear) {
    const double n = linear / 100.0;
    const double d = n <= 0.0031308 ? n * 12.92 : 1.055 * std::pow(n, 1.0 / 2.4) - 0.055;
    return std::clamp(static_cast<int>(std::lround(d * 255.0)), 0, 255);
}

// fmod keeps the sign of its input, so -30 needs the added 360 to become 330, while 390 simply
// becomes 30.
double sanitizeDegrees(double degrees) {
    degrees = std::fmod(degrees, 360.0);
    return degrees < 0 ? degrees + 360.0 : degrees;
}

double sign(double v) { return v < 0 ? -1.0 : v > 0 ? 1.0 : 0.0; }

// The standard viewing conditions: D65 white, an average surround, a mid-grey background and the
// adapting luminance of a 200 lux room.
struct ViewingConditions {
    double n, aw, nbb, ncb, c, nc, fl, fLRoot, z;
    Vec3 rgbD;

    // Computed on first use and then shared. The object lives until the program exits, which lets
    // Cam16Line keep a reference to it.
    static const ViewingConditions& standard() {
        static const ViewingConditions vc = make();
        return vc;
    }

    static ViewingConditions make() {
        ViewingConditions v{};
        // 200 / pi is about 63.7, and L* 50 reflects about 18.4 percent of it, which gives roughly
        // 11.7.
        const double adaptingLuminance = 200.0 / std::numbers::pi * yFromLstar(50.0) / 100.0;
        const double backgroundLstar = 50.0;
        const double surround = 2.0;
        const Vec3 rgbW = mul(kXyzToCam16Rgb, kWhitePointD65);
        // A surround of 2 gives f = 1.0 and therefore c = 0.69.
        const double f = 0.8 + surround / 10.0;
        v.c = f >= 0.9 ? 0.59 + (0.69 - 0.59) * ((f - 0.9) * 10.0) : 0.525 + (0.59 - 0.525) * ((f - 0.8) * 10.0);
        // Degree of adaptation to the white point, about 0.85 here. At 1 the gains in rgbD would
        // even out the white completely, at 0 they would all be 1.
        double d = f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0));
        d = std::clamp(d, 0.0, 1.0);
        v.nc = f;
        for (int i = 0; i < 3; ++i)
            v.rgbD[i] = d * (100.0 / rgbW[i]) + 1.0 - d;
        const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
        const double k4 = k * k * k * k;
        const double k4F = 1.0 - k4;
        v.fl = k4 * adaptingLuminance + 0.1 * k4F * k4F * std::cbrt(5.0 * adaptingLuminance);
        v.n = yFromLstar(backgroundLstar) / kWhitePointD65[1];
        v.z = 1.48 + std::sqrt(v.n);
        v.nbb = 0.725 / std::pow(v.n, 0.2);
        v.ncb = v.nbb;
        Vec3 rgbA;
        for (int i = 0; i < 3; ++i) {
            const double af = std::pow(v.fl * v.rgbD[i] * rgbW[i] / 100.0, 0.42);
            rgbA[i] = 400.0 * af / (af + 27.13);
        }
        // Same weights as p2 in cam16FromLinear, so white divided by this gives 1 and a J of 100.
        v.aw = (2.0 * rgbA[0] + rgbA[1] + 0.05 * rgbA[2]) * v.nbb;
        v.fLRoot = std::pow(v.fl, 0.25);
        return v;
    }
};

struct Cam16 {
    double hue, chroma, j;
};

Cam16 cam16FromLinear(const Vec3& linear) {
    const auto& vc = ViewingConditions::standard();
    const Vec3 xyz = mul(kSrgbToXyz, linear);
    const Vec3 rgbC = mul(kXyzToCam16Rgb, xyz);
    Vec3 rgbA;
    for (int i = 0; i < 3; ++i) {
        const double rD = vc.rgbD[i] * rgbC[i];
        // The magnitude is compressed and the sign put back afterwards, because a negative base
        // with a fractional exponent gives NaN.
        const double af = std::pow(vc.fl * std::abs(rD) / 100.0, 0.42);
        rgbA[i] = sign(rD) * 400.0 * af / (af + 27.13);
    }
    const double a = (11.0 * rgbA[0] - 12.0 * rgbA[1] + rgbA[2]) / 11.0;
    const double b = (rgbA[0] + rgbA[1] - 2.0 * rgbA[2]) / 9.0;
    const double u = (20.0 * rgbA[0] + 20.0 * rgbA[1] + 21.0 * rgbA[2]) / 20.0;
    const double p2 = (40.0 * rgbA[0] + 20.0 * rgbA[1] + rgbA[2]) / 20.0;
    const double hue = sanitizeDegrees(std::atan2(b, a) * 180.0 / std::numbers::pi);
    const double ac = p2 * vc.nbb;
    const double j = 100.0 * std::pow(ac / vc.aw, vc.c * vc.z);
    const double huePrime = hue < 20.14 ? hue + 360.0 : hue;
    const double eHue = 0.25 * (std::cos(huePrime * std::numbers::pi / 180.0 + 2.0) + 3.8);
    const double p1 = 50000.0 / 13.0 * eHue * vc.nc * vc.ncb;
    // The 0.305 keeps the divisor above zero for black, where u is 0; t and chroma then come out
    // as 0.
    const double t = p1 * std::hypot(a, b) / (u + 0.305);
    const double alpha = std::pow(1.64 - std::pow(0.29, vc.n), 0.73) * std::pow(t, 0.9);
    return {hue, alpha * std::sqrt(j / 100.0), j};
}

// Linear sRGB (0..100, possibly out of range) of CAM16 colours of one chroma and hue, for any J. What
// depends on chroma and hue alone is worked out once: the solvers below ask for many J of one colour.
class Cam16Line {
public:
    Cam16Line(double chroma, double hue) : vc_(ViewingConditions::standard()), chroma_(chroma) {
        tDivisor_ = std::pow(1.64 - std::pow(0.29, vc_.n), 0.73);
        const double hRad = hue * std::numbers::pi / 180.0;
        const double eHue = 0.25 * (std::cos(hRad + 2.0) + 3.8);
        p1_ = eHue * (50000.0 / 13.0) * vc_.nc * vc_.ncb;
        hSin_ = std::sin(hRad);
        hCos_ = std::cos(hRad);
        jExponent_ = 1.0 / vc_.c / vc_.z;
    }

    // Runs cam16FromLinear backwards: J gives the achromatic part p2, chroma gives t, the hue
    // splits gamma into a and b, and the compression is then undone for each channel.
    Vec3 linearAt(double j) const {
        // A J of 0 would divide by zero. With alpha at 0, t and gamma are 0 too, which leaves a
        // and b at 0.
        const double alpha = (chroma_ == 0.0 || j == 0.0) ? 0.0 : chroma_ / std::sqrt(j / 100.0);
        const double t = std::pow(alpha / tDivisor_, 1.0 / 0.9);
        const double ac = vc_.aw * std::pow(j / 100.0, jExponent_);
        const double p2 = ac / vc_.nbb;
        const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1_ + 11.0 * t * hCos_ + 108.0 * t * hSin_);
        const double a = gamma * hCos_;
        const double b = gamma * hSin_;
        const Vec3 rgbA{(460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0, (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0,
                        (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0};
        Vec3 rgbF;
        for (int i = 0; i < 3; ++i) {
            // Inverse of 400 * x / (x + 27.13). A response above 400 makes the divisor negative,
            // and the max keeps that from reaching pow.
            const double base = std::max(0.0, 27.13 * std::abs(rgbA[i]) / (400.0 - std::abs(rgbA[i])));
            rgbF[i] = sign(rgbA[i]) * (100.0 / vc_.fl) * std::pow(base, 1.0 / 0.42) / vc_.rgbD[i];
        }
        return mul(kXyzToSrgb, mul(kCam16RgbToXyz, rgbF));
    }

private:
    const ViewingConditions& vc_;
    double chroma_;
    double tDivisor_, p1_, hSin_, hCos_, jExponent_;
};

double yOfLinear(const Vec3& linear) {
    return kSrgbToXyz[1][0] * linear[0] + kSrgbToXyz[1][1] * linear[1] + kSrgbToXyz[1][2] * linear[2];
}

// The J at which a (chroma, hue) colour reaches luminance y; luminance grows with J at fixed chroma and hue.
// Halving stops far below what an 8-bit channel can show.
Vec3 linearAtLuminance(double chroma, double hue, double y) {
    const Cam16Line line(chroma, hue);
    double lo = 0.0;
    // Growing by 1.5 stops once hi is past 1000, at about 1139, so a luminance that cannot be
    // reached ends near the top of the range instead of looping forever.
    double hi = 100.0;
    // Very light colours can need a J slightly above 100.
    while (yOfLinear(line.linearAt(hi)) < y && hi < 1000.0)
        hi *= 1.5;
    // From a width of 100 this takes 37 halvings.
    while (hi - lo > 1e-9) {
        const double mid = (lo + hi) / 2.0;
        if (yOfLinear(line.linearAt(mid)) < y)
            lo = mid;
        else
            hi = mid;
    }
    return line.linearAt((lo + hi) / 2.0);
}

// The small tolerance accepts colours that rounding pushed just past a face of the cube;
// delinearized clamps the excess.
bool inGamut(const Vec3& linear) {
    constexpr double eps = 1e-7;
    for (double c : linear)
        if (c < -eps || c > 100.0 + eps)
            return false;
    return true;
}

QRgb argbFromLinear(const Vec3& linear) {
    return qRgb(delinearized(linear[0]), delinearized(linear[1]), delinearized(linear[2]));
}

} // namespace

double yFromLstar(double lstar) { return 100.0 * labInvF((lstar + 16.0) / 116.0); }

double lstarFromY(double y) { return labF(y / 100.0) * 116.0 - 16.0; }

double lstarFromArgb(QRgb argb) {
    const Vec3 linear{linearized(qRed(argb)), linearized(qGreen(argb)), linearized(qBlue(argb))};
    return lstarFromY(yOfLinear(linear));
}

// Tones below 0 or above 100 end as black or white through the clamp in delinearized.
QRgb argbFromLstar(double lstar) {
    const int c = delinearized(yFromLstar(lstar));
    return qRgb(c, c, c);
}

// Alpha is ignored. Tone comes from luminance and not from the CAM16 J, to match the luminance
// target solveToArgb derives from tone.
Hct Hct::fromArgb(QRgb argb) {
    const Vec3 linear{linearized(qRed(argb)), linearized(qGreen(argb)), linearized(qBlue(argb))};
    const Cam16 cam = cam16FromLinear(linear);
    Hct h;
    h.hue_ = cam.hue;
    h.chroma_ = cam.chroma;
    h.tone_ = lstarFromY(yOfLinear(linear));
    return h;
}

QRgb Hct::solveToArgb(double hue, double chroma, double tone) {
    // Without chroma the hue has no effect, and at the ends of the tone range the colour is black
    // or white, so a grey answers without a search.
    if (chroma < 0.0001 || tone < 0.0001 || tone > 99.9999)
        return argbFromLstar(tone);
    hue = sanitizeDegrees(hue);
    const double y = yFromLstar(tone);
    Vec3 linear = linearAtLuminance(chroma, hue, y);
    if (inGamut(linear))
        return argbFromLinear(linear);
    // Out of gamut: keep hue and tone, and find the largest chroma the sRGB cube still holds.
    double lo = 0.0;
    double hi = chroma;
    // The grey of this luminance is the fallback if no tried chroma fits.
    Vec3 best = linearAtLuminance(0.0, hue, y);
    // hi has failed the gamut test and lo is 0 or a chroma that passed it. A request of 48 tries
    // 24 first, then 12 or 36, and ends after about 29 steps, each with a full search for J.
    while (hi - lo > 1e-7) {
        const double mid = (lo + hi) / 2.0;
        const Vec3 candidate = linearAtLuminance(mid, hue, y);
        if (inGamut(candidate)) {
            lo = mid;
            best = candidate;
        } else {
            hi = mid;
        }
    }
    return argbFromLinear(best);
}

} // namespace vl::kit::theme
