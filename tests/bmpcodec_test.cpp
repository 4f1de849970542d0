// The BMP reader and writer on small hand-built files: header variants,
// depths, bit-field masks, row order, palette quirks, run-length coding and
// damaged data.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/ioparams.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxstream.h"
#include "formats/raster/bmpcodec.h"
#include "formats/raster/bmprle.h"

namespace {

void Le(std::vector<uint8_t>& v, uint32_t x, int bytes) {
  for (int i = 0; i < bytes; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// Describes a bitmap file to build.
struct BmpSpec {
  uint32_t headerSize = 40;
  int32_t width = 2, height = 2;  // negative height: top-down
  uint16_t bits = 24;
  uint32_t compression = 0;
  int32_t ppm = 2835;
  uint32_t colorsUsed = 0;
  std::vector<TColorRec> palette;  // written as given (3 or 4 bytes per entry)
  std::vector<uint32_t> masks;     // written after a 40-byte header, or inside a longer one
  std::vector<uint8_t> pixels;     // the pixel data as stored
};

std::vector<uint8_t> BuildBmp(const BmpSpec& s) {
  std::vector<uint8_t> h;  // info header
  Le(h, s.headerSize, 4);
  if (s.headerSize == 12) {
    Le(h, static_cast<uint32_t>(s.width), 2);
    Le(h, static_cast<uint32_t>(s.height), 2);
    Le(h, 1, 2);
    Le(h, s.bits, 2);
  } else {
    Le(h, static_cast<uint32_t>(s.width), 4);
    Le(h, static_cast<uint32_t>(s.height), 4);
    Le(h, 1, 2);
    Le(h, s.bits, 2);
    Le(h, s.compression, 4);
    Le(h, static_cast<uint32_t>(s.pixels.size()), 4);
    Le(h, static_cast<uint32_t>(s.ppm), 4);
    Le(h, static_cast<uint32_t>(s.ppm), 4);
    Le(h, s.colorsUsed, 4);
    Le(h, 0, 4);
    if (s.headerSize > 40) {
      for (uint32_t m : s.masks) Le(h, m, 4);
      h.resize(s.headerSize, 0);
    }
  }
  if (s.headerSize <= 40)
    for (uint32_t m : s.masks) Le(h, m, 4);
  for (const TColorRec& c : s.palette) {
    h.insert(h.end(), {c.b, c.g, c.r});
    if (s.headerSize != 12) h.push_back(0);
  }
  std::vector<uint8_t> f = {'B', 'M'};
  Le(f, static_cast<uint32_t>(14 + h.size() + s.pixels.size()), 4);
  Le(f, 0, 4);
  Le(f, static_cast<uint32_t>(14 + h.size()), 4);
  f.insert(f.end(), h.begin(), h.end());
  f.insert(f.end(), s.pixels.begin(), s.pixels.end());
  return f;
}

struct ReadResult {
  bool aborted = false;
  std::string message;
  std::string warning;
};

ReadResult Read(const std::vector<uint8_t>& file, TPxBitmap& buffer, TIOParams& params, bool paramsOnly = false) {
  ReadResult r;
  TPxMemoryStream s(file.data(), file.size());
  TProgressRec pr;
  pr.aborted = &r.aborted;
  pr.message = &r.message;
  pr.warning = &r.warning;
  ReadBmp(s, buffer, 0, false, paramsOnly, pr, params);
  return r;
}

TColorRec Px(TPxBitmap& b, int x, int y) {
  TColorRec c;
  std::memcpy(&c, b.RowPointer(y) + 3 * x, 3);
  return c;
}

const TColorRec kBlack{0, 0, 0}, kWhite{255, 255, 255}, kRed = MakeRGB(255, 0, 0), kGreen = MakeRGB(0, 255, 0),
                kBlue = MakeRGB(0, 0, 255), kNavy = MakeRGB(0, 0, 128), kYellow = MakeRGB(255, 255, 0);

}  // namespace

// An 8-bit 2 x 2 picture in every header variant: the palette follows the
// header whatever its length, the rows are bottom-up.
TEST(ReadBmp, HeaderVariants) {
  struct Case { uint32_t headerSize; int version; } cases[] = {{12, 2}, {40, 1}, {64, 3}, {108, 0}, {124, 0}};
  for (const Case& c : cases) {
    BmpSpec s;
    s.headerSize = c.headerSize;
    s.bits = 8;
    s.colorsUsed = 4;
    s.palette = {kRed, kGreen, kBlue, kWhite};
    if (c.headerSize == 12) s.palette.resize(256, kBlack);  // the core header has no count: 2^depth entries
    s.pixels = {2, 3, 0, 0, /* bottom row */ 0, 1, 0, 0 /* top row */};
    TPxBitmap b;
    TIOParams p;
    ReadResult r = Read(BuildBmp(s), b, p);
    SCOPED_TRACE(c.headerSize);
    ASSERT_FALSE(r.aborted) << r.message;
    EXPECT_EQ(p.BmpVersion, c.version);
    EXPECT_EQ(b.PixelFormat(), px24bgr);
    EXPECT_EQ(Px(b, 0, 0), kRed);
    EXPECT_EQ(Px(b, 1, 0), kGreen);
    EXPECT_EQ(Px(b, 0, 1), kBlue);
    EXPECT_EQ(Px(b, 1, 1), kWhite);
    EXPECT_EQ(p.SampleBits, 8);
    EXPECT_EQ(p.SampleCount, 1);
    EXPECT_EQ(p.ColorMap[2], kBlue);
  }
}

TEST(ReadBmp, NegativeHeightIsTopDown) {
  BmpSpec s;
  s.height = -2;
  s.pixels = {0, 0, 255, 0, 255, 0, 0, 0, /* top */ 255, 0, 0, 255, 255, 255, 0, 0};
  TPxBitmap b;
  TIOParams p;
  ASSERT_FALSE(Read(BuildBmp(s), b, p).aborted);
  EXPECT_EQ(p.ImageHeight, 2);
  EXPECT_EQ(b.Height(), 2);
  EXPECT_EQ(Px(b, 0, 0), kRed);
  EXPECT_EQ(Px(b, 1, 0), kGreen);
  EXPECT_EQ(Px(b, 0, 1), kBlue);
  EXPECT_EQ(Px(b, 1, 1), kWhite);
}

// 16-bit words with the default 5-5-5 masks and with 5-6-5 masks; narrow
// channels widen by repeating their bits, so full stays full.
TEST(ReadBmp, SixteenBitMasks) {
  struct Case { const char* what; uint32_t compression; std::vector<uint32_t> masks; uint16_t word; TColorRec want; } cases[] = {
      {"555 white", 0, {}, 0x7FFF, kWhite},
      {"555 red", 0, {}, 0x7C00, kRed},
      {"555 half blue", 0, {}, 0x0010, MakeRGB(0, 0, 132)},
      {"555 ignores the top bit", 0, {}, 0x8000, kBlack},
      {"565 green", 3, {0xF800, 0x07E0, 0x001F}, 0x07E0, kGreen},
      {"565 red", 3, {0xF800, 0x07E0, 0x001F}, 0xF800, kRed},
      {"565 green level 1", 3, {0xF800, 0x07E0, 0x001F}, 0x0020, MakeRGB(0, 4, 0)},
      {"565 as 555 would be wrong", 3, {0xF800, 0x07E0, 0x001F}, 0x7C00, MakeRGB(123, 130, 0)},
  };
  for (const Case& c : cases) {
    BmpSpec s;
    s.width = 1;
    s.height = 1;
    s.bits = 16;
    s.compression = c.compression;
    s.masks = c.masks;
    s.pixels = {static_cast<uint8_t>(c.word), static_cast<uint8_t>(c.word >> 8), 0, 0};
    TPxBitmap b;
    TIOParams p;
    ReadResult r = Read(BuildBmp(s), b, p);
    ASSERT_FALSE(r.aborted) << c.what << ": " << r.message;
    EXPECT_EQ(Px(b, 0, 0), c.want) << c.what;
    EXPECT_EQ(p.SampleBits, 5);
    EXPECT_EQ(p.SampleCount, 3);
  }
}

TEST(ReadBmp, ThirtyTwoBitMasksInAnyOrder) {
  for (uint32_t headerSize : {40u, 56u, 108u}) {
    BmpSpec s;
    s.headerSize = headerSize;
    s.width = 1;
    s.height = 1;
    s.bits = 32;
    s.compression = 3;
    s.masks = {0x000000FF, 0x0000FF00, 0x00FF0000};  // red in the lowest byte
    s.pixels = {0x11, 0x22, 0x33, 0x44};
    TPxBitmap b;
    TIOParams p;
    ASSERT_FALSE(Read(BuildBmp(s), b, p).aborted) << headerSize;
    EXPECT_EQ(Px(b, 0, 0), MakeRGB(0x11, 0x22, 0x33)) << headerSize;
  }
}

TEST(ReadBmp, ThirtyTwoBitWithoutMasksKeepsBlueGreenRed) {
  BmpSpec s;
  s.width = 1;
  s.height = 1;
  s.bits = 32;
  s.pixels = {0x11, 0x22, 0x33, 0x44};
  TPxBitmap b;
  TIOParams p;
  ASSERT_FALSE(Read(BuildBmp(s), b, p).aborted);
  EXPECT_EQ(Px(b, 0, 0), MakeRGB(0x33, 0x22, 0x11));
}

// One-bit files load as px1bit only with a black and white palette (white
// first is inverted, so bit 1 stays white); other pairs keep their colours.
TEST(ReadBmp, OneBitPalettes) {
  struct Case { const char* what; std::vector<TColorRec> palette; TPixelFormat format; TColorRec left, right; } cases[] = {
      {"black, white", {kBlack, kWhite}, px1bit, kWhite, kBlack},
      {"white, black", {kWhite, kBlack}, px1bit, kBlack, kWhite},
      {"navy, yellow", {kNavy, kYellow}, px24bgr, kYellow, kNavy},
      {"black, red", {kBlack, kRed}, px24bgr, kRed, kBlack},
  };
  for (const Case& c : cases) {
    BmpSpec s;
    s.width = 2;
    s.height = 1;
    s.bits = 1;
    s.colorsUsed = 2;
    s.palette = c.palette;
    s.pixels = {0x80, 0, 0, 0};  // left pixel index 1, right index 0
    TPxBitmap b;
    TIOParams p;
    ASSERT_FALSE(Read(BuildBmp(s), b, p).aborted) << c.what;
    ASSERT_EQ(b.PixelFormat(), c.format) << c.what;
    EXPECT_EQ(p.SampleBits, 1);
    EXPECT_EQ(p.ColorMapCount, 2);
    if (c.format == px1bit) {
      const uint8_t bits = b.RowPointer(0)[0];
      EXPECT_EQ(bits & 0x80 ? kWhite : kBlack, c.left) << c.what;
      EXPECT_EQ(bits & 0x40 ? kWhite : kBlack, c.right) << c.what;
    } else {
      EXPECT_EQ(Px(b, 0, 0), c.left) << c.what;
      EXPECT_EQ(Px(b, 1, 0), c.right) << c.what;
    }
  }
}

TEST(ReadBmp, PaletteQuirks) {
  // Colours used above 256 reads no palette in a 24-bit file; 16 reads 16
  // entries while the pixels stay direct colour.
  for (uint32_t used : {300u, 16u}) {
    BmpSpec s;
    s.width = 1;
    s.height = 1;
    s.colorsUsed = used;
    if (used == 16) s.palette.assign(16, kGreen);
    s.pixels = {1, 2, 3, 0};
    TPxBitmap b;
    TIOParams p;
    ASSERT_FALSE(Read(BuildBmp(s), b, p).aborted) << used;
    EXPECT_EQ(p.ColorMapCount, used == 16 ? 16 : 0);
    EXPECT_EQ(Px(b, 0, 0), MakeRGB(3, 2, 1));
  }
  // A 4-bit index past the palette's 2 entries is black.
  BmpSpec s;
  s.width = 2;
  s.height = 1;
  s.bits = 4;
  s.colorsUsed = 2;
  s.palette = {kRed, kGreen};
  s.pixels = {0x19, 0, 0, 0};
  TPxBitmap b;
  TIOParams p;
  ASSERT_FALSE(Read(BuildBmp(s), b, p).aborted);
  EXPECT_EQ(Px(b, 0, 0), kGreen);
  EXPECT_EQ(Px(b, 1, 0), kBlack);
}

TEST(ReadBmp, ResolutionFromPixelsPerMetre) {
  struct Case { int32_t ppm; int dpi; } cases[] = {{2835, 72}, {3780, 96}, {11811, 300}, {0, DefaultResolution()}};
  for (const Case& c : cases) {
    BmpSpec s;
    s.ppm = c.ppm;
    s.pixels.assign(16, 0);
    TPxBitmap b;
    TIOParams p;
    ASSERT_FALSE(Read(BuildBmp(s), b, p).aborted);
    EXPECT_EQ(p.ResolutionX, c.dpi) << c.ppm;
    EXPECT_EQ(p.ResolutionY, c.dpi) << c.ppm;
  }
}

TEST(ReadBmp, ZeroSizeFillsTheRecordOnly) {
  BmpSpec s;
  s.width = 0;
  s.height = 5;
  TPxBitmap b;
  b.AllocateImage(3, 3, px1bit);
  TIOParams p;
  ASSERT_FALSE(Read(BuildBmp(s), b, p).aborted);
  EXPECT_EQ(p.ImageHeight, 5);
  EXPECT_EQ(b.Width(), 3);
  EXPECT_EQ(b.PixelFormat(), px1bit);
}

TEST(ReadBmp, ParamsOnlyLeavesTheBufferAlone) {
  BmpSpec s;
  s.bits = 8;
  s.colorsUsed = 3;
  s.palette = {kRed, kGreen, kBlue};
  s.pixels.assign(8, 1);
  TPxBitmap b;
  TIOParams p;
  ASSERT_FALSE(Read(BuildBmp(s), b, p, true).aborted);
  EXPECT_FALSE(b.HasPixels());
  EXPECT_EQ(p.ColorMapCount, 3);
  EXPECT_EQ(p.ImageWidth, 2);
}

// Damaged and hostile files end with the abort flag and a reason.
TEST(ReadBmp, RejectsDamagedHeaders) {
  struct Case { const char* what; std::vector<uint8_t> file; } cases[] = {
      {"no signature", [] { auto f = BuildBmp({}); f[0] = 'X'; return f; }()},
      {"cut inside the file header", std::vector<uint8_t>{'B', 'M', 1, 2}},
      {"cut inside the info header", [] { auto f = BuildBmp({}); f.resize(30); return f; }()},
      {"header size 5", [] { auto f = BuildBmp({}); f[14] = 5; return f; }()},
      {"negative width", [] { BmpSpec s; s.width = -4; return BuildBmp(s); }()},
      {"huge size, little data", [] { BmpSpec s; s.width = 100000; s.height = 100000; s.pixels.assign(64, 0); return BuildBmp(s); }()},
      {"cut inside the palette", [] { BmpSpec s; s.bits = 8; s.palette.assign(3, kRed); return BuildBmp(s); }()},
      {"2 bits per pixel", [] { BmpSpec s; s.bits = 2; s.colorsUsed = 4; s.palette.assign(4, kRed); s.pixels.assign(8, 0); return BuildBmp(s); }()},
      {"24 bits with RLE8", [] { BmpSpec s; s.compression = 1; s.pixels = {0, 1}; return BuildBmp(s); }()},
  };
  for (const Case& c : cases) {
    TPxBitmap b;
    TIOParams p;
    ReadResult r = Read(c.file, b, p);
    EXPECT_TRUE(r.aborted) << c.what;
    EXPECT_FALSE(r.message.empty()) << c.what;
  }
  // The huge one allocated nothing.
  TPxBitmap b;
  TIOParams p;
  BmpSpec s;
  s.width = 100000;
  s.height = 100000;
  s.pixels.assign(64, 0);
  Read(BuildBmp(s), b, p);
  EXPECT_FALSE(b.HasPixels());
}

// A file whose pixel data ends early: the rows read stay, the missing ones
// are black, and the load succeeds with a warning.
TEST(ReadBmp, TruncatedDataKeepsRowsReadWithAWarning) {
  BmpSpec s;
  s.width = 1;
  s.height = 3;
  s.pixels = {10, 20, 30, 0, 40, 50, 60, 0};  // bottom two rows of three
  TPxBitmap b;
  TIOParams p;
  ReadResult r = Read(BuildBmp(s), b, p);
  EXPECT_FALSE(r.aborted) << r.message;
  EXPECT_NE(r.warning.find("ends before"), std::string::npos) << r.warning;
  ASSERT_EQ(b.Height(), 3);
  EXPECT_EQ(Px(b, 0, 2), (TColorRec{10, 20, 30}));
  EXPECT_EQ(Px(b, 0, 1), (TColorRec{40, 50, 60}));
  EXPECT_EQ(Px(b, 0, 0), kBlack);
}

TEST(ReadBmp, CancelStopsAtTheNextRow) {
  BmpSpec s;
  s.width = 1;
  s.height = 4;
  s.pixels.assign(16, 200);
  std::vector<uint8_t> file = BuildBmp(s);
  TPxMemoryStream st(file.data(), file.size());
  TPxBitmap b;
  TIOParams p;
  bool aborted = false;
  TProgressRec pr;
  pr.aborted = &aborted;
  int calls = 0;
  pr.callback = [&](void*, int) {
    if (++calls == 2) aborted = true;  // the user cancels while row 1 is about to start
  };
  ReadBmp(st, b, 0, false, false, pr, p);
  EXPECT_TRUE(aborted);
  EXPECT_EQ(Px(b, 0, 3), (TColorRec{200, 200, 200}));  // file row 0 (bottom) was read
  EXPECT_EQ(Px(b, 0, 2), kBlack);                      // the rest is black
  EXPECT_EQ(Px(b, 0, 0), kBlack);
}

// ---- run-length data ----

namespace {

std::vector<uint8_t> RleFile(uint16_t bits, int32_t width, int32_t height, std::vector<uint8_t> data) {
  BmpSpec s;
  s.width = width;
  s.height = height;
  s.bits = bits;
  s.compression = bits == 8 ? 1 : 2;
  s.colorsUsed = 4;
  s.palette = {kRed, kGreen, kBlue, kWhite};
  s.pixels = std::move(data);
  return BuildBmp(s);
}

}  // namespace

TEST(ReadBmp, Rle8RunsLiteralsDeltaAndEndOfBitmap) {
  // 4 x 3, file rows bottom-up:
  //  row 0: run of 2 green, literal blue white red (odd: one pad byte), the
  //         5th pixel falls off the row; end of line
  //  row 1: delta 1 right; run of 2 white; delta 1 up to column 3 of row 2
  //  row 2: one red; end of bitmap
  std::vector<uint8_t> data = {2, 1, 0, 3, 2, 3, 0, 0, 0, 0, 0, 2, 1, 0, 2, 3, 0, 2, 0, 1, 1, 0, 0, 1};
  TPxBitmap b;
  TIOParams p;
  ReadResult r = Read(RleFile(8, 4, 3, data), b, p);
  ASSERT_FALSE(r.aborted) << r.message;
  EXPECT_TRUE(p.BmpCompressed);
  const TColorRec rows[3][4] = {{kBlack, kBlack, kBlack, kRed},  // top: file row 2
                                {kBlack, kWhite, kWhite, kBlack},
                                {kGreen, kGreen, kBlue, kWhite}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(Px(b, x, y), rows[y][x]) << x << "," << y;
}

TEST(ReadBmp, Rle4AlternatesNibbles) {
  // 6 x 1: a run of 3 alternating blue and green, a literal of 3 (two bytes,
  // no pad), end of bitmap.
  std::vector<uint8_t> data = {3, 0x21, 0, 3, 0x30, 0x10, 0, 1};
  TPxBitmap b;
  TIOParams p;
  ReadResult r = Read(RleFile(4, 6, 1, data), b, p);
  ASSERT_FALSE(r.aborted) << r.message;
  const TColorRec want[] = {kBlue, kGreen, kBlue, kWhite, kRed, kGreen};
  for (int x = 0; x < 6; ++x) EXPECT_EQ(Px(b, x, 0), want[x]) << x;
}

// Damaged run-length data keeps what was decoded before the damage and
// warns; complete data loads cleanly. The 2 x 2 picture's bottom-left pixel
// is green in every case below, the rest black unless decoded.
TEST(ReadBmp, DamagedRunLengthDataKeepsWhatWasDecoded) {
  struct Case { const char* what; std::vector<uint8_t> data; const char* warning; TColorRec topLeft; } cases[] = {
      {"data ends inside the image", {2, 1, 0, 0}, "ends before", kBlack},
      {"delta below the last row", {2, 1, 0, 2, 0, 5}, "points outside", kBlack},
      {"delta past the right edge", {2, 1, 0, 2, 5, 0}, "points outside", kBlack},
      {"literal cut short", {2, 1, 0, 0, 0, 4, 1, 2}, "ends before", kBlack},
      {"all rows, no end-of-bitmap", {2, 1, 0, 0, 2, 2, 0, 0}, nullptr, kBlue},
      {"last row full, no escapes", {2, 1, 0, 0, 2, 2}, nullptr, kBlue},
  };
  for (const Case& c : cases) {
    TPxBitmap b;
    TIOParams p;
    ReadResult r = Read(RleFile(8, 2, 2, c.data), b, p);
    EXPECT_FALSE(r.aborted) << c.what << ": " << r.message;
    if (c.warning) {
      EXPECT_NE(r.warning.find(c.warning), std::string::npos) << c.what << ": " << r.warning;
    } else {
      EXPECT_EQ(r.warning, "") << c.what;
    }
    ASSERT_EQ(b.Height(), 2) << c.what;
    EXPECT_EQ(Px(b, 0, 1), kGreen) << c.what;
    EXPECT_EQ(Px(b, 1, 1), kGreen) << c.what;
    EXPECT_EQ(Px(b, 0, 0), c.topLeft) << c.what;
  }
}

// ---- row encoders ----

TEST(BmpRle, Rle8RowEncoding) {
  struct Case { std::vector<uint8_t> row; std::vector<uint8_t> bytes; } cases[] = {
      {{1, 2, 3, 3, 3}, {1, 1, 1, 2, 3, 3, 0, 0}},
      {{1, 2, 3}, {0, 3, 1, 2, 3, 0, 0, 0}},
      {{1, 2, 3, 4}, {0, 4, 1, 2, 3, 4, 0, 0}},
      {{7}, {1, 7, 0, 0}},
      {{5, 5, 6, 7}, {2, 5, 1, 6, 1, 7, 0, 0}},
      {{}, {0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out(BmpRleRowCapacity(static_cast<int32_t>(c.row.size())));
    out.resize(EncodeBmpRle8Row(c.row.data(), static_cast<int32_t>(c.row.size()), out.data()));
    EXPECT_EQ(out, c.bytes);
  }
  // Runs and literals stop at 255 pixels.
  std::vector<uint8_t> same(300, 9), out(BmpRleRowCapacity(300));
  out.resize(EncodeBmpRle8Row(same.data(), 300, out.data()));
  EXPECT_EQ(out, (std::vector<uint8_t>{255, 9, 45, 9, 0, 0}));
}

TEST(BmpRle, Rle4RowEncoding) {
  struct Case { std::vector<uint8_t> row; std::vector<uint8_t> bytes; } cases[] = {
      {{6, 6, 6, 6, 6}, {5, 0x66, 0, 0}},
      {{1}, {1, 0x10, 0, 0}},
      {{1, 2}, {2, 0x12, 0, 0}},
      {{1, 2, 3}, {0, 3, 0x12, 0x30, 0, 0}},
      {{1, 2, 3, 4, 5}, {0, 5, 0x12, 0x34, 0x50, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out(BmpRleRowCapacity(static_cast<int32_t>(c.row.size())));
    out.resize(EncodeBmpRle4Row(c.row.data(), static_cast<int32_t>(c.row.size()), out.data()));
    EXPECT_EQ(out, c.bytes);
  }
}

// Random rows survive encoding and decoding, in both depths.
TEST(BmpRle, RowsRoundTrip) {
  std::mt19937 rng(7);
  for (bool four : {false, true}) {
    for (int trial = 0; trial < 50; ++trial) {
      const int32_t width = 1 + static_cast<int32_t>(rng() % 700);
      std::vector<uint8_t> row(static_cast<size_t>(width));
      for (auto& v : row) v = static_cast<uint8_t>(rng() % 100 < 60 ? (rng() % 2) : (rng() % (four ? 4 : 4)));
      std::vector<uint8_t> data(BmpRleRowCapacity(width));
      data.resize(four ? EncodeBmpRle4Row(row.data(), width, data.data()) : EncodeBmpRle8Row(row.data(), width, data.data()));
      data.insert(data.end(), {0, 1});
      TPxBitmap b;
      TIOParams p;
      ReadResult r = Read(RleFile(four ? 4 : 8, width, 1, data), b, p);
      ASSERT_FALSE(r.aborted) << r.message;
      const TColorRec pal[] = {kRed, kGreen, kBlue, kWhite};
      for (int32_t x = 0; x < width; ++x) ASSERT_EQ(Px(b, x, 0), pal[row[x]]) << "width " << width << " x " << x;
    }
  }
}

// ---- writer ----

namespace {

struct Written {
  std::vector<uint8_t> bytes;
  bool aborted = false;
};

Written Write(TPxBitmap& b, TIOParams& p) {
  Written w;
  TPxMemoryStream s;
  TProgressRec pr;
  pr.aborted = &w.aborted;
  WriteBmp(s, b, p, pr);
  w.bytes = s.Bytes();
  return w;
}

uint32_t Field(const std::vector<uint8_t>& f, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | f[at + i];
  return v;
}

// A px24bgr picture of the given colours, row by row.
void Paint(TPxBitmap& b, int32_t w, int32_t h, const std::vector<TColorRec>& colours) {
  b.AllocateImage(w, h, px24bgr);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) std::memcpy(b.RowPointer(y) + 3 * x, &colours[y * w + x], 3);
}

void ExpectSamePixels(TPxBitmap& a, TPxBitmap& b) {
  ASSERT_EQ(a.Width(), b.Width());
  ASSERT_EQ(a.Height(), b.Height());
  for (int32_t y = 0; y < a.Height(); ++y)
    for (int32_t x = 0; x < a.Width(); ++x) EXPECT_EQ(Px(a, x, y), Px(b, x, y)) << x << "," << y;
}

}  // namespace

TEST(WriteBmp, TwentyFourBitFileAndItsHeader) {
  TPxBitmap b;
  Paint(b, 3, 2, {kRed, kGreen, kBlue, kWhite, kNavy, kYellow});
  TIOParams p;
  p.SetResolutionX(72);
  p.SetResolutionY(300);
  Written w = Write(b, p);
  ASSERT_FALSE(w.aborted);
  const std::vector<uint8_t>& f = w.bytes;
  ASSERT_EQ(f.size(), 14u + 40u + 2u * 12u);
  EXPECT_EQ(Field(f, 2, 4), f.size());       // file size
  EXPECT_EQ(Field(f, 10, 4), 54u);           // pixel offset
  EXPECT_EQ(Field(f, 14, 4), 40u);           // header size
  EXPECT_EQ(Field(f, 22, 4), 2u);            // positive height: bottom-up
  EXPECT_EQ(Field(f, 28, 2), 24u);           // depth
  EXPECT_EQ(Field(f, 30, 4), 0u);            // no compression
  EXPECT_EQ(Field(f, 34, 4), 24u);           // image size
  EXPECT_EQ(Field(f, 38, 4), 2835u);         // 72 dpi
  EXPECT_EQ(Field(f, 42, 4), 11811u);        // 300 dpi
  EXPECT_EQ(Field(f, 46, 4), 0u);            // colours used
  EXPECT_EQ(Field(f, 50, 4), 16777216u);     // colours important
  EXPECT_EQ(f[56], kWhite.r);                // the bottom row comes first
  EXPECT_EQ(f[57], kNavy.b);
  TPxBitmap back;
  TIOParams q;
  ASSERT_FALSE(Read(f, back, q).aborted);
  ExpectSamePixels(b, back);
}

// Depth from SampleBits/SampleCount, header from BmpVersion, RLE from
// BmpCompressed; every variant reads back to the same picture.
TEST(WriteBmp, DepthsHeadersAndCompression) {
  struct Case { int bits, count, version; bool rle; uint32_t headerSize, depth, compression; bool endOfBitmap; } cases[] = {
      {8, 1, 1, false, 40, 8, 0, false},  {8, 1, 1, true, 40, 8, 1, true},   {4, 1, 1, false, 40, 4, 0, false},
      {4, 1, 0, true, 40, 4, 2, true},    {4, 1, 3, true, 64, 4, 2, true},   {8, 1, 2, true, 12, 8, 0, false},
      {8, 3, 2, false, 12, 24, 0, false}, {8, 3, 3, true, 64, 24, 0, false},
  };
  TPxBitmap b;
  std::vector<TColorRec> colours;
  for (int i = 0; i < 7 * 5; ++i) colours.push_back(i % 7 < 3 ? kRed : i % 5 == 0 ? kBlue : kYellow);
  Paint(b, 7, 5, colours);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + "/" + std::to_string(c.count) + " v" + std::to_string(c.version) +
                 (c.rle ? " rle" : ""));
    TIOParams p;
    p.SampleBits = c.bits;
    p.SampleCount = c.count;
    p.BmpVersion = static_cast<uint8_t>(c.version);
    p.BmpCompressed = c.rle;
    Written w = Write(b, p);
    ASSERT_FALSE(w.aborted);
    const std::vector<uint8_t>& f = w.bytes;
    EXPECT_EQ(Field(f, 2, 4), f.size());
    EXPECT_EQ(Field(f, 14, 4), c.headerSize);
    EXPECT_EQ(Field(f, c.headerSize == 12 ? 24 : 28, 2), c.depth);
    if (c.headerSize != 12) {
      EXPECT_EQ(Field(f, 30, 4), c.compression);
    }
    const bool ends = f[f.size() - 2] == 0 && f[f.size() - 1] == 1;
    EXPECT_EQ(ends, c.endOfBitmap);
    if (c.depth <= 8) {
      EXPECT_EQ(p.ColorMapCount, 1 << c.depth);
    }
    TPxBitmap back;
    TIOParams q;
    ReadResult r = Read(f, back, q);
    ASSERT_FALSE(r.aborted) << r.message;
    EXPECT_EQ(q.BmpCompressed, c.compression != 0);
    ExpectSamePixels(b, back);
  }
}

TEST(WriteBmp, Rle4RowOfOneColour) {
  TPxBitmap b;
  Paint(b, 5, 1, std::vector<TColorRec>(5, kGreen));
  TIOParams p;
  p.SampleBits = 4;
  p.SampleCount = 1;
  p.BmpCompressed = true;
  Written w = Write(b, p);
  ASSERT_FALSE(w.aborted);
  const std::vector<uint8_t>& f = w.bytes;
  const size_t data = Field(f, 10, 4);
  ASSERT_EQ(f.size(), data + 6);
  const int vv = [&] {
    for (int i = 0; i < p.ColorMapCount; ++i)
      if (p.ColorMap[i] == kGreen) return i;
    return -1;
  }();
  ASSERT_GE(vv, 0);
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + data, f.end()),
            (std::vector<uint8_t>{5, static_cast<uint8_t>(vv * 17), 0, 0, 0, 1}));
}

// One bit: a 1-bit buffer is written black/white; a two-colour picture keeps
// its colours (darker first) and reads back in colour; others go bilevel.
TEST(WriteBmp, OneBitPalettes) {
  TIOParams p;
  p.SampleBits = 1;
  p.SampleCount = 1;

  TPxBitmap bits;
  bits.AllocateImage(9, 1, px1bit);
  bits.RowPointer(0)[0] = 0xA5;
  bits.RowPointer(0)[1] = 0x80;
  Written w = Write(bits, p);
  ASSERT_FALSE(w.aborted);
  EXPECT_EQ(p.ColorMap, (std::vector<TColorRec>{kBlack, kWhite}));
  TPxBitmap back;
  TIOParams q;
  ASSERT_FALSE(Read(w.bytes, back, q).aborted);
  ASSERT_EQ(back.PixelFormat(), px1bit);
  EXPECT_EQ(back.RowPointer(0)[0], 0xA5);
  EXPECT_EQ(back.RowPointer(0)[1] & 0x80, 0x80);

  TPxBitmap two;
  Paint(two, 3, 1, {kYellow, kNavy, kYellow});
  w = Write(two, p);
  ASSERT_FALSE(w.aborted);
  EXPECT_EQ(p.ColorMap, (std::vector<TColorRec>{kNavy, kYellow}));
  TPxBitmap back2;
  ASSERT_FALSE(Read(w.bytes, back2, q).aborted);
  ASSERT_EQ(back2.PixelFormat(), px24bgr);
  ExpectSamePixels(two, back2);

  TPxBitmap many;
  Paint(many, 3, 1, {kWhite, kBlack, kRed});
  w = Write(many, p);
  ASSERT_FALSE(w.aborted);
  EXPECT_EQ(p.ColorMap, (std::vector<TColorRec>{kBlack, kWhite}));
}

TEST(WriteBmp, ShortWriteAborts) {
  class Full : public TPxMemoryStream {
   public:
    size_t Write(const void* b, size_t n) override { return Size() + n > 100 ? 0 : TPxMemoryStream::Write(b, n); }
  } s;
  TPxBitmap b;
  Paint(b, 10, 10, std::vector<TColorRec>(100, kRed));
  TIOParams p;
  bool aborted = false;
  std::string message;
  TProgressRec pr;
  pr.aborted = &aborted;
  pr.message = &message;
  WriteBmp(s, b, p, pr);
  EXPECT_TRUE(aborted);
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(Field(s.Bytes(), 2, 4), 0u);  // headers keep their placeholder sizes
}

// A BMP header records sizes in 32 bits: an image whose file would pass
// 4 GiB is refused before anything is written, not saved with wrapped sizes.
// The buffers sit in sparse temporary files, so no pixel memory is used.
TEST(WriteBmp, RefusesFilesPastFourGibibytes) {
  struct Case { int32_t w, h; TPixelFormat f; int bits; bool refused; } cases[] = {
      {37000, 38700, px24bgr, 8, true},    // 4.29 GB of 24-bit rows
      {37000, 38690, px24bgr, 8, false},   // just below 2^32 bytes
      {70000, 70000, px1bit, 1, false},    // 1-bit rows stay small
  };
  for (const Case& c : cases) {
    TPxBitmap b;
    b.AllocateImage(c.w, c.h, c.f, true);
    TIOParams p;
    p.SampleBits = c.bits;
    p.SampleCount = c.bits == 8 ? 3 : 1;
    // A stream that takes the headers and then reports itself full, so the
    // accepted cases stop at once.
    class Headers : public TPxMemoryStream {
     public:
      size_t Write(const void* b, size_t n) override { return Size() + n > 200 ? 0 : TPxMemoryStream::Write(b, n); }
    } s;
    bool aborted = false;
    std::string message;
    TProgressRec pr;
    pr.aborted = &aborted;
    pr.message = &message;
    WriteBmp(s, b, p, pr);
    EXPECT_TRUE(aborted) << c.w;
    EXPECT_EQ(message.find("4 GiB") != std::string::npos, c.refused) << c.w << " x " << c.h << ": " << message;
    if (c.refused) {
      EXPECT_EQ(s.Size(), 0) << "nothing is written";
    }
  }
}

// Buffers in temporary-file storage hand out one row at a time; reading and
// writing through them gives the same pixels as in memory.
TEST(BmpCodec, TemporaryFileStorage) {
  std::vector<TColorRec> colours;
  for (int i = 0; i < 9 * 6; ++i) colours.push_back(MakeRGB(static_cast<uint8_t>(i * 4), i % 3 ? 255 : 0, 7));
  TPxBitmap source;
  Paint(source, 9, 6, colours);
  struct Case { int bits, count; bool rle; } cases[] = {{8, 3, false}, {8, 1, true}, {8, 1, false}, {4, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + (c.rle ? " rle" : ""));
    TIOParams p;
    p.SampleBits = c.bits;
    p.SampleCount = c.count;
    p.BmpCompressed = c.rle;
    Written w = Write(source, p);  // from memory
    TPxBitmap inMemory, inFile;
    inFile.MemoryThreshold = 0;  // every image goes to a temporary file
    TIOParams q;
    ASSERT_FALSE(Read(w.bytes, inMemory, q).aborted);
    ASSERT_FALSE(Read(w.bytes, inFile, q).aborted);
    ASSERT_EQ(inFile.Location(), pxTempFile);
    ExpectSamePixels(inMemory, inFile);
    // And back out of the temporary file.
    Written again = Write(inFile, p);
    TPxBitmap back;
    ASSERT_FALSE(Read(again.bytes, back, q).aborted);
    ExpectSamePixels(inMemory, back);
  }
}
