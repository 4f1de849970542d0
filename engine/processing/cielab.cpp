/*
 * Converts single colours between sRGB bytes and 8-bit Lab. Both directions pass through linear
 * light and XYZ relative to the white point, and the helpers come in opposite pairs: LinearTable
 * with EncodeSrgb, LabF with LabFInverse. Results are rounded and clamped to bytes, so a round
 * trip need not return the exact colour.
 */
#include "processing/cielab.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "processing/rowhelpers.h"

namespace {

// sRGB primaries to CIE XYZ (IEC 61966-2-1) and back.
constexpr double kToXyz[3][3] = {
    {0.4124564, 0.3575761, 0.1804375},
    {0.2126729, 0.7151522, 0.0721750},
    {0.0193339, 0.1191920, 0.9503041},
};
// Rounded inverse of kToXyz; results can stray slightly outside 0..1, which EncodeSrgb clamps.
constexpr double kFromXyz[3][3] = {
    {3.2404542, -1.5371385, -0.4985314},
    {-0.9692660, 1.8760108, 0.0415560},
    {0.0556434, -0.2040259, 1.0572252},
};
// The D65 white is the image of sRGB white (1, 1, 1), so neutral greys get
// a* = b* = 0 exactly.
constexpr double kWhite[3] = {
    kToXyz[0][0] + kToXyz[0][1] + kToXyz[0][2],
    kToXyz[1][0] + kToXyz[1][1] + kToXyz[1][2],
    kToXyz[2][0] + kToXyz[2][1] + kToXyz[2][2],
};

constexpr double kEpsilon = 216.0 / 24389.0;  // (6/29)^3
constexpr double kKappa = 24389.0 / 27.0;     // (29/3)^3

// sRGB byte to linear light, 0..1.
const std::array<double, 256>& LinearTable() {
  static const std::array<double, 256> table = [] {
    std::array<double, 256> t{};
    for (int i = 0; i < 256; ++i) {
      double v = i / 255.0;
      // Bytes up to 10 (10 / 255 = 0.0392) take the linear segment, 11 and above the power curve.
      t[i] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    }
    return t;
  }();
  return table;
}

uint8_t EncodeSrgb(double linear) {
  // Lab values outside the sRGB gamut give negative light; the negated test also catches NaN.
  if (!(linear > 0.0)) return 0;
  if (linear >= 1.0) return 255;
  double v = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
  return static_cast<uint8_t>(std::clamp(RoundHalfEven(v * 255.0), 0, 255));
}

// The branches meet at kEpsilon: the cube root is 6/29, and kKappa * kEpsilon = 8 gives (8 + 16) /
// 116 = 6/29 too.
double LabF(double t) { return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0; }

double LabFInverse(double f) {
  double cube = f * f * f;
  return cube > kEpsilon ? cube : (116.0 * f - 16.0) / kKappa;
}

int8_t SignedByte(double v) { return static_cast<int8_t>(std::clamp(RoundHalfEven(v), -128, 127)); }

}  // namespace

TLabRec ColorToLab(const TColorRec& color) {
  const auto& linear = LinearTable();
  double rgb[3] = {linear[color.r], linear[color.g], linear[color.b]};
  double f[3];
  for (int i = 0; i < 3; ++i) {
    double t = kToXyz[i][0] * rgb[0] + kToXyz[i][1] * rgb[1] + kToXyz[i][2] * rgb[2];
    f[i] = LabF(t / kWhite[i]);
  }
  double L = 116.0 * f[1] - 16.0;
  TLabRec lab;
  // White has f = 1 on all three axes, so L = 116 - 16 = 100 is stored as 255.
  lab.L = static_cast<uint8_t>(std::clamp(RoundHalfEven(L * 255.0 / 100.0), 0, 255));
  lab.a = SignedByte(500.0 * (f[0] - f[1]));
  lab.b = SignedByte(200.0 * (f[1] - f[2]));
  return lab;
}

TColorRec LabToColor(const TLabRec& lab) {
  double L = lab.L * 100.0 / 255.0;
  double fy = (L + 16.0) / 116.0;
  double f[3] = {fy + lab.a / 500.0, fy, fy - lab.b / 200.0};
  double xyz[3];
  for (int i = 0; i < 3; ++i) xyz[i] = kWhite[i] * LabFInverse(f[i]);
  double rgb[3];
  for (int i = 0; i < 3; ++i) rgb[i] = kFromXyz[i][0] * xyz[0] + kFromXyz[i][1] * xyz[1] + kFromXyz[i][2] * xyz[2];
  return MakeRGB(EncodeSrgb(rgb[0]), EncodeSrgb(rgb[1]), EncodeSrgb(rgb[2]));
}
