// The TIFF reader's Deflate strips (compression 8 and the older 32946, with
// and without the horizontal predictor), damaged and oversized Deflate
// data, FillOrder 2 on every byte-oriented compression, and a palette's
// extra sample, on small files built here with zlib.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/imageio.h"
#include "core/imagelimits.h"
#include "core/ioparams.h"
#include "core/pxbitmap.h"
#include "core/pxmask.h"
#include "core/pxstream.h"
#include "formats/tiff/tiffccitt.h"
#include "formats/tiff/tifffillorder.h"
#include "formats/tiff/tiffpackbits.h"
#include "tifftest_util.h"

namespace {

using namespace tifftest;

std::vector<uint8_t> Zlib(const std::vector<uint8_t>& data, int level = 6) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::vector<uint8_t> out(size);
  EXPECT_EQ(compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level), Z_OK);
  out.resize(size);
  return out;
}

// The picture of every case: w x h RGB (or grey, or 16-bit grey), each
// value a function of its position.
constexpr uint32_t kW = 13, kH = 9;
uint8_t Sample(uint32_t x, uint32_t y, uint32_t c) { return static_cast<uint8_t>(x * 19 + y * 7 + c * 50); }

// Rows of samples, differenced with the horizontal predictor when asked.
std::vector<uint8_t> Rows(uint32_t y0, uint32_t rows, uint32_t samples, uint32_t bytesPerSample, bool predictor) {
  std::vector<uint8_t> out;
  for (uint32_t y = y0; y < y0 + rows; ++y) {
    std::vector<uint16_t> row;
    for (uint32_t x = 0; x < kW; ++x)
      for (uint32_t c = 0; c < samples; ++c)
        row.push_back(bytesPerSample == 2 ? static_cast<uint16_t>(Sample(x, y, c) * 256 + x) : Sample(x, y, c));
    if (predictor)
      for (size_t i = row.size(); i-- > samples;) row[i] = static_cast<uint16_t>(row[i] - row[i - samples]);
    for (uint16_t v : row) {
      if (bytesPerSample == 2) out.push_back(static_cast<uint8_t>(v));  // little-endian
      if (bytesPerSample == 2) out.push_back(static_cast<uint8_t>(v >> 8));
      else out.push_back(static_cast<uint8_t>(v));
    }
  }
  return out;
}

struct Loaded {
  std::unique_ptr<TImageIO> io = std::make_unique<TImageIO>();
};

Loaded LoadFile(const std::vector<uint8_t>& file) {
  Loaded l;
  TPxMemoryStream s(file.data(), file.size());
  l.io->LoadTiffStream(s);
  return l;
}

PageSpec StripPage(uint32_t compression, uint32_t samples, uint32_t bits, uint32_t rowsPerStrip,
                   std::vector<std::vector<uint8_t>> strips, uint32_t predictor = 1) {
  PageSpec pg;
  pg.data = std::move(strips);
  std::vector<uint32_t> offsets, counts;
  for (size_t i = 0; i < pg.data.size(); ++i) {
    offsets.push_back(kData + static_cast<uint32_t>(i));
    counts.push_back(static_cast<uint32_t>(pg.data[i].size()));
  }
  pg.fields = {Long(256, {kW}), Long(257, {kH}), Short(258, std::vector<uint32_t>(samples, bits)),
               Short(259, {compression}), Short(262, {samples == 3 ? 2u : 1u}), Long(273, offsets),
               Short(277, {samples}), Long(278, {rowsPerStrip}), Long(279, counts)};
  if (predictor != 1) pg.fields.push_back(Short(317, {predictor}));
  return pg;
}

TEST(TiffDeflate, StripsDecodeWithAndWithoutThePredictor) {
  struct Case {
    const char* name;
    uint32_t compression, samples, bytesPerSample, predictor, rowsPerStrip;
  };
  const Case cases[] = {
      {"RGB, one strip", 8, 3, 1, 1, kH},
      {"RGB, predictor, strips of 4 rows", 8, 3, 1, 2, 4},
      {"grey, old code 32946", 32946, 1, 1, 1, kH},
      {"grey, old code, predictor", 32946, 1, 1, 2, 2},
      {"16-bit grey, predictor", 8, 1, 2, 2, 3},
      {"16-bit RGB, predictor", 8, 3, 2, 2, kH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<uint8_t>> strips;
    for (uint32_t y = 0; y < kH; y += c.rowsPerStrip)
      strips.push_back(Zlib(Rows(y, std::min(c.rowsPerStrip, kH - y), c.samples, c.bytesPerSample, c.predictor == 2)));
    const Loaded l = LoadFile(Builder(false).Build(
        {StripPage(c.compression, c.samples, 8 * c.bytesPerSample, c.rowsPerStrip, strips, c.predictor)}));
    ASSERT_FALSE(l.io->Aborted()) << l.io->ErrorMessage();
    EXPECT_EQ(l.io->Params().TiffCompression, 10);
    TPxBitmap& b = *l.io->Buffer();
    int wrong = 0;
    for (uint32_t y = 0; y < kH; ++y)
      for (uint32_t x = 0; x < kW; ++x)
        for (uint32_t k = 0; k < 3; ++k) {
          const uint32_t channel = c.samples == 3 ? 2 - k : 0;  // the buffer holds blue, green, red
          wrong += b.RowPointer(static_cast<int32_t>(y))[3 * x + k] != Sample(x, y, channel);
        }
    EXPECT_EQ(wrong, 0);
  }
}

// Separate planes: the red, green and blue strips of each band are
// inflated side by side and must not share a buffer.
TEST(TiffDeflate, SeparatePlanesKeepTheirOwnRows) {
  std::vector<std::vector<uint8_t>> strips;
  for (uint32_t c = 0; c < 3; ++c) {
    std::vector<uint8_t> plane;
    for (uint32_t y = 0; y < kH; ++y)
      for (uint32_t x = 0; x < kW; ++x) plane.push_back(Sample(x, y, c));
    strips.push_back(Zlib(plane));
  }
  PageSpec pg = StripPage(8, 3, 8, kH, strips);
  pg.fields.push_back(Short(284, {2}));
  const Loaded l = LoadFile(Builder(false).Build({pg}));
  ASSERT_FALSE(l.io->Aborted()) << l.io->ErrorMessage();
  int wrong = 0;
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x)
      for (uint32_t k = 0; k < 3; ++k) wrong += l.io->Buffer()->RowPointer(static_cast<int32_t>(y))[3 * x + k] != Sample(x, y, 2 - k);
  EXPECT_EQ(wrong, 0);
}

TEST(TiffDeflate, DamagedDataEndsWithAMessage) {
  std::vector<uint8_t> good = Zlib(Rows(0, kH, 1, 1, false));
  std::vector<uint8_t> corrupt = good;
  corrupt[0] = 0x12;  // not a zlib header
  std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  std::vector<uint8_t> shortStream = Zlib(Rows(0, kH - 2, 1, 1, false));  // ends two rows early
  struct Case {
    const char* name;
    std::vector<uint8_t> strip;
    const char* message;
  };
  const Case cases[] = {
      {"corrupt", corrupt, "Deflate data of a strip is corrupt"},
      {"cut", cut, "ends before the picture is complete"},
      {"short stream", shortStream, "ends before the picture is complete"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Loaded l = LoadFile(Builder(false).Build({StripPage(8, 1, 8, kH, {c.strip})}));
    EXPECT_TRUE(l.io->Aborted());
    EXPECT_NE(l.io->ErrorMessage().find(c.message), std::string::npos) << l.io->ErrorMessage();
  }
}

// A strip whose stream inflates to far more than its rows (64 MiB of zeros
// in 64 KiB) costs only its rows: what it would inflate beyond them is
// never asked for.
TEST(TiffDeflate, OutputStopsAtTheStripsRows) {
  const std::vector<uint8_t> bomb = Zlib(std::vector<uint8_t>(64u << 20, 0), 9);
  ASSERT_LT(bomb.size(), 100000u);
  const std::vector<uint8_t> file = Builder(false).Build({StripPage(8, 1, 8, kH, {bomb})});
  const Loaded l = LoadFile(file);
  ASSERT_FALSE(l.io->Aborted()) << l.io->ErrorMessage();
  EXPECT_LT(l.io->LastDecodePeakBytes(), int64_t{1} << 20);
  EXPECT_EQ(l.io->Buffer()->RowPointer(kH - 1)[3 * (kW - 1)], 0);
}

// FillOrder 2 stores each byte's bits reversed: every compression that
// works on bytes sees them in the usual order again.
TEST(TiffFillOrder, ReversedBitsDecodeLikeTheirTwin) {
  const std::vector<uint8_t> raw = Rows(0, kH, 1, 1, false);
  std::vector<uint8_t> packed;
  for (uint32_t y = 0; y < kH; ++y) EncodeRowPackBits(raw.data() + y * kW, static_cast<int32_t>(kW), packed);
  struct Case {
    const char* name;
    uint32_t compression;
    std::vector<uint8_t> strip;
  };
  const Case cases[] = {{"none", 1, raw}, {"PackBits", 32773, packed}, {"Deflate", 8, Zlib(raw)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> reversed = c.strip;
    ReverseTiffBits(reversed.data(), reversed.size());
    PageSpec pg = StripPage(c.compression, 1, 8, kH, {reversed});
    pg.fields.push_back(Short(266, {2}));
    const Loaded l = LoadFile(Builder(false).Build({pg}));
    ASSERT_FALSE(l.io->Aborted()) << l.io->ErrorMessage();
    int wrong = 0;
    for (uint32_t y = 0; y < kH; ++y)
      for (uint32_t x = 0; x < kW; ++x) wrong += l.io->Buffer()->RowPointer(static_cast<int32_t>(y))[3 * x] != Sample(x, y, 0);
    EXPECT_EQ(wrong, 0);
  }
}

// Modified Huffman on a 1-bit palette: a white run codes the index 0, a
// black run the index 1, whatever colours the palette gives them.
TEST(TiffPaletteCcitt, ModifiedHuffmanIndexesThePalette) {
  constexpr int32_t w = 20, h = 6;
  TCcittEncoder enc(w, TCcittMode::ModifiedHuffman);
  std::vector<uint8_t> coded;
  auto one = [](int32_t x, int32_t y) { return (x / 3 + y) % 2 == 1; };  // 1: a black run, index 1
  for (int32_t y = 0; y < h; ++y) {
    std::vector<uint8_t> row((w + 7) / 8, 0);
    for (int32_t x = 0; x < w; ++x)
      if (one(x, y)) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    enc.EncodeRow(row.data(), coded);
  }
  enc.FinishStrip(coded);
  PageSpec pg;
  pg.data = {coded};
  // Index 0 red, index 1 blue.
  pg.fields = {Long(256, {w}), Long(257, {h}), Short(258, {1}), Short(259, {2}), Short(262, {3}), Long(273, {kData}),
               Short(277, {1}), Long(278, {h}), Long(279, {static_cast<uint32_t>(coded.size())}),
               Short(320, {65535, 0, 0, 0, 0, 65535})};
  const Loaded l = LoadFile(Builder(false).Build({pg}));
  ASSERT_FALSE(l.io->Aborted()) << l.io->ErrorMessage();
  int wrong = 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* px = l.io->Buffer()->RowPointer(y) + 3 * x;  // blue, green, red
      wrong += one(x, y) ? !(px[0] == 255 && px[2] == 0) : !(px[0] == 0 && px[2] == 255);
    }
  EXPECT_EQ(wrong, 0);
}

// An 8-bit palette page with a second sample: alpha only when ExtraSamples
// says so, taken as it is stored (255 opaque).
TEST(TiffPaletteExtraSample, AlphaOnlyWhenMarkedAndNotInverted) {
  std::vector<uint32_t> map(3 * 256);
  for (uint32_t i = 0; i < 256; ++i) map[i] = map[256 + i] = map[512 + i] = i * 257;
  struct Case {
    const char* name;
    int extra;  // ExtraSamples value, -1 for none
    uint8_t stored;
    bool alpha;
    uint8_t expectedAlpha;
  };
  const Case cases[] = {
      {"unassociated alpha, opaque", 2, 255, true, 255},
      {"unassociated alpha, half", 2, 100, true, 100},
      {"unspecified extra sample", 0, 0, false, 255},
      {"no ExtraSamples tag", -1, 0, false, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> px;
    for (uint32_t i = 0; i < kW * kH; ++i) px.insert(px.end(), {static_cast<uint8_t>(i), c.stored});
    PageSpec pg;
    pg.data = {px};
    pg.fields = {Long(256, {kW}), Long(257, {kH}), Short(258, {8, 8}), Short(259, {1}), Short(262, {3}),
                 Long(273, {kData}), Short(277, {2}), Long(278, {kH}), Long(279, {static_cast<uint32_t>(px.size())}),
                 Short(320, map)};
    if (c.extra >= 0) pg.fields.push_back(Short(338, {static_cast<uint32_t>(c.extra)}));
    const Loaded l = LoadFile(Builder(false).Build({pg}));
    ASSERT_FALSE(l.io->Aborted()) << l.io->ErrorMessage();
    TPxBitmap& b = *l.io->Buffer();
    EXPECT_EQ(b.RowPointer(1)[3 * 2], static_cast<uint8_t>(kW + 2));  // the colour map's grey
    EXPECT_EQ(b.HasAlphaPlane(), c.alpha);
    if (b.HasAlphaPlane()) EXPECT_EQ(b.AlphaAt(2, 1), c.expectedAlpha);
  }
}

}  // namespace
