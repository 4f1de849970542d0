// The TIFF reader on small files built here: value access in both byte
// orders, the IFD chain (page count, self-loops and longer cycles), strip
// tables with their defaults, the bilevel photometric rules, orientation,
// and hostile headers that must end in a message, never a crash.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/ioparams.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxmask.h"
#include "core/pxstream.h"
#include "formats/tiff/tiffccitt.h"
#include "formats/tiff/tiffcodec.h"
#include "tifftest_util.h"

namespace {

using namespace tifftest;

// An 8-bit grey page of w x h whose pixel (x, y) is x + 10 y, in one strip.
PageSpec GreyPage(uint32_t w, uint32_t h, bool shortWidth = true) {
  PageSpec pg;
  std::vector<uint8_t> px(w * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) px[y * w + x] = static_cast<uint8_t>(x + 10 * y);
  pg.data.push_back(px);
  pg.fields = {shortWidth ? Short(256, {w}) : Long(256, {w}), Short(257, {h}), Short(258, {8}), Short(259, {1}),
               Short(262, {1}), Long(273, {kData}), Short(277, {1}), Long(278, {h}), Long(279, {w * h})};
  return pg;
}

struct Result {
  bool aborted = false;
  std::string message;
  int32_t pages = -1;
  std::unique_ptr<TPxBitmap> buffer = std::make_unique<TPxBitmap>();
  std::unique_ptr<TIOParams> params = std::make_unique<TIOParams>();
  std::unique_ptr<TPxMask> mask;
};

Result Read(const std::vector<uint8_t>& file, int32_t page = 0, bool autoOrient = false, bool paramsOnly = false) {
  Result r;
  TPxMemoryStream s(file.data(), file.size());
  TProgressRec pr;
  pr.aborted = &r.aborted;
  pr.message = &r.message;
  r.params->TiffPageIndex = page;
  r.params->TiffAutoOrient = autoOrient;
  LoadTiffFromStream(*r.buffer, s, r.pages, false, false, true, r.mask, paramsOnly, pr, *r.params);
  return r;
}

uint8_t GreyAt(TPxBitmap& b, int x, int y) { return b.RowPointer(y)[3 * x]; }
bool WhiteAt(TPxBitmap& b, int x, int y) { return (b.RowPointer(y)[x >> 3] >> (7 - (x & 7))) & 1; }

TEST(TiffReader, BothByteOrdersReadShortAndLongFields) {
  for (bool big : {false, true}) {
    for (bool shortWidth : {true, false}) {
      const Result r = Read(Builder(big).Build({GreyPage(7, 3, shortWidth)}));
      ASSERT_FALSE(r.aborted) << r.message;
      EXPECT_EQ(r.buffer->Width(), 7) << "big-endian " << big;
      EXPECT_EQ(r.buffer->Height(), 3);
      EXPECT_EQ(GreyAt(*r.buffer, 6, 2), 26);
      EXPECT_EQ(r.params->SampleBits, 8);
      EXPECT_EQ(r.params->TiffPhotometric, 1);
    }
  }
}

TEST(TiffReader, PageCountAndMissingPage) {
  const std::vector<uint8_t> three = Builder(false).Build({GreyPage(2, 2), GreyPage(3, 3), GreyPage(4, 4)});
  const Result second = Read(three, 1);
  EXPECT_FALSE(second.aborted);
  EXPECT_EQ(second.pages, 3);
  EXPECT_EQ(second.params->TiffImageCount, 3);
  EXPECT_EQ(second.buffer->Width(), 3);
  const Result beyond = Read(three, 3);
  EXPECT_TRUE(beyond.aborted);
  EXPECT_EQ(beyond.pages, 3);
  EXPECT_EQ(beyond.params->TiffImageCount, 0);
  EXPECT_NE(beyond.message.find("page 3 does not exist"), std::string::npos) << beyond.message;
}

TEST(TiffReader, IfdCyclesEndTheChain) {
  struct Case {
    std::vector<int64_t> next;  // 1000 + i: back to page i
    int pages;
  };
  const Case cases[] = {{{1000}, 1},                // the first IFD points to itself
                        {{-1, -1, 1000}, 3},        // the third returns to the first
                        {{-1, 1001}, 2},            // the second points to itself
                        {{-1, -1, 1001}, 3},        // the third returns to the second
                        {{0x7FFFFFF0}, 1}};         // past the end of the stream
  for (const Case& c : cases) {
    const std::vector<uint8_t> file = Builder(false).Build({GreyPage(2, 2), GreyPage(3, 3), GreyPage(4, 4)}, c.next);
    const Result r = Read(file, 0);
    EXPECT_FALSE(r.aborted) << r.message;
    EXPECT_EQ(r.pages, c.pages);
  }
}

TEST(TiffReader, StripTableDefaults) {
  // RowsPerStrip 0xFFFFFFFF is one strip; a missing StripByteCounts reads
  // to the end of the stream.
  PageSpec pg = GreyPage(5, 4);
  pg.fields.erase(std::remove_if(pg.fields.begin(), pg.fields.end(),
                                 [](const Field& f) { return f.tag == 278 || f.tag == 279; }),
                  pg.fields.end());
  pg.fields.push_back(Long(278, {0xFFFFFFFF}));
  const Result r = Read(Builder(false).Build({pg}));
  ASSERT_FALSE(r.aborted) << r.message;
  EXPECT_EQ(GreyAt(*r.buffer, 4, 3), 34);
}

// A bilevel Group 4 page of 16 x 2 with a black run at 4..7 on both rows.
PageSpec FaxPage(std::vector<Field> extra, bool invertData) {
  std::vector<uint8_t> row{0x0F, 0x00};
  if (invertData) row = {0xF0, 0xFF};
  TCcittEncoder enc(16, TCcittMode::Group4);
  std::vector<uint8_t> coded;
  enc.EncodeRow(row.data(), coded);
  enc.EncodeRow(row.data(), coded);
  enc.FinishStrip(coded);
  PageSpec pg;
  pg.data.push_back(coded);
  pg.fields = {Short(256, {16}), Short(257, {2}), Short(259, {4}), Long(273, {kData}),
               Long(279, {static_cast<uint32_t>(coded.size())})};
  for (Field& f : extra) pg.fields.push_back(f);
  return pg;
}

TEST(TiffReader, BilevelPhotometricRules) {
  // No PhotometricInterpretation on a G4 page: white background, black
  // marks. A BlackIsZero page with inverted data looks the same as its
  // WhiteIsZero twin. The encoder takes 1 = black; in WhiteIsZero data the
  // coded "black" runs are the marks.
  const std::vector<uint8_t> files[] = {
      Builder(false).Build({FaxPage({}, false)}),
      Builder(false).Build({FaxPage({Short(262, {0})}, false)}),
      Builder(false).Build({FaxPage({Short(262, {1})}, true)}),
  };
  for (const auto& f : files) {
    const Result r = Read(f);
    ASSERT_FALSE(r.aborted) << r.message;
    ASSERT_EQ(r.buffer->PixelFormat(), px1bit);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 16; ++x) EXPECT_EQ(WhiteAt(*r.buffer, x, y), x < 4 || x >= 8) << x << "," << y;
  }
}

TEST(TiffReader, OrientationSixTurnsClockwise) {
  PageSpec pg = GreyPage(100, 50);
  pg.fields.push_back(Short(274, {6}));
  const std::vector<uint8_t> file = Builder(false).Build({pg});
  const Result plain = Read(file);
  EXPECT_EQ(plain.buffer->Width(), 100);
  EXPECT_EQ(plain.params->TiffOrientation, 6);
  EXPECT_EQ(plain.params->ExifOrientation, 6);
  const Result turned = Read(file, 0, true);
  ASSERT_FALSE(turned.aborted) << turned.message;
  ASSERT_EQ(turned.buffer->Width(), 50);
  ASSERT_EQ(turned.buffer->Height(), 100);
  // The top row is the stored left column read bottom to top.
  for (int x = 0; x < 50; ++x) EXPECT_EQ(GreyAt(*turned.buffer, x, 0), static_cast<uint8_t>(10 * (49 - x)));
  EXPECT_EQ(GreyAt(*turned.buffer, 49, 99), 99);
}

// Every orientation turns bilevel pages and alpha masks as it turns
// colour pages: a 13 x 5 pattern stored as 1-bit, as 8-bit grey and as
// RGBA with the pattern in its alpha, loaded turned, agree pixel by pixel.
TEST(TiffReader, BilevelPagesAndMasksTurnLikeColourPages) {
  constexpr uint32_t w = 13, h = 5;
  auto on = [](uint32_t x, uint32_t y) { return (x * 7 + y * 3) % 5 < 2 || x == 0; };
  std::vector<uint8_t> bits(((w + 7) / 8) * h, 0), grey, rgba;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t v = on(x, y) ? 255 : 0;
      if (v) bits[y * ((w + 7) / 8) + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      grey.push_back(v);
      rgba.insert(rgba.end(), {v, v, v, v});
    }
  auto page = [&](const std::vector<uint8_t>& data, uint32_t samples, uint32_t depth, uint32_t photometric,
                  uint32_t orientation) {
    PageSpec pg;
    pg.data.push_back(data);
    pg.fields = {Short(256, {w}), Short(257, {h}), Short(258, std::vector<uint32_t>(samples, depth)), Short(259, {1}),
                 Short(262, {photometric}), Long(273, {kData}), Short(274, {orientation}), Short(277, {samples}),
                 Long(279, {static_cast<uint32_t>(data.size())})};
    if (samples == 4) pg.fields.push_back(Short(338, {2}));
    return Builder(false).Build({pg});
  };
  for (uint32_t orientation = 2; orientation <= 8; ++orientation) {
    const Result g = Read(page(grey, 1, 8, 1, orientation), 0, true);
    const Result b = Read(page(bits, 1, 1, 1, orientation), 0, true);
    const Result a = Read(page(rgba, 4, 8, 2, orientation), 0, true);
    ASSERT_FALSE(g.aborted || b.aborted || a.aborted) << g.message << b.message << a.message;
    const int32_t tw = g.buffer->Width(), th = g.buffer->Height();
    ASSERT_EQ(tw, orientation >= 5 ? int32_t{h} : int32_t{w}) << orientation;
    ASSERT_EQ(b.buffer->Width(), tw);
    ASSERT_EQ(b.buffer->Height(), th);
    ASSERT_TRUE(a.mask);
    ASSERT_EQ(a.mask->Width, tw);
    int whites = 0;
    for (int32_t y = 0; y < th; ++y)
      for (int32_t x = 0; x < tw; ++x) {
        const bool white = GreyAt(*g.buffer, x, y) == 255;
        whites += white;
        EXPECT_EQ(WhiteAt(*b.buffer, x, y), white) << "orientation " << orientation << " at " << x << "," << y;
        EXPECT_EQ(a.mask->MaskRow(y)[x], white ? 255 : 0) << "orientation " << orientation << " at " << x << "," << y;
      }
    EXPECT_GT(whites, 0);
    EXPECT_LT(whites, tw * th);
  }
}

TEST(TiffReader, SixteenBitGreyAndTheTwelveBitSoftwareRule) {
  for (const char* software : {"", "Look@Molli v1.1 scanner"}) {
    PageSpec pg;
    pg.data.push_back({0x00, 0x0F, 0x34, 0x12});  // 0x0F00 and 0x1234, little-endian
    pg.fields = {Short(256, {2}), Short(257, {1}), Short(258, {16}), Short(262, {1}), Long(273, {kData}),
                 Long(279, {4})};
    if (*software) pg.fields.push_back(Ascii(305, software));
    const Result r = Read(Builder(false).Build({pg}));
    ASSERT_FALSE(r.aborted) << r.message;
    const int shift = *software ? 4 : 8;
    EXPECT_EQ(GreyAt(*r.buffer, 0, 0), std::min(255, 0x0F00 >> shift));
    EXPECT_EQ(GreyAt(*r.buffer, 1, 0), std::min(255, 0x1234 >> shift));
  }
}

TEST(TiffReader, HostileHeadersEndWithAMessage) {
  struct Case {
    const char* name;
    std::vector<Field> replace;
    const char* message;
  };
  const Case cases[] = {
      {"strip past the end of the file", {Long(273, std::vector<uint32_t>(3, 0x7FFFFFF0))}, "past the end"},
      {"too few strips", {Long(278, {2})}, "fewer strips"},
      {"no strips", {Long(273, {})}, "no image data"},
      {"huge image", {Long(256, {1000000}), Long(257, {1000000})}, "TIFF"},
      // Read through libtiff, which refuses it with its own reason.
      {"unknown compression", {Short(259, {34712})}, "Compression scheme 34712"},
      {"zero width", {Short(256, {0})}, "no width or height"},
      {"strip too short", {Long(279, {3})}, "ends before the picture is complete"},
      {"tile of zero size", {Long(322, {0}), Long(323, {16})}, "tile size"},
  };
  for (const Case& c : cases) {
    PageSpec pg = GreyPage(8, 8);
    for (const Field& f : c.replace) {
      pg.fields.erase(std::remove_if(pg.fields.begin(), pg.fields.end(), [&](const Field& g) { return g.tag == f.tag; }),
                      pg.fields.end());
      pg.fields.push_back(f);
    }
    const Result r = Read(Builder(false).Build({pg}));
    EXPECT_TRUE(r.aborted) << c.name;
    EXPECT_NE(r.message.find(c.message), std::string::npos) << c.name << ": " << r.message;
  }
  // Cut-off files at every length end cleanly.
  const std::vector<uint8_t> whole = Builder(true).Build({GreyPage(9, 7), GreyPage(3, 3)});
  for (size_t n = 0; n < whole.size(); ++n) {
    const Result r = Read(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)));
    if (!r.aborted) EXPECT_TRUE(r.buffer->HasPixels() == false || r.buffer->Width() == 9) << n;
    else EXPECT_FALSE(r.message.empty()) << n;
  }
}

}  // namespace
