#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "processing/cielab.h"
#include "processing/colorrow.h"

TEST(CieLab, ReferenceColours) {
  // Stored bytes of published sRGB (D65) values: L* x 2.55, a*, b*.
  struct Case {
    TColorRec colour;
    TLabRec lab;
  } cases[] = {
      {MakeRGB(255, 255, 255), {255, 0, 0}},   {MakeRGB(0, 0, 0), {0, 0, 0}},
      {MakeRGB(255, 0, 0), {136, 80, 67}},     // L* 53.24, a* 80.09, b* 67.20
      {MakeRGB(0, 255, 0), {224, -86, 83}},    // 87.73, -86.18, 83.18
      {MakeRGB(0, 0, 255), {82, 79, -108}},    // 32.30, 79.19, -107.86
      {MakeRGB(255, 255, 0), {248, -22, 94}},  // 97.14, -21.55, 94.48
      {MakeRGB(0, 255, 255), {232, -48, -14}}, // 91.11, -48.09, -14.13
      {MakeRGB(128, 128, 128), {137, 0, 0}},   // 53.59
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.colour.r) << "," << int(c.colour.g) << "," << int(c.colour.b));
    TLabRec lab = ColorToLab(c.colour);
    EXPECT_EQ(int(lab.L), int(c.lab.L));
    EXPECT_EQ(int(lab.a), int(c.lab.a));
    EXPECT_EQ(int(lab.b), int(c.lab.b));
    // Decoding gives a colour of the same stored Lab, give or take one step.
    TLabRec again = ColorToLab(LabToColor(c.lab));
    EXPECT_LE(std::abs(again.L - c.lab.L), 1);
    EXPECT_LE(std::abs(again.a - c.lab.a), 1);
    EXPECT_LE(std::abs(again.b - c.lab.b), 1);
  }
  EXPECT_EQ(LabToColor({255, 0, 0}), MakeRGB(255, 255, 255));
  EXPECT_EQ(LabToColor({0, 0, 0}), MakeRGB(0, 0, 0));
}

TEST(CieLab, SignedBytesAndOutOfGamutValues) {
  // a* -128 is the green end, not +128; values outside sRGB are clipped.
  TColorRec green = LabToColor({200, -128, 0});
  EXPECT_GT(green.g, green.r);
  TColorRec magenta = LabToColor({200, 127, 0});
  EXPECT_GT(magenta.r, magenta.g);
  EXPECT_EQ(LabToColor({255, 127, 127}).r, 255);
  EXPECT_EQ(LabToColor({10, -128, 0}).r, 0);
  // Neutral greys keep a* = b* = 0 and decode neutral.
  for (int v = 0; v < 256; v += 17) {
    TLabRec lab = ColorToLab(MakeRGB(v, v, v));
    EXPECT_EQ(int(lab.a), 0) << v;
    EXPECT_EQ(int(lab.b), 0) << v;
    TColorRec back = LabToColor(lab);
    EXPECT_TRUE(back.r == back.g && back.g == back.b) << v;
  }
}

TEST(CieLab, RoundTrips) {
  // Colour -> Lab -> colour over the cube. The steps of 8-bit Lab (0.39 in
  // L*, 1 in a* and b*) are coarse where the sRGB curve is steep, near a
  // component of 0, so single components of saturated colours can move by
  // over 10 levels; on average a component moves by less than one level.
  long total = 0;
  for (int r = 0; r < 256; r += 15)
    for (int g = 0; g < 256; g += 15)
      for (int b = 0; b < 256; b += 15) {
        TColorRec c = MakeRGB(r, g, b), back = LabToColor(ColorToLab(c));
        total += std::abs(c.r - back.r) + std::abs(c.g - back.g) + std::abs(c.b - back.b);
      }
  EXPECT_LT(static_cast<double>(total) / (18 * 18 * 18 * 3), 1.0);
  // Lab -> colour -> Lab for Lab values that are colours: L, a, b within 1.
  for (int r = 3; r < 256; r += 21)
    for (int g = 5; g < 256; g += 21)
      for (int b = 7; b < 256; b += 21) {
        TLabRec lab = ColorToLab(MakeRGB(r, g, b));
        TLabRec again = ColorToLab(LabToColor(lab));
        EXPECT_LE(std::abs(lab.L - again.L), 1) << r << "," << g << "," << b;
        EXPECT_LE(std::abs(lab.a - again.a), 1) << r << "," << g << "," << b;
        EXPECT_LE(std::abs(lab.b - again.b), 1) << r << "," << g << "," << b;
      }
}

TEST(ColorRow, ConvertsWholeRowsThroughTheSlot) {
  TConvertColorRowProc convert = ConvertColorRowProc();
  ASSERT_EQ(convert, &ConvertColorRow);
  const std::vector<TColorRec> colours = {MakeRGB(255, 0, 0), MakeRGB(12, 200, 99), MakeRGB(255, 255, 255)};
  std::vector<TLabRec> labs(3);
  convert(colours.data(), csColor, labs.data(), 3, csLab);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(labs[i], ColorToLab(colours[i])) << i;
  std::vector<TColorRec> back(3);
  convert(labs.data(), csLab, back.data(), 3, csColor);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(back[i], LabToColor(labs[i])) << i;
}

TEST(ColorRow, CmykConversions) {
  // K is the largest component, C, M, Y the components scaled by 255 / K.
  struct Case {
    TColorRec colour;
    uint8_t cmyk[4];
    TColorRec back;
  } cases[] = {
      {MakeRGB(200, 100, 50), {255, 127, 63, 200}, MakeRGB(200, 99, 49)},
      {MakeRGB(0, 0, 0), {0, 0, 0, 1}, MakeRGB(0, 0, 0)},
      {MakeRGB(255, 255, 255), {255, 255, 255, 255}, MakeRGB(255, 255, 255)},
  };
  for (const Case& c : cases) {
    uint8_t cmyk[4];
    ConvertColorRow(&c.colour, csColor, cmyk, 1, csCMYK);
    EXPECT_EQ(std::vector<uint8_t>(cmyk, cmyk + 4), std::vector<uint8_t>(c.cmyk, c.cmyk + 4));
    TColorRec back;
    ConvertColorRow(cmyk, csCMYK, &back, 1, csColor);
    EXPECT_EQ(back, c.back);
  }
}

TEST(ColorRow, OtherPairsAndReplacedSlot) {
  const uint8_t lab[3] = {100, 10, 20};
  uint8_t out[4] = {7, 7, 7, 7};
  ConvertColorRow(lab, csLab, out, 1, csCMYK);
  ConvertColorRow(lab, csColor, out, 1, csColor);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(4, 7));

  static int calls = 0;
  TConvertColorRowProc saved = ConvertColorRowProc();
  SetConvertColorRowProc([](const void*, int, void*, int32_t count, int) { calls += count; });
  ConvertColorRowProc()(lab, csLab, out, 5, csColor);
  SetConvertColorRowProc(saved);
  EXPECT_EQ(calls, 5);
  EXPECT_EQ(ConvertColorRowProc(), &ConvertColorRow);
}
