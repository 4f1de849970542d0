// The PCX reader and writer on small hand-built files: the line encoder,
// runs carried across lines, plane layouts, palettes, resolutions, damaged
// headers and data, and the layout of what the writer produces.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/formatdetect.h"
#include "core/ioparams.h"
#include "core/pxstream.h"
#include "formats/raster/dcxpages.h"
#include "formats/raster/pcxcodec.h"
#include "rastercodec_util.h"

namespace {

struct PcxSpec {
  uint8_t manufacturer = 10, version = 5, encoding = 1, bits = 8, planes = 1;
  uint16_t width = 4, height = 2, lineBytes = 4;
  uint16_t resX = 72, resY = 72;
  std::vector<uint8_t> palette16;  // red, green, blue triples
  std::vector<uint8_t> data;
  std::vector<uint8_t> tail;  // appended after the data (a 256-colour palette)
};

std::vector<uint8_t> BuildPcx(const PcxSpec& s) {
  std::vector<uint8_t> f = {s.manufacturer, s.version, s.encoding, s.bits};
  PutLe(f, 0, 4);
  PutLe(f, s.width - 1u, 2);
  PutLe(f, s.height - 1u, 2);
  PutLe(f, s.resX, 2);
  PutLe(f, s.resY, 2);
  std::vector<uint8_t> pal = s.palette16;
  pal.resize(48, 0);
  f.insert(f.end(), pal.begin(), pal.end());
  f.push_back(0);
  f.push_back(s.planes);
  PutLe(f, s.lineBytes, 2);
  PutLe(f, 1, 2);
  f.resize(128, 0);
  f.insert(f.end(), s.data.begin(), s.data.end());
  f.insert(f.end(), s.tail.begin(), s.tail.end());
  return f;
}

// 256-colour palette whose entry i is (i, 255 - i, i / 2), with its marker.
std::vector<uint8_t> Palette256(uint8_t marker = 0x0C) {
  std::vector<uint8_t> t = {marker};
  for (int i = 0; i < 256; ++i) t.insert(t.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
  return t;
}
Rgb3 Entry(int i) { return {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)}; }

void Load(const std::vector<uint8_t>& bytes, LoadedImage& l) {
  TPxMemoryStream s(bytes.data(), bytes.size());
  ReadPcx(s, l.buffer, l.params, false, l.outcome.pr, static_cast<int64_t>(bytes.size()));
}

std::vector<uint8_t> Save(TPxBitmap& b, TIOParams& p) {
  TPxMemoryStream s;
  CodecOutcome o;
  WritePcx(s, b, p, o.pr);
  EXPECT_FALSE(o.aborted) << o.message;
  return s.Bytes();
}

std::vector<uint8_t> Encode(const std::vector<uint8_t>& in, size_t stride = 1, size_t first = 0) {
  std::vector<uint8_t> out(2 * (in.size() + 1));
  out.resize(EncodePcxLine(out.data(), in.data(), (in.size() - first + stride - 1) / stride, stride, first));
  return out;
}

TEST(PcxEncode, RunsLiteralsAndHighSingles) {
  EXPECT_EQ(Encode({0xC5, 1}), (std::vector<uint8_t>{0xC1, 0xC5, 1}));
  EXPECT_EQ(Encode({7, 7, 7, 0xC0}), (std::vector<uint8_t>{0xC3, 7, 0xC1, 0xC0}));
  EXPECT_EQ(Encode({1, 2, 3}), (std::vector<uint8_t>{1, 2, 3, 0}));  // odd: a 0 completes the even line
  std::vector<uint8_t> long64(64, 9);
  EXPECT_EQ(Encode(long64), (std::vector<uint8_t>{0xFF, 9, 9}));
  // Stride 3 from the second byte: the green of three pixels.
  EXPECT_EQ(Encode({0, 5, 0, 0, 5, 0, 0, 6, 0}, 3, 1), (std::vector<uint8_t>{0xC2, 5, 6, 0}));
}

TEST(PcxRead, RunsCarryOverIntoTheNextLine) {
  PcxSpec s;
  s.data = {0xC6, 7, 8, 9};  // six 7s: four for row 0, two for row 1
  s.tail = Palette256();
  LoadedImage l;
  Load(BuildPcx(s), l);
  ASSERT_FALSE(l.outcome.aborted) << l.outcome.message;
  const int want[2][4] = {{7, 7, 7, 7}, {7, 7, 8, 9}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(RgbAt(l.buffer, x, y), Entry(want[y][x])) << x << "," << y;
  EXPECT_EQ(l.params.ColorMapCount, 256);
}

TEST(PcxRead, DamagedPaletteMarkerStillGivesTheLastBytesAsPalette) {
  PcxSpec s;
  s.encoding = 0;
  s.data = {1, 2, 3, 4, 250, 251, 252, 253};
  s.tail = Palette256(0x77);
  LoadedImage l;
  Load(BuildPcx(s), l);
  ASSERT_FALSE(l.outcome.aborted) << l.outcome.message;
  EXPECT_EQ(RgbAt(l.buffer, 3, 1), Entry(253));
  EXPECT_EQ(RgbAt(l.buffer, 0, 0), Entry(1));
}

TEST(PcxRead, BitPlanesMakeIndicesIntoTheHeaderPalette) {
  // 16 colours: 4 planes of 1 bit; 8 colours: 3 planes.
  for (uint8_t planes : {4, 3}) {
    PcxSpec s;
    s.bits = 1;
    s.planes = planes;
    s.encoding = 0;
    s.width = 8;
    s.height = 1;
    s.lineBytes = 2;
    for (int i = 0; i < 16; ++i) s.palette16.insert(s.palette16.end(), {uint8_t(16 * i), uint8_t(i), 0});
    // Pixel x has index x (plane k holds bit k), pixel 7 also bit 3 when there is a fourth plane.
    const uint8_t lines[4] = {0x55, 0x33, 0x0F, 0x01};
    for (int k = 0; k < planes; ++k) s.data.insert(s.data.end(), {lines[k], 0});
    LoadedImage l;
    Load(BuildPcx(s), l);
    ASSERT_FALSE(l.outcome.aborted) << l.outcome.message;
    EXPECT_EQ(l.params.SampleBits, planes);
    EXPECT_EQ(l.params.SampleCount, 1);
    EXPECT_EQ(l.params.ColorMapCount, 1 << planes);
    EXPECT_EQ(l.buffer.PixelFormat(), px24bgr);
    for (int x = 0; x < 8; ++x) {
      const int index = x + (planes == 4 && x == 7 ? 8 : 0);
      EXPECT_EQ(RgbAt(l.buffer, x, 0), (Rgb3{uint8_t(16 * index), uint8_t(index), 0})) << planes << " planes, " << x;
    }
  }
}

// One plane of 1 bit is black and white: the header palette, whatever it
// holds, neither colours nor inverts the pixels.
TEST(PcxRead, OneBitSinglePlaneIsBlackAndWhiteWhateverThePalette) {
  struct Case {
    const char* name;
    std::vector<uint8_t> palette;
  } cases[] = {
      {"black, white", {0, 0, 0, 255, 255, 255}},
      {"white, black", {255, 255, 255, 0, 0, 0}},
      {"empty palette", {}},
      {"two colours", {0, 0, 128, 255, 255, 0}},
  };
  for (const Case& c : cases) {
    PcxSpec s;
    s.bits = 1;
    s.width = 10;
    s.height = 1;
    s.lineBytes = 2;
    s.encoding = 0;
    s.palette16 = c.palette;
    s.data = {0x80, 0x40};
    LoadedImage l;
    Load(BuildPcx(s), l);
    ASSERT_FALSE(l.outcome.aborted) << c.name << ": " << l.outcome.message;
    EXPECT_EQ(l.buffer.PixelFormat(), px1bit) << c.name;
    EXPECT_EQ(RgbAt(l.buffer, 0, 0), (Rgb3{255, 255, 255})) << c.name;
    EXPECT_EQ(RgbAt(l.buffer, 1, 0), (Rgb3{0, 0, 0})) << c.name;
    EXPECT_EQ(RgbAt(l.buffer, 9, 0), (Rgb3{255, 255, 255})) << c.name;
    EXPECT_EQ(RgbAt(l.buffer, 8, 0), (Rgb3{0, 0, 0})) << c.name;
  }
}

TEST(PcxRead, ResolutionsWithAZeroTakeTheDefault) {
  PcxSpec s;
  s.resX = 300;
  s.resY = 0;
  s.encoding = 0;
  s.data.assign(8, 0);
  s.tail = Palette256();
  LoadedImage l;
  Load(BuildPcx(s), l);
  ASSERT_FALSE(l.outcome.aborted);
  EXPECT_EQ(l.params.ResolutionX, DefaultResolution());
  EXPECT_EQ(l.params.ResolutionY, DefaultResolution());
  s.resY = 150;
  LoadedImage both;
  Load(BuildPcx(s), both);
  EXPECT_EQ(both.params.ResolutionX, 300);
  EXPECT_EQ(both.params.ResolutionY, 150);
}

TEST(PcxRead, BadFilesAbortWithAMessage) {
  PcxSpec good;
  good.data = {0xC8, 1};
  good.tail = Palette256();
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    const char* message;
  };
  std::vector<Case> cases;
  PcxSpec s = good;
  s.manufacturer = 11;
  cases.push_back({"manufacturer", BuildPcx(s), "Not a PCX file"});
  s = good;
  s.bits = 16;
  cases.push_back({"16 bits", BuildPcx(s), "16 bits per plane"});
  s = good;
  s.encoding = 2;
  cases.push_back({"encoding", BuildPcx(s), "encoding 2"});
  s = good;
  s.planes = 2;
  s.tail.clear();
  s.data.assign(64, 0);
  cases.push_back({"two 8-bit planes", BuildPcx(s), "2 planes of 8 bits"});
  s = good;
  s.lineBytes = 3;
  cases.push_back({"lines shorter than the width", BuildPcx(s), "line length 3"});
  s = good;
  s.data = {0xC5, 1};
  cases.push_back({"data ends early", BuildPcx(s), "ends before its image is complete"});
  s = good;
  s.tail.resize(100);
  cases.push_back({"no room for the palette", BuildPcx(s), "256-colour palette"});
  s = good;
  s.width = s.height = s.lineBytes = 60000;
  cases.push_back({"huge with few bytes", BuildPcx(s), "PCX"});
  cases.push_back({"short header", std::vector<uint8_t>(100, 10), "too short"});
  for (const Case& c : cases) {
    LoadedImage l;
    Load(c.file, l);
    EXPECT_TRUE(l.outcome.aborted) << c.name;
    EXPECT_NE(l.outcome.message.find(c.message), std::string::npos) << c.name << ": " << l.outcome.message;
  }
}

TPxBitmap& Picture(TPxBitmap& b, int w, int h, int colours) {
  b.AllocateImage(w, h, px24bgr);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int k = (x / 2 + 3 * y) % colours;
      SetPixel(b, x, y, {uint8_t(k * 50), uint8_t(200 - k * 17), uint8_t(k * 23 + 0xC0 * (k & 1))});
    }
  return b;
}

TEST(PcxWrite, TwentyFourBitsFivePixelsWide) {
  TPxBitmap b;
  Picture(b, 5, 2, 5);
  TIOParams p;
  const std::vector<uint8_t> f = Save(b, p);
  EXPECT_EQ(f[3], 8);
  EXPECT_EQ(f[65], 3);
  EXPECT_EQ(GetLe(f, 66, 2), 6u);
  EXPECT_EQ(GetLe(f, 68, 2), 0u);
  // Each plane line: five pixels encoded, then the literal 0 of the padding.
  LoadedImage l;
  Load(f, l);
  ASSERT_FALSE(l.outcome.aborted) << l.outcome.message;
  size_t at = 128;
  for (int line = 0; line < 6; ++line) {
    size_t pixels = 0;
    while (pixels < 5) {
      const uint8_t c = f.at(at++);
      pixels += c >= 0xC0 ? (at++, c & 0x3F) : 1;
    }
    EXPECT_EQ(pixels, 5u);
    EXPECT_EQ(f.at(at++), 0) << "line " << line;
  }
  EXPECT_EQ(at, f.size());
}

TEST(PcxWrite, OneBitTenPixelsWide) {
  TPxBitmap b;
  b.AllocateImage(10, 3, px1bit);
  b.RowPointer(0)[0] = 0xAA, b.RowPointer(0)[1] = 0x40;
  b.RowPointer(1)[0] = 0xFF, b.RowPointer(1)[1] = 0xC0;
  TIOParams p;
  p.SampleBits = 1;
  p.SampleCount = 1;
  const std::vector<uint8_t> f = Save(b, p);
  EXPECT_EQ(GetLe(f, 66, 2), 2u);
  EXPECT_EQ(f[3], 1);
  EXPECT_EQ(f[65], 1);
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + 16, f.begin() + 22), (std::vector<uint8_t>{0, 0, 0, 255, 255, 255}));
  EXPECT_LE(f.size() - 128, 3u * 4);
  LoadedImage l;
  Load(f, l);
  ASSERT_FALSE(l.outcome.aborted) << l.outcome.message;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 10; ++x) EXPECT_EQ(RgbAt(l.buffer, x, y), RgbAt(b, x, y)) << x << "," << y;
}

// Every depth, with and without run-length coding, reads back as written;
// a picture of two colours keeps them in the 1-bit palette.
TEST(PcxWrite, EveryDepthReadsBack) {
  struct Case {
    int bits, count, colours;
  } cases[] = {{1, 1, 2}, {4, 1, 11}, {8, 1, 70}, {8, 3, 90}};
  for (const Case& c : cases)
    for (bool rle : {true, false}) {
      TPxBitmap b;
      Picture(b, 133, 5, c.colours);
      TIOParams p;
      p.SampleBits = c.bits;
      p.SampleCount = c.count;
      p.PcxCompressed = rle;
      p.PcxVersion = 3;
      LoadedImage l;
      Load(Save(b, p), l);
      ASSERT_FALSE(l.outcome.aborted) << c.bits << ": " << l.outcome.message;
      EXPECT_EQ(l.params.PcxVersion, 3);
      EXPECT_EQ(l.params.PcxCompressed, rle);
      // One plane of 1 bit reads back black and white: the lighter of the
      // picture's two colours (bit 1) white, the darker black.
      auto level = [](Rgb3 c) { return 21 * c.r + 71 * c.g + 8 * c.b; };
      int lightest = 0;
      for (int x = 0; x < 133; ++x) lightest = std::max(lightest, level(RgbAt(b, x, 0)));
      auto expected = [&](int x, int y) {
        if (c.bits != 1) return RgbAt(b, x, y);
        return level(RgbAt(b, x, y)) == lightest ? Rgb3{255, 255, 255} : Rgb3{0, 0, 0};
      };
      int wrong = 0;
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 133; ++x) wrong += !(RgbAt(l.buffer, x, y) == expected(x, y));
      EXPECT_EQ(wrong, 0) << "bits " << c.bits << " x " << c.count << (rle ? " compressed" : "");
    }
}

}  // namespace

namespace {

// A DCX file: the magic, the page offsets ended by 0, then the pages.
std::vector<uint8_t> BuildDcx(const std::vector<std::vector<uint8_t>>& pages) {
  std::vector<uint8_t> f;
  PutLe(f, 987654321, 4);
  size_t at = 4 + 4 * (pages.size() + 1);
  for (const auto& p : pages) {
    PutLe(f, at, 4);
    at += p.size();
  }
  PutLe(f, 0, 4);
  for (const auto& p : pages) f.insert(f.end(), p.begin(), p.end());
  return f;
}

// A DCX file is recognised as PCX and gives its first page, the 256-colour
// palette taken from the end of that page, not of the file.
TEST(PcxRead, DcxFilesGiveTheirFirstPage) {
  PcxSpec first;
  first.encoding = 0;
  first.data = {1, 2, 3, 4, 5, 6, 7, 8};
  first.tail = Palette256();
  PcxSpec second = first;
  second.data = {9, 9, 9, 9, 9, 9, 9, 9};
  second.tail = Palette256(0x0C);
  for (int i = 0; i < 256; ++i) second.tail[1 + 3 * i] = 77;  // a palette of its own
  const std::vector<uint8_t> dcx = BuildDcx({BuildPcx(first), BuildPcx(second)});
  TPxMemoryStream probe(dcx.data(), dcx.size());
  EXPECT_EQ(FindStreamFormat(probe), 4);
  LoadedImage l;
  TPxMemoryStream s(dcx.data(), dcx.size());
  ReadPcxOrDcx(s, l.buffer, l.params, false, l.outcome.pr, static_cast<int64_t>(dcx.size()));
  ASSERT_FALSE(l.outcome.aborted) << l.outcome.message;
  ASSERT_EQ(l.buffer.Width(), 4);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(RgbAt(l.buffer, x, y), Entry(1 + x + 4 * y)) << x << "," << y;
  // A plain PCX file goes through the same entry unchanged.
  LoadedImage plain;
  const std::vector<uint8_t> pcx = BuildPcx(first);
  TPxMemoryStream ps(pcx.data(), pcx.size());
  ReadPcxOrDcx(ps, plain.buffer, plain.params, false, plain.outcome.pr, static_cast<int64_t>(pcx.size()));
  ASSERT_FALSE(plain.outcome.aborted) << plain.outcome.message;
  EXPECT_EQ(RgbAt(plain.buffer, 3, 1), Entry(8));
  // A DCX magic whose first page is no PCX header is not taken for one.
  std::vector<uint8_t> bad = dcx;
  bad[16] = 0;  // the first page's manufacturer byte
  TPxMemoryStream bs(bad.data(), bad.size());
  EXPECT_EQ(FindStreamFormat(bs), 0);
}

}  // namespace
