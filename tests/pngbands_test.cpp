// The PNG writer's image data, deflated in bands on several threads: every
// layout it writes, over several bands, read back exactly by Pillow and by
// libpng (our reader), accepted by pngcheck, the same bytes whatever the
// thread count, and its memory bounded by the band size.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/decodebudget.h"
#include "core/ioparams.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxmask.h"
#include "core/pxstream.h"
#include "formats/libs/pngcodec.h"
#include "formats/libs/pngidat.h"
#include "formats/libs/pngwrite.h"
#include "pngtest_util.h"

namespace {

uint32_t Hash(uint32_t x, uint32_t y) {
  uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  return h ^ (h >> 12);
}

enum class Layout { Rgb, Rgba, Grey8, Grey16, Palette, PaletteAlpha, Bilevel };

// Smooth ramps with some noise, so that the filters differ from row to row;
// grey layouts get grey pixels, palette layouts at most 200 colours.
TColorRec Colour(Layout l, int x, int y) {
  const uint32_t h = Hash(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
  if (l == Layout::Palette || l == Layout::PaletteAlpha) {
    const uint32_t i = (x / 7 + y / 5 + (h & 3)) % 200;
    return TColorRec{static_cast<uint8_t>(i * 37), static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i)};
  }
  const uint8_t v = static_cast<uint8_t>(x / 3 + y / 2 + (h & 7));
  if (l == Layout::Grey8 || l == Layout::Grey16) return TColorRec{v, v, v};
  return TColorRec{v, static_cast<uint8_t>(y * 3 + (h >> 8 & 15)), static_cast<uint8_t>(x ^ y)};
}

uint8_t Alpha(int x, int y) { return (x + y) % 9 == 0 ? 0 : (x * 5 + y) % 7 == 0 ? 128 : 255; }

struct Picture {
  TPxBitmap bitmap;
  TPxMask mask;
  TIOParams params;
  bool alpha = false;
};

// A picture of width w and h rows in the given layout, with the parameters
// that ask for it.
std::unique_ptr<Picture> MakePicture(Layout l, int w, int h, int filter) {
  auto p = std::make_unique<Picture>();
  p->bitmap.SetLocation(pxInMemory);
  p->alpha = l == Layout::Rgba || l == Layout::PaletteAlpha;
  if (l == Layout::Bilevel) {
    p->bitmap.AllocateImage(w, h, px1bit);
    for (int y = 0; y < h; ++y) {
      uint8_t* row = p->bitmap.RowPointer(y);
      std::memset(row, 0, (static_cast<size_t>(w) + 7) / 8);
      for (int x = 0; x < w; ++x)
        if ((x / 11 + y / 13) % 2 || Hash(x, y) % 17 == 0) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
  } else {
    p->bitmap.AllocateImage(w, h, px24bgr);
    for (int y = 0; y < h; ++y) {
      uint8_t* row = p->bitmap.RowPointer(y);
      for (int x = 0; x < w; ++x) {
        const TColorRec c = Colour(l, x, y);
        std::memcpy(row + 3 * x, &c, 3);
      }
    }
  }
  if (p->alpha) {
    p->mask.AllocateMask(w, h, 8);
    p->mask.FillMask(255);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) p->mask.SetMaskPixel(x, y, Alpha(x, y));
  }
  TIOParams& params = p->params;
  params.SampleCount = l == Layout::Rgb || l == Layout::Rgba ? 3 : 1;
  params.SampleBits = l == Layout::Bilevel ? 1 : l == Layout::Grey16 ? 16 : 8;
  params.PngFilter = static_cast<uint8_t>(filter);
  params.PngCompression = 1;  // fast: the tests are about layout, not size
  return p;
}

std::vector<uint8_t> Write(Picture& p, int threads, std::string* message = nullptr) {
  SetPngWriteThreads(threads);
  TPxMemoryStream s;
  bool aborted = false;
  std::string why;
  TProgressRec pr;
  pr.aborted = &aborted;
  pr.message = &why;
  SavePngToStream(s, p.bitmap, p.params, p.alpha ? &p.mask : nullptr, pr);
  SetPngWriteThreads(0);
  if (message) *message = why;
  if (aborted) return {};
  return std::vector<uint8_t>(s.Data(), s.Data() + s.Size());
}

// The image data of the file, inflated by zlib (which checks its
// Adler-32); empty when it does not inflate to exactly expected bytes.
std::vector<uint8_t> InflatedImageData(const std::vector<uint8_t>& f, size_t expected) {
  std::vector<uint8_t> idat;
  for (size_t pos = 8; pos + 12 <= f.size();) {
    const size_t len = (size_t{f[pos]} << 24) | (f[pos + 1] << 16) | (f[pos + 2] << 8) | f[pos + 3];
    if (std::memcmp(&f[pos + 4], "IDAT", 4) == 0) idat.insert(idat.end(), &f[pos + 8], &f[pos + 8] + len);
    pos += 12 + len;
  }
  std::vector<uint8_t> raw(expected + 1);
  uLongf size = raw.size();
  if (uncompress(raw.data(), &size, idat.data(), idat.size()) != Z_OK || size != expected) return {};
  raw.resize(expected);
  return raw;
}

size_t RowBytes(Layout l, int w) {
  switch (l) {
    case Layout::Rgb: return 3 * static_cast<size_t>(w);
    case Layout::Rgba: return 4 * static_cast<size_t>(w);
    case Layout::Grey16: return 2 * static_cast<size_t>(w);
    case Layout::Bilevel: return (static_cast<size_t>(w) + 7) / 8;
    default: return static_cast<size_t>(w);
  }
}

TEST(PngBands, EveryLayoutOverSeveralBandsReadsBackExactlyWhateverTheThreads) {
  struct Case {
    const char* what;
    Layout layout;
    int width;
    int filter;  // PngFilter
  };
  const Case cases[] = {
      {"RGB, no filter", Layout::Rgb, 301, 0},
      {"RGB, Sub", Layout::Rgb, 301, 1},
      {"RGB, Paeth", Layout::Rgb, 301, 2},
      {"RGB, per-row choice", Layout::Rgb, 301, 5},
      {"RGB with alpha, per-row choice", Layout::Rgba, 257, 5},
      {"RGB with alpha, Paeth", Layout::Rgba, 257, 2},
      {"8-bit grey, Paeth", Layout::Grey8, 517, 2},
      {"16-bit grey, per-row choice", Layout::Grey16, 259, 5},
      {"palette, Paeth", Layout::Palette, 405, 2},
      {"palette with transparency, per-row choice", Layout::PaletteAlpha, 333, 5},
      {"1-bit, Paeth", Layout::Bilevel, 4001, 2},
      {"1-bit, per-row choice", Layout::Bilevel, 4001, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t rowBytes = RowBytes(c.layout, c.width);
    const int h = 2 * PngBandRows(rowBytes) + 5;  // two whole bands and part of a third
    auto pic = MakePicture(c.layout, c.width, h, c.filter);
    std::string message;
    const std::vector<uint8_t> one = Write(*pic, 1, &message);
    ASSERT_FALSE(one.empty()) << message;
    for (int threads : {2, 3, 8}) EXPECT_TRUE(Write(*pic, threads) == one) << threads << " threads";
    EXPECT_FALSE(InflatedImageData(one, static_cast<size_t>(h) * (rowBytes + 1)).empty());

    std::vector<uint8_t> pil;
    std::string why;
    ASSERT_TRUE(CheckedByOthers(one, pil, why)) << why;
    ASSERT_EQ(pil.size(), static_cast<size_t>(c.width) * h * 4);
    TPxMemoryStream in(one.data(), one.size());
    TPxBitmap back;
    TIOParams backParams;
    std::unique_ptr<TPxMask> backMask;
    bool aborted = false;
    TProgressRec pr;
    pr.aborted = &aborted;
    LoadPngFromStream(in, back, backParams, false, backMask, false, pr);
    ASSERT_FALSE(aborted);
    ASSERT_EQ(back.Height(), h);
    int wrong = 0;
    for (int y = 0; y < h && wrong < 5; ++y) {
      const uint8_t* ours = back.RowPointer(y);
      for (int x = 0; x < c.width && wrong < 5; ++x) {
        TColorRec want;
        uint8_t alpha = 255;
        if (c.layout == Layout::Bilevel) {
          const uint8_t v = pic->bitmap.RowPointer(y)[x >> 3] & (0x80 >> (x & 7)) ? 255 : 0;
          want = TColorRec{v, v, v};
        } else {
          want = Colour(c.layout, x, y);
          if (pic->alpha) alpha = Alpha(x, y);
          // A palette keeps only full opacity; the rest is transparent.
          if (c.layout == Layout::PaletteAlpha && alpha != 255) alpha = 0;
        }
        const uint8_t* q = &pil[(static_cast<size_t>(y) * c.width + x) * 4];
        const bool seen = alpha == 0 || TColorRec(q[2], q[1], q[0]) == want;
        TColorRec got;
        if (back.PixelFormat() == px1bit) {
          const uint8_t v = ours[x >> 3] & (0x80 >> (x & 7)) ? 255 : 0;
          got = TColorRec{v, v, v};
        } else {
          got = TColorRec(ours[3 * x], ours[3 * x + 1], ours[3 * x + 2]);
        }
        if (!seen || q[3] != alpha || (alpha != 0 && !(got == want))) {
          ADD_FAILURE() << "pixel " << x << "," << y;
          ++wrong;
        }
      }
    }
  }
}

// With the per-row choice, rows equal to the row above are written with the
// Up filter (all zeros), whatever their content.
TEST(PngBands, PerRowChoiceTakesUpForRepeatedRows) {
  auto pic = MakePicture(Layout::Rgb, 200, 40, 5);
  for (int y = 1; y < 40; ++y) std::memcpy(pic->bitmap.RowPointer(y), pic->bitmap.RowPointer(0), 600);
  const std::vector<uint8_t> f = Write(*pic, 2);
  ASSERT_FALSE(f.empty());
  const std::vector<uint8_t> raw = InflatedImageData(f, 40 * 601);
  ASSERT_FALSE(raw.empty());
  for (int y = 1; y < 40; ++y) EXPECT_EQ(raw[static_cast<size_t>(y) * 601], 2) << "row " << y;
}

// The writer's memory, charged to the budget current on its thread, is a
// few bands per thread: it does not grow with the picture's height.
TEST(PngBands, MemoryStaysWithinTheBandsWhateverTheHeight) {
  int64_t peaks[2] = {};
  const int heights[2] = {3000, 9000};
  for (int i = 0; i < 2; ++i) {
    auto pic = MakePicture(Layout::Rgb, 1000, heights[i], 2);
    TPxDecodeBudget budget(int64_t{1} << 40);
    TPxDecodeBudgetScope scope(budget);
    ASSERT_FALSE(Write(*pic, 2).empty());
    peaks[i] = budget.Peak();
    EXPECT_EQ(budget.InUse(), 0);
  }
  EXPECT_GT(peaks[0], 0);
  EXPECT_EQ(peaks[1], peaks[0]);
  EXPECT_LT(peaks[1], int64_t{1000} * 9000 * 3 / 2);  // well under the picture itself
}

// A budget too small for the bands fails the write with a message, before
// anything of the image data is written.
TEST(PngBands, RefusedMemoryFailsTheWrite) {
  auto pic = MakePicture(Layout::Rgb, 1000, 2000, 2);
  TPxDecodeBudget budget(0);
  const int64_t held = budget.Allowance() - 100000;  // what other work holds
  ASSERT_TRUE(budget.Take(held));
  TPxDecodeBudgetScope scope(budget);
  std::string message;
  EXPECT_TRUE(Write(*pic, 2, &message).empty());
  EXPECT_NE(message.find("PNG encoder"), std::string::npos) << message;
  EXPECT_EQ(budget.InUse(), held);
}

}  // namespace
