/*
 * Checks pixel format conversion on one fixed row of four pixels per source format, against
 * expected values written out in tables. A test allocates a bitmap in a chosen storage, fills it,
 * converts it in place and reads the raw row back, so the pixel values and, where asserted, the
 * storage kind are both covered. Memory and temporary file storage share the same tables. Platform
 * bitmaps have a test of their own because fewer conversions change their pixels. Two tests use
 * larger pictures: one for rows that end inside a byte, one for palettes of many colours.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "colourtest_util.h"
#include "core/platformbitmap.h"
#include "processing/quantizer.h"

namespace {

// One 4-pixel row per source format.
//   px1bit   white, black, white, white
//   px8pal   indexes 3, 0, 1, 2 into (10,20,30), red, blue, white
//   px8grey  0, 1, 128, 255
//   px16grey 0, 255, 256, 65535
//   px24bgr  (10,20,30), red, blue, white
//   px32f    0.0, 0.5, 1.0, 0.999
const TColorRec kColours[4] = {MakeRGB(10, 20, 30), MakeRGB(255, 0, 0), MakeRGB(0, 0, 255), MakeRGB(255, 255, 255)};

// The bitmap must already be allocated in this format with a width of 4, since the row length and
// the palette come from it. The buffer starts as zeros, so bytes past the four pixels have a known
// value.
void FillSource(TPxBitmap& b, TPixelFormat format) {
  std::vector<uint8_t> row(b.RowLength(), 0);
  switch (format) {
    // 0xB0 is 10110000 and the leftmost pixel is the highest bit, which gives 1, 0, 1, 1.
    case px1bit: row[0] = 0xB0; break;
    case px8pal: {
      const uint8_t indexes[4] = {3, 0, 1, 2};
      std::memcpy(row.data(), indexes, 4);
      for (int i = 0; i < 4; ++i) b.Palette()[i] = kColours[i];
      break;
    }
    case px8grey: {
      const uint8_t levels[4] = {0, 1, 128, 255};
      std::memcpy(row.data(), levels, 4);
      break;
    }
    case px16grey: {
      // Low byte first: 0xFF, 0 is 255 and 0, 1 is 256. This pair sits on either side of the step
      // where the high byte changes from 0 to 1.
      const uint8_t words[8] = {0, 0, 0xFF, 0, 0, 1, 0xFF, 0xFF};
      std::memcpy(row.data(), words, 8);
      break;
    }
    // Copying 12 bytes for four records relies on TColorRec being three bytes in the order of a
    // px24bgr pixel.
    case px24bgr: std::memcpy(row.data(), kColours, 12); break;
    case px32f: {
      const float values[4] = {0.0f, 0.5f, 1.0f, 0.999f};
      std::memcpy(row.data(), values, 16);
      break;
    }
    default: break;
  }
  b.WriteRow(0, row.data());
}

// The source image converted in the given storage kind.
void Converted(TPxBitmap& b, TPixelFormat from, TPixelFormat to, TPxLocation loc, uint8_t method = 1) {
  AllocateIn(b, 4, 1, from, loc);
  FillSource(b, from);
  // The method has to be set before the conversion, which reads it when the target is px1bit; for
  // the other targets the default of 1 plays no part in the expected values.
  b.BilevelMethod = method;
  b.ConvertPixelFormat(to);
}

// Pixel x of a grey-format row as a number.
double GreyValue(TPxBitmap& b, int32_t x) {
  std::vector<uint8_t> row = RowBytesOf(b, 0);
  switch (b.PixelFormat()) {
    case px8grey: return row[x];
    case px16grey: return row[2 * x] | (row[2 * x + 1] << 8);
    case px32f: {
      float f;
      std::memcpy(&f, row.data() + 4 * x, 4);
      return f;
    }
    // No expected grey value is negative, so a row in another format fails the comparison.
    default: return -1;
  }
}

constexpr TPxLocation kStorages[] = {pxInMemory, pxTempFile};

}  // namespace

// Floats are cut, not rounded: 0.5 gives 127 (from 127.5) and 0.999 gives 254 (from 254.7). Bytes
// widen to 16 bits by a factor of 256, so 255 becomes 65280, while a white 1-bit pixel becomes
// 65535. The colour weights differ by target: pure red gives 53 in 8 bits, where 0.2126 x 255
// would be cut to 54, but exactly 0.2126 as a float.
TEST(PixelConvert, ToGreyFormats) {
  const double f1 = 18.596 / 255;  // (0.2126 x 10 + 0.7152 x 20 + 0.0722 x 30) / 255
  struct Case {
    TPixelFormat from, to;
    double expected[4];
  } cases[] = {
      {px1bit, px8grey, {255, 0, 255, 255}},
      {px8pal, px8grey, {255, 18, 53, 20}},
      {px16grey, px8grey, {0, 0, 1, 255}},
      {px24bgr, px8grey, {18, 53, 20, 255}},
      {px32f, px8grey, {0, 127, 255, 254}},
      {px1bit, px16grey, {65535, 0, 65535, 65535}},
      {px8pal, px16grey, {65280, 4769, 13839, 4896}},
      {px8grey, px16grey, {0, 256, 32768, 65280}},
      {px24bgr, px16grey, {4769, 13839, 4896, 65280}},
      {px32f, px16grey, {0, 32767, 65535, 65469}},
      {px1bit, px32f, {1, 0, 1, 1}},
      {px8pal, px32f, {1, f1, 0.2126, 0.0722}},
      {px8grey, px32f, {0, 1 / 255.0, 128 / 255.0, 1}},
      {px16grey, px32f, {0, 255 / 65535.0, 256 / 65535.0, 1}},
      {px24bgr, px32f, {f1, 0.2126, 0.0722, 1}},
  };
  for (TPxLocation loc : kStorages) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << int(c.from) << " -> " << int(c.to) << " in " << LocationName(loc));
      TPxBitmap b;
      Converted(b, c.from, c.to, loc);
      ASSERT_EQ(b.PixelFormat(), c.to);
      EXPECT_EQ(b.Location(), loc);
      // The tolerance only matters for px32f; for the integer formats it amounts to equality.
      for (int32_t x = 0; x < 4; ++x) EXPECT_NEAR(GreyValue(b, x), c.expected[x], 1e-6) << x;
    }
  }
}

// Grey sources are first brought to 8 bits as in the grey table, then repeated in the three
// channels: 16-bit 255 gives black and 256 gives level 1.
TEST(PixelConvert, ToColour) {
  const TColorRec W = MakeRGB(255, 255, 255), K = MakeRGB(0, 0, 0);
  auto grey = [](uint8_t v) { return MakeRGB(v, v, v); };
  struct Case {
    TPixelFormat from;
    TColorRec expected[4];
  } cases[] = {
      {px1bit, {W, K, W, W}},
      {px8pal, {kColours[3], kColours[0], kColours[1], kColours[2]}},
      {px8grey, {grey(0), grey(1), grey(128), grey(255)}},
      {px16grey, {grey(0), grey(0), grey(1), grey(255)}},
      {px32f, {grey(0), grey(127), grey(255), grey(254)}},
  };
  for (TPxLocation loc : kStorages) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << int(c.from) << " in " << LocationName(loc));
      TPxBitmap b;
      Converted(b, c.from, px24bgr, loc);
      ASSERT_EQ(b.PixelFormat(), px24bgr);
      for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(PixelAt(b, x, 0), c.expected[x]) << x;
    }
  }
}

// A 1-bit pixel becomes index 0 or 1, and a grey level becomes its own index in a grey ramp.
TEST(PixelConvert, ToPalette) {
  struct Case {
    TPixelFormat from;
    uint8_t indexes[4];
    std::vector<TColorRec> palette;  // leading entries
  } cases[] = {
      {px1bit, {1, 0, 1, 1}, {MakeRGB(0, 0, 0), MakeRGB(255, 255, 255)}},
      {px8grey, {0, 1, 128, 255}, {MakeRGB(0, 0, 0), MakeRGB(1, 1, 1), MakeRGB(2, 2, 2)}},
      {px16grey, {0, 0, 1, 255}, {MakeRGB(0, 0, 0), MakeRGB(1, 1, 1), MakeRGB(2, 2, 2)}},
      {px32f, {0, 127, 255, 254}, {MakeRGB(0, 0, 0), MakeRGB(1, 1, 1), MakeRGB(2, 2, 2)}},
      // Few colours: the quantizer's palette of the colours in order of appearance.
      {px24bgr, {0, 1, 2, 3}, {kColours[0], kColours[1], kColours[2], kColours[3]}},
  };
  for (TPxLocation loc : kStorages) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << int(c.from) << " in " << LocationName(loc));
      TPxBitmap b;
      Converted(b, c.from, px8pal, loc);
      ASSERT_EQ(b.PixelFormat(), px8pal);
      ASSERT_EQ(b.PaletteSize(), 256);
      std::vector<uint8_t> row = RowBytesOf(b, 0);
      EXPECT_EQ(std::vector<uint8_t>(row.begin(), row.begin() + 4), std::vector<uint8_t>(c.indexes, c.indexes + 4));
      for (size_t i = 0; i < c.palette.size(); ++i) EXPECT_EQ(b.Palette()[i], c.palette[i]) << i;
      // The last entry shows that the ramp runs up to white. The two excluded sources have no such
      // ramp: their palettes are checked only for the entries listed.
      if (c.from != px1bit && c.from != px24bgr) {
        EXPECT_EQ(b.Palette()[255], MakeRGB(255, 255, 255));
      }
    }
  }
}

// Worked example for px8grey, levels 0, 1, 128, 255. Ordered: div 4 gives 0, 0, 32, 63, and only
// 12 < 32 and 60 < 63 hold, so 0011. Threshold: the mean is 96, which 128 and 255 reach, so again
// 0011. For px8pal the levels are 255, 18, 53, 20, and 53 div 4 = 13 just passes 12, giving 1010.
TEST(PixelConvert, ToBilevel) {
  // Ordered (0): white where M[x][0] = 0, 48, 12, 60 is below the grey level
  // div 4. Threshold (1): white where the grey level reaches that of the
  // row's mean colour.
  struct Case {
    TPixelFormat from;
    uint8_t method;
    const char* bits;
  } cases[] = {
      {px8pal, 0, "1010"},   {px8grey, 0, "0011"}, {px16grey, 0, "0001"},
      {px24bgr, 0, "1001"},  {px32f, 0, "0011"},
      {px8pal, 1, "1000"},   {px8grey, 1, "0011"}, {px16grey, 1, "0001"},
      {px24bgr, 1, "0001"},  {px32f, 1, "0011"},
  };
  for (TPxLocation loc : kStorages) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << int(c.from) << " method " << int(c.method) << " in " << LocationName(loc));
      TPxBitmap b;
      Converted(b, c.from, px1bit, loc, c.method);
      ASSERT_EQ(b.PixelFormat(), px1bit);
      EXPECT_EQ(BitString(b, 0), c.bits);
      EXPECT_EQ(b.BilevelMethod, c.method);
    }
  }
}

TEST(PixelConvert, AlphaPlaneStaysAndSameFormatChangesNothing) {
  for (TPxLocation loc : kStorages) {
    SCOPED_TRACE(LocationName(loc));
    TPxBitmap b;
    AllocateIn(b, 4, 1, px24bgr, loc);
    FillSource(b, px24bgr);
    const uint8_t alpha[4] = {0, 50, 200, 255};
    b.AlphaPlane()->WriteRow(0, alpha);
    std::vector<uint8_t> before = RowBytesOf(b, 0);
    b.ConvertPixelFormat(px24bgr);
    EXPECT_EQ(RowBytesOf(b, 0), before);
    b.ConvertPixelFormat(px16grey);
    // Going on to 1 bit shows that the alpha plane keeps its 8-bit levels even when the picture
    // itself has no greys left.
    b.ConvertPixelFormat(px1bit);
    ASSERT_TRUE(b.HasAlphaPlane());
    EXPECT_EQ(b.AlphaPlane()->PixelFormat(), px8grey);
    std::vector<uint8_t> kept = RowBytesOf(*b.AlphaPlane(), 0);
    EXPECT_EQ(std::vector<uint8_t>(kept.begin(), kept.begin() + 4), std::vector<uint8_t>(alpha, alpha + 4));
  }
}

TEST(PixelConvert, BlackAndWhiteSurviveTheRoundTripThroughColour) {
  for (TPxLocation loc : {pxInMemory, pxTempFile, pxTBitmap}) {
    SCOPED_TRACE(LocationName(loc));
    TPxBitmap b;
    AllocateIn(b, 13, 2, px1bit, loc);
    // 13 pixels end five bits into the second byte: 0x28 is 00101000, of which 00101 belongs to
    // the picture.
    const uint8_t row0[4] = {0xC3, 0x28, 0, 0}, row1[4] = {0x0F, 0xF0, 0, 0};
    b.WriteRow(0, row0);
    b.WriteRow(1, row1);
    b.ConvertPixelFormat(px24bgr);
    ASSERT_EQ(b.PixelFormat(), px24bgr);
    EXPECT_EQ(b.Location(), loc);
    EXPECT_EQ(PixelAt(b, 0, 0), MakeRGB(255, 255, 255));
    EXPECT_EQ(PixelAt(b, 2, 0), MakeRGB(0, 0, 0));
    EXPECT_EQ(CountColours(b), 2u);
    b.ConvertPixelFormat(px1bit);
    ASSERT_EQ(b.PixelFormat(), px1bit);
    EXPECT_EQ(BitString(b, 0), "1100001100101");
    EXPECT_EQ(BitString(b, 1), "0000111111110");

    // All black and all white survive the round trip too.
    for (int level : {0, 1}) {
      // Pictures of one colour are the edge case for a threshold taken from the mean: black has
      // level 0 and so has its mean, yet the result must stay black.
      AllocateIn(b, 13, 2, px1bit, loc);
      b.FillAll(level);
      b.ConvertPixelFormat(px24bgr);
      b.ConvertPixelFormat(px1bit);
      EXPECT_EQ(BitString(b, 1), std::string(13, level ? '1' : '0'));
    }
  }
}

TEST(PixelConvert, PlatformBitmapStorage) {
  // A platform bitmap holds 1, 8 or 24 bits: black and white to colour and
  // colour to black and white convert its pixels; every other request leaves
  // the bitmap's bits and bytes as they are.
  const TColorRec W = MakeRGB(255, 255, 255), K = MakeRGB(0, 0, 0);
  for (TPixelFormat from : {px1bit, px8pal, px8grey, px24bgr}) {
    for (TPixelFormat to : {px1bit, px8pal, px8grey, px16grey, px24bgr, px32f}) {
      for (uint8_t method : {0, 1}) {
        if (to == from) continue;
        SCOPED_TRACE(testing::Message() << int(from) << " -> " << int(to) << " method " << int(method));
        TPxBitmap b;
        AllocateIn(b, 4, 1, from, pxTBitmap);
        ASSERT_EQ(b.Location(), pxTBitmap);
        FillSource(b, from);
        b.BilevelMethod = method;
        // Bits and row bytes are taken before the conversion, as the reference for the requests
        // that must leave them alone.
        int32_t bits = b.PlatformBitmap()->Bits();
        std::vector<uint8_t> before = RowBytesOf(b, 0);
        b.ConvertPixelFormat(to);
        ASSERT_EQ(b.Location(), pxTBitmap);
        if (from == px1bit && to == px24bgr) {
          ASSERT_EQ(b.PlatformBitmap()->Bits(), 24);
          const TColorRec expected[4] = {W, K, W, W};
          for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(PixelAt(b, x, 0), expected[x]) << x;
        } else if (from == px24bgr && to == px1bit) {
          ASSERT_EQ(b.PlatformBitmap()->Bits(), 1);
          EXPECT_TRUE(b.PlatformBitmap()->Monochrome());
          // The same bits as the px24bgr rows of the ToBilevel table, so both kinds of storage
          // follow one rule.
          EXPECT_EQ(BitString(b, 0), method == 0 ? "1001" : "0001");
        } else {
          EXPECT_EQ(b.PlatformBitmap()->Bits(), bits);
          EXPECT_EQ(RowBytesOf(b, 0), before);
        }
      }
    }
  }
}

TEST(PixelConvert, ColourfulImageToPaletteUsesTheQuantizer) {
  for (TPxLocation loc : kStorages) {
    SCOPED_TRACE(LocationName(loc));
    TPxBitmap b, original;
    AllocateIn(b, 40, 30, px24bgr, loc);
    Paint(b, PhotoLike);
    // The conversion overwrites the colours of b, so the copy supplies both the quantizer's input
    // and the colours looked up below.
    original.CopyFrom(b);
    std::vector<TColorRec> palette(256);
    TPxQuantizer q(original, palette.data(), 256);
    // Guards the test's premise: the picture must take the network method, not the short path of
    // the four-colour case in ToPalette.
    ASSERT_EQ(q.Method(), TPxQuantizer::qmNetwork);

    b.ConvertPixelFormat(px8pal);
    ASSERT_EQ(b.PixelFormat(), px8pal);
    EXPECT_EQ(std::vector<TColorRec>(b.Palette(), b.Palette() + 256), palette);
    for (int32_t y = 0; y < 30; y += 3) {
      std::vector<uint8_t> row = RowBytesOf(b, y);
      for (int32_t x = 0; x < 40; ++x) {
        TColorRec c = PixelAt(original, x, y);
        // Each index must be the quantizer's own answer for that pixel alone, with red in the high
        // byte of the key; spreading errors to neighbouring pixels would break this.
        ASSERT_EQ(row[x], q.MapColor((c.r << 16) | (c.g << 8) | c.b)) << x << "," << y;
      }
    }
  }
}
