#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "colourtest_util.h"
#include "core/platformbitmap.h"
#include "processing/bilevel.h"
#include "processing/colorhash.h"
#include "processing/imageproc.h"
#include "processing/quantizer.h"

namespace {

TColorRec Grey(uint8_t v) { return MakeRGB(v, v, v); }

// A processor working on its own buffer, holding a w x h px24bgr image.
struct Proc {
  TImageProc proc;
  TPxBitmap& b;
  Proc(int32_t w, int32_t h, TPxLocation loc = pxInMemory) : b(*proc.Buffer()) {
    AllocateIn(b, w, h, px24bgr, loc);
  }
};

}  // namespace

TEST(ImageProc, ConvertToGrayWeighsTheChannels) {
  struct Case {
    TColorRec in;
    uint8_t grey;
  } cases[] = {
      {MakeRGB(255, 0, 0), 53},   {MakeRGB(0, 255, 0), 181},    {MakeRGB(0, 0, 255), 20},
      {MakeRGB(10, 20, 30), 18},  {MakeRGB(255, 255, 255), 255}, {MakeRGB(0, 0, 0), 0},
  };
  const int32_t n = static_cast<int32_t>(std::size(cases));
  for (TPxLocation loc : {pxInMemory, pxTempFile, pxTBitmap}) {
    SCOPED_TRACE(LocationName(loc));
    Proc p(n, 2, loc);
    Paint(p.b, [&](int32_t x, int32_t) { return cases[x].in; });
    p.proc.ConvertToGray();
    ASSERT_EQ(p.b.PixelFormat(), px24bgr);
    for (int32_t x = 0; x < n; ++x) EXPECT_EQ(PixelAt(p.b, x, 1), Grey(cases[x].grey)) << x;
  }
}

TEST(ImageProc, UndoCopiesLiveInTemporaryFiles) {
  Proc p(5, 3);
  Paint(p.b, [](int32_t x, int32_t y) { return MakeRGB(x * 40, y * 50, 7); });
  p.proc.ConvertToGray();
  ASSERT_EQ(p.proc.UndoCount(), 1);
  EXPECT_EQ(p.proc.UndoCaption(0), "ConvertToGray");
  TPxBitmap& copy = p.proc.UndoCopy(0);
  EXPECT_EQ(copy.Location(), pxTempFile);
  EXPECT_EQ(PixelAt(copy, 4, 2), MakeRGB(160, 100, 7));  // the picture before the change

  // The limit drops the oldest copies; a raised limit keeps more.
  p.proc.ConvertTo(300, 1);
  ASSERT_EQ(p.proc.UndoCount(), 1);
  EXPECT_EQ(p.proc.UndoCaption(0), "ConvertTo 300");
  p.proc.UndoLimit = 3;
  p.proc.ConvertToBWOrdered();
  p.proc.ConvertToGray();  // on a 1-bit image: no change, still a copy
  ASSERT_EQ(p.proc.UndoCount(), 3);
  EXPECT_EQ(p.proc.UndoCaption(1), "ConvertToBWOrdered");
  EXPECT_EQ(p.proc.UndoCaption(2), "ConvertToGray");
  EXPECT_EQ(p.proc.UndoCopy(2).PixelFormat(), px1bit);

  p.proc.AutoUndo = false;
  p.proc.ConvertToGray();
  EXPECT_EQ(p.proc.UndoCount(), 3);
}

TEST(ImageProc, OperationsLeaveFormatsTheyDoNotTakeAlone) {
  // ConvertToGray still records its undo copy; the others do nothing at all.
  struct Case {
    const char* name;
    TPixelFormat format;
    void (*operation)(TImageProc&);
    int undoCopies;
  } cases[] = {
      {"ConvertToGray on 1 bit", px1bit, [](TImageProc& p) { p.ConvertToGray(); }, 1},
      {"ConvertToBWOrdered on grey", px8grey, [](TImageProc& p) { p.ConvertToBWOrdered(); }, 0},
      {"ConvertTo 16 on 1 bit", px1bit, [](TImageProc& p) { p.ConvertTo(16, 1); }, 0},
      {"ConvertTo 2 on grey", px8grey, [](TImageProc& p) { p.ConvertTo(2, 0); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TImageProc proc;
    TPxBitmap& b = *proc.Buffer();
    AllocateIn(b, 9, 1, c.format, pxInMemory);
    const uint8_t bytes[12] = {0xA5, 0x80, 7, 90, 180, 255, 3, 4, 5};
    b.WriteRow(0, bytes);
    std::vector<uint8_t> before = RowBytesOf(b, 0);
    c.operation(proc);
    EXPECT_EQ(b.PixelFormat(), c.format);
    EXPECT_EQ(RowBytesOf(b, 0), before);
    EXPECT_EQ(proc.UndoCount(), c.undoCopies);
  }
}

TEST(ImageProc, ConvertToGrayProgress) {
  Proc p(2, 4);
  Fill(p.b, Grey(3));
  std::vector<int> seen;
  void* sender = nullptr;
  p.proc.OnProgress = [&](void* s, int percent) {
    sender = s;
    seen.push_back(percent);
  };
  p.proc.ConvertToGray();
  EXPECT_EQ(seen, (std::vector<int>{28, 57, 85, 114}));  // rows x 100 / 3.5
  EXPECT_EQ(sender, &p.proc);
}

TEST(ImageProc, OrderedDitherPatterns) {
  // White where the matrix value M[x mod 8][y mod 8] is below the level
  // (grey div 4); all components above 250 count as level 64.
  struct Case {
    TColorRec colour;
    std::vector<std::string> tile;  // rows y = 0..7, columns x = 0..7
  } cases[] = {
      {Grey(128),  // level 32: a checkerboard
       {"10101010", "01010101", "10101010", "01010101", "10101010", "01010101", "10101010", "01010101"}},
      {Grey(160),  // level 40: tells M[x][y] from M[y][x]
       {"10101010", "11011101", "10101010", "01110111", "10101010", "11011101", "10101010", "01110111"}},
      {MakeRGB(255, 255, 250),  // level 63: only M = 63 stays black
       {"11111110", "11111111", "11111111", "11111111", "11111111", "11111111", "11111111", "11111111"}},
      {Grey(251), std::vector<std::string>(8, "11111111")},
      {Grey(0), std::vector<std::string>(8, "00000000")},
  };
  for (const Case& c : cases) {
    for (TPxLocation loc : {pxInMemory, pxTempFile}) {
      SCOPED_TRACE(testing::Message() << int(c.colour.r) << " " << int(c.colour.b) << " " << LocationName(loc));
      Proc p(19, 10, loc);  // more than two tiles wide, padding bits in each row
      Fill(p.b, c.colour);
      p.b.AlphaPlane()->FillAll(9);
      p.proc.ConvertToBWOrdered();
      ASSERT_EQ(p.b.PixelFormat(), px1bit);
      EXPECT_FALSE(p.b.HasAlphaPlane());
      for (int32_t y = 0; y < 10; ++y) {
        std::string expected;
        for (int32_t x = 0; x < 19; ++x) expected += c.tile[y % 8][x % 8];
        EXPECT_EQ(BitString(p.b, y), expected) << y;
      }
    }
  }
}

TEST(ImageProc, ThresholdOfOneColourKeepsItsLevel) {
  // A one-colour picture is not split at its own mean (which would make
  // every pixel white): dark colours go black, light ones white.
  struct Case { TColorRec colour; char bit; } cases[] = {
      {MakeRGB(90, 20, 200), '0'}, {MakeRGB(0, 0, 0), '0'}, {MakeRGB(200, 220, 90), '1'}, {MakeRGB(128, 128, 128), '1'}};
  for (TPxLocation loc : {pxInMemory, pxTempFile}) {
    for (auto c : cases) {
      Proc p(13, 3, loc);
      Fill(p.b, c.colour);
      p.proc.ConvertTo(2, 1);
      ASSERT_EQ(p.b.PixelFormat(), px1bit);
      for (int32_t y = 0; y < 3; ++y) EXPECT_EQ(BitString(p.b, y), std::string(13, c.bit)) << LocationName(loc);
    }
  }
}

// A page of one level with a few specks of another keeps the page's level
// as one uniform page would (the truncated mean of a black page with white
// specks is 0, which would turn every pixel white), and the specks take the
// other colour; with more specks the mean decides again.
TEST(ImageProc, ThresholdOfANearlyUniformPageKeepsItsLevel) {
  struct Case {
    uint8_t page, speck;
    int specks;  // of 2000 pixels
    char pageBit, speckBit;
  } cases[] = {
      {0, 255, 5, '0', '1'},    {0, 255, 20, '0', '1'},   {40, 255, 3, '0', '1'},  {40, 0, 3, '0', '0'},
      {200, 0, 7, '1', '0'},    {255, 0, 20, '1', '0'},   {127, 128, 10, '0', '1'}, {128, 127, 10, '1', '0'},
      {0, 255, 200, '0', '1'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.page) << " page, " << c.specks << " specks of " << int(c.speck));
    Proc p(50, 40);
    Paint(p.b, [&](int32_t x, int32_t y) { return (y * 50 + x) % (2000 / c.specks) == 7 ? Grey(c.speck) : Grey(c.page); });
    p.proc.ConvertTo(2, 1);
    ASSERT_EQ(p.b.PixelFormat(), px1bit);
    for (int32_t y = 0; y < 40; ++y) {
      const std::string bits = BitString(p.b, y);
      for (int32_t x = 0; x < 50; ++x)
        ASSERT_EQ(bits[x], (y * 50 + x) % (2000 / c.specks) == 7 ? c.speckBit : c.pageBit) << x << "," << y;
    }
  }
}

TEST(ImageProc, ThresholdIsTheMeanOfRowAverages) {
  // Row averages 1.9 and 2.9 truncate to 1 and 2, whose mean truncates to 1:
  // the pixel of level 1 is white (the mean of all pixels would be 2.4).
  TPxBitmap grey;
  AllocateIn(grey, 10, 2, px8grey, pxInMemory);
  uint8_t row0[12] = {1, 2, 2, 2, 2, 2, 2, 2, 2, 2};
  uint8_t row1[12] = {2, 3, 3, 3, 3, 3, 3, 3, 3, 3};
  grey.WriteRow(0, row0);
  grey.WriteRow(1, row1);
  EXPECT_EQ(MeanGreyThreshold(grey), 1);
  TPxBitmap bits;
  TProgressRec progress;
  ThresholdConvert(grey, bits, -1, progress);
  EXPECT_EQ(BitString(bits, 0), "1111111111");

  // 16-bit levels are compared on the 0..255 scale: 255 is level 0, 256
  // level 1, and the mean of (0 + 1 + 1 + 1) / 4 is 0.
  TPxBitmap deep;
  AllocateIn(deep, 4, 1, px16grey, pxInMemory);
  const uint8_t words[8] = {0xFF, 0x00, 0x00, 0x01, 0xFF, 0x01, 0x00, 0x01};
  deep.WriteRow(0, words);
  ThresholdConvert(deep, bits, 1, progress);
  EXPECT_EQ(BitString(bits, 0), "0111");
  EXPECT_EQ(MeanGreyThreshold(deep), 0);
}

TEST(ImageProc, ThresholdProgressAndExplicitLevel) {
  Proc p(4, 2);
  Paint(p.b, [](int32_t x, int32_t) { return Grey(static_cast<uint8_t>(x * 60)); });  // 0 60 120 180
  std::vector<int> seen;
  TProgressRec progress;
  progress.callback = [&](void*, int percent) { seen.push_back(percent); };
  ThresholdToBilevel(p.b, 120, progress);
  EXPECT_EQ(BitString(p.b, 1), "0011");
  EXPECT_EQ(seen, (std::vector<int>{40, 80}));  // rows x 100 / 2.5
}

TEST(ImageProc, ConvertToDispatchesByColourCount) {
  auto picture = [](int32_t x, int32_t y) { return PhotoLike(x * 5, y * 5); };
  struct Case {
    int colors;
    uint8_t method;
    TPixelFormat format;
  } cases[] = {{2, 0, px1bit}, {1, 1, px1bit}, {16, 0, px24bgr}, {1024, 1, px24bgr}, {1025, 0, px24bgr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colors);
    Proc p(12, 12);
    Paint(p.b, picture);
    p.proc.ConvertTo(c.colors, c.method);
    ASSERT_EQ(p.b.PixelFormat(), c.format);
    EXPECT_EQ(p.proc.UndoCaption(0), "ConvertTo " + std::to_string(c.colors));

    // The same conversion done directly.
    TPxBitmap expected;
    AllocateIn(expected, 12, 12, px24bgr, pxInMemory);
    Paint(expected, picture);
    TProgressRec none;
    if (c.colors < 3 && c.method == 0) OrderedDitherToBilevel(expected, none);
    if (c.colors < 3 && c.method == 1) ThresholdToBilevel(expected, -1, none);
    if (c.colors >= 3 && c.colors <= 1024) ReduceColors(expected, c.colors, nullptr);
    for (int32_t y = 0; y < 12; ++y) EXPECT_EQ(RowBytesOf(p.b, y), RowBytesOf(expected, y)) << y;
    if (c.format == px24bgr && c.colors <= 1024) {
      EXPECT_LE(CountColours(p.b), static_cast<size_t>(c.colors));
    }
  }
}

TEST(ImageProc, AttachedBuffersAndGraphics) {
  TPxBitmap mine;
  AllocateIn(mine, 2, 1, px24bgr, pxInMemory);
  Fill(mine, MakeRGB(255, 0, 0));
  {
    TImageProc proc;
    proc.AttachBuffer(&mine);
    EXPECT_FALSE(proc.OwnsBuffer());
    proc.ConvertToGray();
  }  // the processor does not free an attached buffer
  EXPECT_EQ(PixelAt(mine, 1, 0), Grey(53));

  TImageProc proc;
  proc.AttachBuffer(nullptr);
  EXPECT_FALSE(proc.PrepareProcBuffer());
  proc.ConvertToGray();
  proc.ConvertTo(16, 0);
  EXPECT_EQ(proc.UndoCount(), 0);

  // An attached platform bitmap is wrapped before the operation and changed in place.
  TPxPlatformBitmap graphic(3, 2, 24);
  std::memset(graphic.ScanLine(1) + 3, 255, 3);  // pixel 1 of row 1 white, the rest black
  proc.AttachBuffer(&mine);
  proc.AttachGraphic(&graphic);
  proc.ConvertToBWOrdered();
  EXPECT_EQ(graphic.Bits(), 1);
  EXPECT_EQ(mine.Location(), pxTBitmap);
  EXPECT_EQ(BitString(mine, 0), "000");
  EXPECT_EQ(BitString(mine, 1), "010");
}

TEST(TwoColors, DarkerColourBecomesBitZero) {
  // White paper with black text; the top-left pixel is white.
  const char* page[] = {"......", ".#..#.", ".####.", ".#..#."};
  for (TPxLocation loc : {pxInMemory, pxTempFile}) {
    SCOPED_TRACE(LocationName(loc));
    TPxBitmap b;
    AllocateIn(b, 6, 4, px24bgr, loc);
    Paint(b, [&](int32_t x, int32_t y) { return page[y][x] == '#' ? Grey(0) : Grey(255); });
    TColorRec first, second;
    std::unique_ptr<TPxBitmap> bits = TwoColorsToBilevel(b, first, second);
    ASSERT_TRUE(bits);
    EXPECT_EQ(bits->PixelFormat(), px1bit);
    EXPECT_EQ(first, Grey(0));
    EXPECT_EQ(second, Grey(255));
    for (int32_t y = 0; y < 4; ++y) {
      std::string expected;
      for (int32_t x = 0; x < 6; ++x) expected += page[y][x] == '#' ? '0' : '1';
      EXPECT_EQ(BitString(*bits, y), expected) << y;
    }
    EXPECT_EQ(b.PixelFormat(), px24bgr);  // the source is unchanged
    EXPECT_EQ(PixelAt(b, 1, 1), Grey(0));
  }
}

TEST(TwoColors, EqualGreyValuesKeepTheTopLeftColourFirst) {
  // Blue 100 and blue 101 both have the grey value 8.
  const TColorRec a = MakeRGB(0, 0, 100), c = MakeRGB(0, 0, 101);
  for (bool aFirst : {true, false}) {
    TPxBitmap b;
    AllocateIn(b, 3, 1, px24bgr, pxInMemory);
    Paint(b, [&](int32_t x, int32_t) { return (x == 0) == aFirst ? a : c; });
    TColorRec first, second;
    auto bits = TwoColorsToBilevel(b, first, second);
    ASSERT_TRUE(bits);
    EXPECT_EQ(first, aFirst ? a : c);
    EXPECT_EQ(second, aFirst ? c : a);
    EXPECT_EQ(BitString(*bits, 0), "011");
  }
}

TEST(TwoColors, OtherCountsAnswerNone) {
  const TColorRec A = Grey(10), B = Grey(20), C = Grey(30), D = Grey(40);
  struct Case {
    std::vector<std::vector<TColorRec>> rows;
    TColorRec second;  // what the scan left in second
  } cases[] = {
      {{{A, A, A}, {A, A, A}}, Grey(77)},
      // The third colour ends the scan at the start of the next row: D is never seen.
      {{{A, B, C}, {D, D, D}}, C},
  };
  for (const Case& c : cases) {
    TPxBitmap b;
    AllocateIn(b, 3, 2, px24bgr, pxInMemory);
    Paint(b, [&](int32_t x, int32_t y) { return c.rows[y][x]; });
    TColorRec first = Grey(77), second = Grey(77);
    EXPECT_FALSE(TwoColorsToBilevel(b, first, second));
    EXPECT_EQ(first, A);
    EXPECT_EQ(second, c.second);
  }
}

TEST(TwoColors, ReadsEveryPixelFormat) {
  // Levels 200 then 10 in each format: the darker one becomes first, bit 0.
  struct Case {
    TPixelFormat format;
    std::vector<uint8_t> row;
    TColorRec dark, light;
  } cases[] = {
      {px8grey, {200, 10, 10, 200}, Grey(10), Grey(200)},
      {px16grey, {0, 200, 0xFF, 10, 0, 10, 0xFF, 200}, Grey(10), Grey(200)},
      {px8pal, {1, 0, 0, 1}, MakeRGB(0, 0, 250), MakeRGB(250, 250, 0)},
      {px1bit, {0x90, 0, 0, 0}, Grey(0), Grey(255)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.format));
    TPxBitmap b;
    AllocateIn(b, 4, 1, c.format, pxInMemory);
    std::vector<uint8_t> row = c.row;
    row.resize(b.RowLength());
    b.WriteRow(0, row.data());
    if (c.format == px8pal) {
      b.Palette()[0] = c.dark;
      b.Palette()[1] = c.light;
    }
    TColorRec first, second;
    auto bits = TwoColorsToBilevel(b, first, second);
    ASSERT_TRUE(bits);
    EXPECT_EQ(first, c.dark);
    EXPECT_EQ(second, c.light);
    EXPECT_EQ(BitString(*bits, 0), "1001");
  }
}

TEST(ColorHash, AddAnswersWhetherTheKeyIsNew) {
  TColorHash set;
  // Keys 8192 apart share a bucket.
  EXPECT_TRUE(set.Add(5));
  EXPECT_TRUE(set.Add(5 + 8192));
  EXPECT_TRUE(set.Add(5 + 2 * 8192));
  EXPECT_FALSE(set.Add(5 + 8192));
  EXPECT_FALSE(set.Add(5));
  EXPECT_TRUE(set.Add(0xFFFFFF));
  EXPECT_EQ(set.Count(), 4);
  EXPECT_FALSE(set.Contains(6));
}
