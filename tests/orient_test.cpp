// Turning pictures upright by their orientation value: every pixel format
// of the buffer with its palette and alpha plane, the tag reset after the
// turn, and which output formats keep the tag instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/ioparams.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "formats/orientationtag.h"
#include "processing/orient.h"

namespace {

using Grid = std::vector<std::vector<uint32_t>>;  // [row][column]

// The turns built from the three plain moves, independently of the
// engine's own table: transpose, mirror left-right, mirror top-bottom.
Grid Transpose(const Grid& g) {
  // The result has a row for each column of the input, so 2 rows of 3 become 3 rows of 2. The
  // input needs at least one row, because its width is read from the first.
  Grid t(g[0].size(), std::vector<uint32_t>(g.size()));
  for (size_t y = 0; y < g.size(); ++y)
    for (size_t x = 0; x < g[0].size(); ++x) t[x][y] = g[y][x];
  return t;
}
// The grid is taken by value, so the reversal works on a copy and the caller's pixels stay as they
// were for later comparison.
Grid MirrorLeftRight(Grid g) {
  for (auto& row : g) std::reverse(row.begin(), row.end());
  return g;
}
Grid MirrorTopBottom(Grid g) {
  std::reverse(g.begin(), g.end());
  return g;
}
// Transposing comes first in cases 5 to 8, and the order matters. For 6, the rows 1 2 3 and 4 5 6
// become 1 4, 2 5 and 3 6, and the mirror then gives 4 1, 5 2 and 6 3. The value 1 and anything
// outside 2 to 8 return the grid unchanged.
Grid Upright(const Grid& g, int orientation) {
  switch (orientation) {
    case 2: return MirrorLeftRight(g);
    case 3: return MirrorTopBottom(MirrorLeftRight(g));
    case 4: return MirrorTopBottom(g);
    case 5: return Transpose(g);
    case 6: return MirrorLeftRight(Transpose(g));                   // quarter turn clockwise
    case 7: return MirrorTopBottom(MirrorLeftRight(Transpose(g)));  // transverse
    case 8: return MirrorTopBottom(Transpose(g));                   // quarter turn counter-clockwise
    default: return g;
  }
}

// A pixel as a number, whatever its width.
uint32_t PixelAt(TPxBitmap& b, int x, int y) {
  const uint8_t* row = b.RowPointer(y);
  const int bits = b.BitCount();
  // The leftmost pixel is the highest bit of its byte. Pixel 10 is in byte 1, at bit 7 - 2 = 5.
  if (bits == 1) return (row[x >> 3] >> (7 - (x & 7))) & 1;
  // Starting from zero matters for pixels narrower than four bytes, as the copy fills only part of
  // the number.
  uint32_t v = 0;
  std::memcpy(&v, row + static_cast<size_t>(x) * (bits / 8), static_cast<size_t>(bits / 8));
  return v;
}
void SetPixelValue(TPxBitmap& b, int x, int y, uint32_t v) {
  uint8_t* row = b.RowPointer(y);
  const int bits = b.BitCount();
  // Any value but 0 sets the bit, and the other seven pixels of the byte are kept.
  if (bits == 1) {
    if (v) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    else row[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
    return;
  }
  std::memcpy(row + static_cast<size_t>(x) * (bits / 8), &v, static_cast<size_t>(bits / 8));
}

Grid Pixels(TPxBitmap& b) {
  Grid g(b.Height(), std::vector<uint32_t>(b.Width()));
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) g[y][x] = PixelAt(b, x, y);
  return g;
}

// A value per pixel that no other pixel has (1-bit: an irregular pattern).
uint32_t Value(TPixelFormat fmt, int x, int y, int w) {
  // Pixels are numbered row by row from 0. The cases are small enough that n + 1 fits into one
  // byte.
  const uint32_t n = static_cast<uint32_t>(y * w + x);
  switch (fmt) {
    // Of the first eight pixels this sets only 0 and 7, so the pattern does not repeat in a way
    // that a wrong turn could reproduce.
    case px1bit: return (n * n + n / 3) % 3 == 0;
    case px8pal:
    case px8grey: return n + 1;
    case px16grey: return 0x0101 * (n + 1);
    // The three bytes grow at different rates, 0x010203 and then 0x020406, so exchanged colour
    // channels would show up as well.
    case px24bgr: return 0x10203 * (n + 1) & 0xFFFFFF;
    default: {
      // The bits of the float are compared, not its value, so a turn has to move samples without
      // any rounding.
      const float f = static_cast<float>(n + 1) / 100.0f;
      uint32_t v;
      std::memcpy(&v, &f, 4);
      return v;
    }
  }
}

struct Case {
  const char* name;
  TPixelFormat format;
  int width, height;
  bool alpha;
  bool tempFile;
};

// No case is square, so a quarter turn that failed to exchange width and height would be noticed.
const Case kCases[] = {
    {"bilevel, width not a whole byte", px1bit, 11, 5, false, false},
    {"palette", px8pal, 5, 3, false, false},
    {"grey", px8grey, 4, 3, false, false},
    {"16-bit grey", px16grey, 3, 5, false, false},
    {"colour", px24bgr, 5, 2, false, false},
    {"float grey", px32f, 2, 3, false, false},
    {"colour with alpha plane", px24bgr, 3, 4, true, false},
    {"palette with alpha plane", px8pal, 6, 1, true, false},
    {"colour in a temporary file", px24bgr, 7, 3, true, true},
};

TEST(OrientImage, EveryFormatTurnsAsTheEightOrientationsSay) {
  for (const Case& c : kCases) {
    for (int orientation = 1; orientation <= 8; ++orientation) {
      SCOPED_TRACE(std::string(c.name) + ", orientation " + std::to_string(orientation));
      TPxBitmap b;
      b.AllocateImage(c.width, c.height, c.format, c.tempFile);
      // Makes sure that the temporary file case really runs on a file and the others in memory.
      ASSERT_EQ(b.Location(), c.tempFile ? pxTempFile : pxInMemory);
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) SetPixelValue(b, x, y, Value(c.format, x, y, c.width));
      b.FlushRows();
      // Each entry is different and can be worked out from its index: entry 17 is 17, 255 - 17 =
      // 238 and 9, which is what the check after the turn expects.
      if (c.format == px8pal)
        for (int i = 0; i < 256; ++i) b.Palette()[i] = MakeRGB(static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 9);
      if (c.alpha) {
        TPxBitmap& a = *b.AlphaPlane();
        // Alpha falls from 200 while the colour values rise, so the two planes cannot be mistaken
        // for each other. The largest case ends at 200 - 20 = 180.
        for (int y = 0; y < c.height; ++y)
          for (int x = 0; x < c.width; ++x) a.RowPointer(y)[x] = static_cast<uint8_t>(200 - (y * c.width + x));
        a.FlushRows();
      }
      // The copies are taken now because OrientImage changes the bitmap in place.
      const Grid before = Pixels(b);
      const Grid alphaBefore = c.alpha ? Pixels(*b.AlphaPlane()) : Grid{};

      bool aborted = false;
      TProgressRec pr;
      pr.aborted = &aborted;
      ASSERT_TRUE(OrientImage(b, orientation, pr));
      EXPECT_FALSE(aborted);

      const Grid expected = Upright(before, orientation);
      ASSERT_EQ(b.PixelFormat(), c.format);
      // The sizes are settled before the pixels are compared, so a wrong shape is reported as
      // such.
      ASSERT_EQ(b.Height(), static_cast<int>(expected.size()));
      ASSERT_EQ(b.Width(), static_cast<int>(expected[0].size()));
      EXPECT_EQ(Pixels(b), expected);
      if (c.format == px8pal) {
        ASSERT_NE(b.Palette(), nullptr);
        EXPECT_EQ(b.Palette()[17], MakeRGB(17, 238, 9));
        EXPECT_EQ(b.Palette()[200], MakeRGB(200, 55, 9));
      }
      // Checked in both directions: the turn must neither lose an alpha plane nor add one.
      ASSERT_EQ(b.HasAlphaPlane(), c.alpha);
      if (c.alpha) {
        TPxBitmap& a = *b.AlphaPlane();
        ASSERT_EQ(a.Width(), b.Width());
        ASSERT_EQ(a.Height(), b.Height());
        EXPECT_EQ(Pixels(a), Upright(alphaBefore, orientation));
      }
    }
  }
}

TEST(OrientImage, UnknownValuesLeaveThePictureAlone) {
  // Orientation 1 is already upright, and 0, 9 and -3 lie outside 1 to 8. All four must still
  // report success.
  for (int orientation : {0, 1, 9, -3}) {
    TPxBitmap b;
    b.AllocateImage(3, 2, px24bgr);
    for (int x = 0; x < 3; ++x) SetPixelValue(b, x, 1, 0x112233u * (x + 1) & 0xFFFFFF);
    const Grid before = Pixels(b);
    TProgressRec pr;
    EXPECT_TRUE(OrientImage(b, orientation, pr));
    EXPECT_EQ(Pixels(b), before) << orientation;
  }
}

// The tag the pixels were turned by is set to 1 in both fields that carry
// it, and sizes stated for the picture follow a quarter turn.
TEST(ApplyOrientation, TurnsAndResetsTheTag) {
  // An EXIF value of 6 wins over a TIFF value of 1. An EXIF value of 0 or 12 gives way to the TIFF
  // field, and with 0 in both the picture counts as upright.
  struct Row {
    int32_t exif, tiff;
    int turnedBy;
  } rows[] = {{6, 1, 6}, {0, 8, 8}, {3, 3, 3}, {1, 1, 1}, {12, 5, 5}, {0, 0, 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE("EXIF " + std::to_string(r.exif) + ", TIFF " + std::to_string(r.tiff));
    TIOParams p;
    p.TiffOrientation = r.tiff;
    p.ExifOrientation = r.exif;
    p.ImageWidth = 4;
    p.ImageHeight = 2;
    p.ExifPixelXDimension = 4;
    p.ExifPixelYDimension = 2;
    EXPECT_EQ(LoadedOrientation(p), r.turnedBy);
    TPxBitmap b;
    b.AllocateImage(4, 2, px8grey);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) SetPixelValue(b, x, y, static_cast<uint32_t>(10 * y + x));
    const Grid expected = Upright(Pixels(b), r.turnedBy);
    TProgressRec pr;
    ASSERT_TRUE(ApplyOrientation(b, p, pr));
    EXPECT_EQ(Pixels(b), expected);
    // The fields are checked only after a real turn, since the last row starts with 0 in both.
    if (r.turnedBy != 1) {
      EXPECT_EQ(p.ExifOrientation, 1);
      EXPECT_EQ(p.TiffOrientation, 1);
    }
    // Orientations 5 to 8 include a transpose, so the 4 by 2 picture becomes 2 by 4 and the stated
    // sizes must be exchanged too.
    const bool swapped = r.turnedBy >= 5;
    EXPECT_EQ(p.ImageWidth, swapped ? 2 : 4);
    EXPECT_EQ(p.ExifPixelXDimension, swapped ? 2 : 4);
    EXPECT_EQ(p.ExifPixelYDimension, swapped ? 4 : 2);
  }
}

TEST(SaveKeepsOrientation, OnlyWritersOfTheTag) {
  // TIFF keeps the tag with or without EXIF data, JPEG only with it. The remaining formats do not
  // keep it even when EXIF data is present.
  struct Row {
    int32_t format;
    bool exif, keeps;
  } rows[] = {{ffTiff, false, true}, {ffTiff, true, true},  {ffJpeg, true, true},  {ffJpeg, false, false},
              {ffPng, true, false},  {ffBmp, true, false},  {ffGif, true, false},  {ffPcx, true, false},
              {ffTga, true, false},  {ffPnm, true, false},  {ffJp2, true, false},  {ffIco, true, false}};
  for (const Row& r : rows) {
    TIOParams p;
    p.ExifPresent = r.exif;
    EXPECT_EQ(SaveKeepsOrientation(r.format, p), r.keeps) << "format " << r.format << " EXIF " << r.exif;
  }
}

}  // namespace
