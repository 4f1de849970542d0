#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "colourtest_util.h"
#include "processing/neuquant.h"
#include "processing/quantizer.h"

namespace {

uint32_t RgbOf(const TColorRec& c) { return (c.r << 16) | (c.g << 8) | c.b; }

// A palette area prefilled with a recognisable pattern.
std::vector<TColorRec> Prefilled(size_t n, uint8_t marker) {
  return std::vector<TColorRec>(n, TColorRec{marker, marker, marker});
}

}  // namespace

TEST(Quantizer, FewColoursGiveThePaletteInOrderOfFirstAppearance) {
  // Colours first met in an order unlike any sorting: rows from the top,
  // pixels from the left.
  const std::vector<TColorRec> order = {MakeRGB(200, 10, 10), MakeRGB(0, 0, 0), MakeRGB(255, 255, 255),
                                        MakeRGB(3, 200, 3), MakeRGB(90, 90, 250)};
  const int grid[3][4] = {{0, 0, 1, 0}, {2, 1, 3, 0}, {3, 4, 4, 2}};
  struct Case {
    int colors;
    TPxLocation loc;
  } cases[] = {{16, pxInMemory}, {5, pxTempFile}, {256, pxInMemory}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colors);
    TPxBitmap b;
    AllocateIn(b, 4, 3, px24bgr, c.loc);
    Paint(b, [&](int32_t x, int32_t y) { return order[grid[y][x]]; });
    auto palette = Prefilled(c.colors, 7);
    TPxQuantizer q(b, palette.data(), c.colors);
    EXPECT_TRUE(q.IsExact());
    EXPECT_EQ(q.UsedColors(), 5);
    for (size_t i = 0; i < order.size(); ++i) {
      EXPECT_EQ(palette[i], order[i]) << i;
      EXPECT_EQ(q.MapColor(RgbOf(order[i])), static_cast<int>(i));
    }
    for (size_t i = order.size(); i < palette.size(); ++i) EXPECT_EQ(palette[i], (TColorRec{7, 7, 7})) << i;

    ReduceColors(b, c.colors, nullptr);
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(PixelAt(b, x, y), order[grid[y][x]]);
  }
}

TEST(Quantizer, OneColourMoreThanNLeavesTheExactList) {
  // 17 colours for 16 entries: the box split decides.
  TPxBitmap b;
  AllocateIn(b, 17, 1, px24bgr, pxInMemory);
  Paint(b, [](int32_t x, int32_t) { return MakeRGB(static_cast<uint8_t>(15 * x), 0, 255); });
  std::vector<TColorRec> palette(16);
  TPxQuantizer q(b, palette.data(), 16);
  EXPECT_FALSE(q.IsExact());
  EXPECT_EQ(q.Method(), TPxQuantizer::qmBoxSplit);
}

TEST(Quantizer, GreyImagesAt256ColoursGetTheGreyRamp) {
  // Only three grey levels, yet the grey ramp wins over the exact list.
  TPxBitmap b;
  AllocateIn(b, 3, 2, px24bgr, pxTempFile);
  const uint8_t levels[2][3] = {{9, 200, 9}, {77, 200, 9}};
  Paint(b, [&](int32_t x, int32_t y) { return MakeRGB(levels[y][x], levels[y][x], levels[y][x]); });
  auto palette = Prefilled(256, 1);
  TPxQuantizer q(b, palette.data(), 256);
  ASSERT_TRUE(q.IsGreyRamp());
  for (int i = 0; i < 256; ++i) EXPECT_EQ(palette[i], MakeRGB(i, i, i)) << i;
  EXPECT_EQ(q.MapColor(0x4D4D4D), 0x4D);
  ReduceColors(b, 256, nullptr);
  EXPECT_EQ(PixelAt(b, 0, 1), MakeRGB(77, 77, 77));

  // Other palette sizes use the image's own colours.
  std::vector<TColorRec> small(16);
  TPxQuantizer q16(b, small.data(), 16);
  EXPECT_FALSE(q16.IsGreyRamp());
  EXPECT_TRUE(q16.IsExact());
  EXPECT_EQ(small[0], MakeRGB(9, 9, 9));
  EXPECT_EQ(small[2], MakeRGB(77, 77, 77));
}

TEST(Quantizer, IsGrayImage) {
  struct Case {
    TPixelFormat format;
    TColorRec odd;
    bool expected;
  } cases[] = {
      {px24bgr, MakeRGB(5, 5, 5), true},
      {px24bgr, MakeRGB(5, 5, 6), false},
      {px24bgr, MakeRGB(6, 5, 5), false},
      {px8grey, MakeRGB(5, 5, 5), false},
  };
  for (const Case& c : cases) {
    TPxBitmap b;
    AllocateIn(b, 5, 4, c.format, pxInMemory);
    if (c.format == px24bgr) Paint(b, [&](int32_t x, int32_t y) { return x == 4 && y == 3 ? c.odd : MakeRGB(x, x, x); });
    EXPECT_EQ(IsGrayImage(b), c.expected) << int(c.odd.r) << "," << int(c.odd.g) << "," << int(c.odd.b);
  }
}

TEST(Quantizer, BoxSplitCutsAtTheBestVarianceAndRoundsMeansToEven) {
  // Four reds in 5-bit cells 0, 1, 30 and 31: the red axis is cut between
  // the two pairs; each box's mean (0.5 and 30.5) rounds to the even 0 and
  // 30, giving 0 and 240.
  TPxBitmap b;
  AllocateIn(b, 4, 1, px24bgr, pxInMemory);
  const uint8_t reds[] = {0, 8, 240, 248};
  Paint(b, [&](int32_t x, int32_t) { return MakeRGB(reds[x], 0, 0); });
  auto palette = Prefilled(2, 99);
  TPxQuantizer q(b, palette.data(), 2);
  ASSERT_EQ(q.Method(), TPxQuantizer::qmBoxSplit);
  EXPECT_EQ(palette[0], MakeRGB(0, 0, 0));
  EXPECT_EQ(palette[1], MakeRGB(240, 0, 0));
  EXPECT_EQ(q.MapColor(0x080000), 0);
  EXPECT_EQ(q.MapColor(0xF80000), 1);
}

TEST(Quantizer, ColoursOfOneCellBecomeOneColour) {
  // 64 distinct colours, all inside the 8 x 8 x 8 cell at 64, 96, 128.
  TPxBitmap b;
  AllocateIn(b, 8, 8, px24bgr, pxInMemory);
  Paint(b, [](int32_t x, int32_t y) { return MakeRGB(64 + x, 96 + y, 128 + (x ^ y)); });
  auto palette = Prefilled(16, 3);
  TPxQuantizer q(b, palette.data(), 16);
  EXPECT_EQ(q.UsedColors(), 1);
  EXPECT_EQ(palette[0], MakeRGB(64, 96, 128));
  EXPECT_EQ(palette[1], (TColorRec{3, 3, 3}));
  ReduceColors(b, 16, nullptr);
  EXPECT_EQ(CountColours(b), 1u);
  EXPECT_EQ(PixelAt(b, 7, 7), MakeRGB(64, 96, 128));
}

TEST(Quantizer, BoxSplitOfAPhotographUsesMultiplesOfEight) {
  for (TPxLocation loc : {pxInMemory, pxTempFile}) {
    SCOPED_TRACE(LocationName(loc));
    TPxBitmap b;
    AllocateIn(b, 64, 64, px24bgr, loc);
    // A white sky over a darker landscape.
    Paint(b, [](int32_t x, int32_t y) {
      TColorRec c = PhotoLike(x, y);
      return y < 16 ? MakeRGB(255, 255, 255) : MakeRGB(c.r * 3 / 4, c.g * 3 / 4, c.b * 3 / 4);
    });
    std::vector<TColorRec> palette(16);
    ReduceColors(b, 16, palette.data());
    EXPECT_EQ(CountColours(b), 16u);
    for (const TColorRec& c : palette) {
      for (uint8_t v : {c.r, c.g, c.b}) {
        EXPECT_EQ(v % 8, 0);
        EXPECT_LE(v, 248);
      }
    }
    EXPECT_EQ(PixelAt(b, 0, 0), MakeRGB(248, 248, 248));
  }
}

TEST(Quantizer, NetworkFillsEveryEntryAndMapsEveryColour) {
  TPxBitmap b;
  AllocateIn(b, 64, 64, px24bgr, pxInMemory);
  Paint(b, PhotoLike);
  TPxBitmap original;
  original.CopyFrom(b);
  // Two prefills: an entry the network left alone would differ between them.
  auto palette = Prefilled(256, 0);
  auto other = Prefilled(256, 255);
  TPxQuantizer q(b, palette.data(), 256);
  TPxQuantizer q2(b, other.data(), 256);
  ASSERT_EQ(q.Method(), TPxQuantizer::qmNetwork);
  EXPECT_EQ(q.UsedColors(), 256);
  EXPECT_EQ(palette, other);

  // The row mapper agrees with the green-index search on the image and on
  // colours all over the cube.
  std::vector<uint8_t> indexes(64);
  long error = 0;
  for (int32_t y = 0; y < 64; ++y) {
    std::vector<uint8_t> row = RowBytesOf(b, y);
    q.MapRow(row.data(), 64, indexes.data());
    for (int32_t x = 0; x < 64; ++x) {
      TColorRec c;
      std::memcpy(&c, row.data() + 3 * x, 3);
      int index = q.MapColor(RgbOf(c));
      ASSERT_GE(index, 0);
      ASSERT_LT(index, 256);
      ASSERT_EQ(indexes[x], index) << x << "," << y;
      const TColorRec& p = palette[index];
      error += std::abs(p.r - c.r) + std::abs(p.g - c.g) + std::abs(p.b - c.b);
    }
  }
  // The palette follows the picture: the pixel noise alone costs about 12
  // levels of city-block error, grey neurons that never learnt over 100.
  EXPECT_LT(error / (64 * 64), 24);
  for (uint32_t rgb = 0; rgb < (1u << 24); rgb += 65521) {
    uint8_t bgr[3] = {static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb >> 16)};
    uint8_t index;
    q.MapRow(bgr, 1, &index);
    ASSERT_EQ(index, q.MapColor(rgb)) << std::hex << rgb;
  }

  ReduceColors(b, 256, nullptr);
  for (int32_t y = 0; y < 64; y += 7)
    for (int32_t x = 0; x < 64; x += 5)
      EXPECT_EQ(PixelAt(b, x, y), palette[q.MapColor(RgbOf(PixelAt(original, x, y)))]);
}

TEST(Quantizer, StorageKindDoesNotChangeThePalette) {
  // The network samples pixels all over the picture; from a temporary file
  // it gathers them in row order but must learn them in the same order.
  for (int colors : {256, 40}) {
    SCOPED_TRACE(colors);
    std::vector<std::vector<TColorRec>> palettes;
    for (TPxLocation loc : {pxInMemory, pxTempFile}) {
      TPxBitmap b;
      AllocateIn(b, 71, 53, px24bgr, loc);
      ASSERT_EQ(b.Location(), loc);
      Paint(b, PhotoLike);
      palettes.emplace_back(colors);
      TPxQuantizer q(b, palettes.back().data(), colors);
    }
    EXPECT_EQ(palettes[0], palettes[1]);
  }
}

TEST(Quantizer, NetworkSampleFactorAndStep) {
  struct Factor {
    int64_t pixels;
    int expected;
  } factors[] = {{1999, 1}, {2000, 2}, {76000, 8} /* 8.5, to even */, {150000, 15}, {12000000, 30}};
  for (auto f : factors) EXPECT_EQ(TNeuQuant::SampleFactor(f.pixels), f.expected) << f.pixels;
  struct Step {
    int64_t bytes;
    int expected;
  } steps[] = {{3 * 1000, 499},
               {499LL * 3, 491},
               {499LL * 491, 487},
               {499LL * 491 * 487, 503}};
  for (auto s : steps) EXPECT_EQ(TNeuQuant::PixelStep(s.bytes), s.expected) << s.bytes;
}

TEST(Quantizer, ReduceColorsReportsProgressPerRowAndIgnoresOtherFormats) {
  TPxBitmap b;
  AllocateIn(b, 3, 4, px24bgr, pxInMemory);
  Paint(b, PhotoLike);
  std::vector<int> seen;
  ReduceColors(b, 16, nullptr, [&](void*, int percent) { seen.push_back(percent); });
  EXPECT_EQ(seen, (std::vector<int>{22, 44, 66, 88}));  // rows x 100 / 4.5

  TPxBitmap grey;
  AllocateIn(grey, 4, 1, px8grey, pxInMemory);
  const uint8_t levels[4] = {1, 2, 3, 4};
  grey.WriteRow(0, levels);
  seen.clear();
  ReduceColors(grey, 3, nullptr, [&](void*, int percent) { seen.push_back(percent); });
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(RowBytesOf(grey, 0), std::vector<uint8_t>(levels, levels + 4));
}
