// The JPEG codec on pictures made here: the start locator, scaling,
// density, markers, colour spaces, the error texts, failures, and files
// written by the encoder measured against libjpeg-turbo's own cjpeg.
#include <gtest/gtest.h>

#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/ioparams.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxstream.h"
#include "formats/libs/jpegcodec.h"
#include "scratchdir.h"

namespace {

// Fills a 24-bit picture with smooth ramps, which JPEG codes with little loss: green grows
// downwards, red to the right and blue follows a sine. Tests can then compare decoded colours
// within small tolerances.
void Paint(TPxBitmap& b, int w, int h) {
  b.SetLocation(pxInMemory);
  b.AllocateImage(w, h, px24bgr);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b.RowPointer(y);
    for (int x = 0; x < w; ++x) {
      // The sine stays within 28 to 228, so the cast to a byte never wraps.
      row[3 * x] = static_cast<uint8_t>(128 + 100 * std::sin(x * 0.05));
      // The last row gets exactly 255: with h = 16, row 15 gives 15 * 255 / 15. The maximum with 1
      // avoids a division by zero for a picture one pixel high, and likewise for the width below.
      row[3 * x + 1] = static_cast<uint8_t>(y * 255 / std::max(1, h - 1));
      row[3 * x + 2] = static_cast<uint8_t>(x * 255 / std::max(1, w - 1));
    }
  }
}

// Copies the three bytes of TColorRec straight into the row, which works because its fields lie in
// the blue, green, red order of px24bgr. Pure red is therefore written {0, 0, 255}.
void PaintFlat(TPxBitmap& b, int w, int h, TColorRec c) {
  b.SetLocation(pxInMemory);
  b.AllocateImage(w, h, px24bgr);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) std::memcpy(b.RowPointer(y) + 3 * x, &c, 3);
}

// The progress record points at the other members of the same object. A copy would keep pointing
// into the original, so an Outcome has to stay where it was constructed.
struct Outcome {
  bool aborted = false;
  std::string message;
  std::string warning;
  TProgressRec pr;
  Outcome() {
    pr.aborted = &aborted;
    pr.message = &message;
    pr.warning = &warning;
  }
};

// For saves that must succeed. Tests that expect a failure call SaveJpegToStream themselves, to
// see the exception or the flag. The bytes are copied out before the local stream is destroyed.
std::vector<uint8_t> Save(TPxBitmap& b, TIOParams& p) {
  TPxMemoryStream s;
  Outcome run;
  SaveJpegToStream(s, b, p, run.pr);
  EXPECT_FALSE(run.aborted) << run.message;
  return std::vector<uint8_t>(s.Data(), s.Data() + s.Size());
}

// Contains an Outcome with its internal pointers, so it is created on the heap and handed around
// by unique_ptr, never by value.
struct Loaded {
  Outcome run;
  TIOParams params;
  TPxBitmap buffer;
};

// The parameters are input as well as output, so setup runs before the load and can plant values
// the reader should use or leave alone. Since setup is a plain function pointer, a lambda passed
// here cannot capture.
std::unique_ptr<Loaded> Load(const std::vector<uint8_t>& bytes, void (*setup)(TIOParams&) = nullptr,
                             bool paramsOnly = false) {
  auto l = std::make_unique<Loaded>();
  if (setup) setup(l->params);
  TPxMemoryStream s(bytes.data(), bytes.size());
  LoadJpegFromStream(s, nullptr, l->buffer, false, paramsOnly, l->run.pr, l->params);
  return l;
}

// Assumes three bytes per pixel and does no range check, so it suits only 24-bit buffers and
// coordinates inside the picture.
TColorRec At(TPxBitmap& b, int x, int y) {
  const uint8_t* p = b.RowPointer(y) + 3 * x;
  return TColorRec{p[0], p[1], p[2]};
}

// The tolerance applies to each channel separately and is inclusive: with tol 6 a difference of 6
// in all three still passes.
bool Near(const TColorRec& a, const TColorRec& b, int tol) {
  return std::abs(a.b - b.b) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.r - b.r) <= tol;
}

// Marker segments of a JPEG file up to the first scan: code and payload.
std::vector<std::pair<int, std::vector<uint8_t>>> Segments(const std::vector<uint8_t>& f) {
  std::vector<std::pair<int, std::vector<uint8_t>>> out;
  // Skips the two bytes of the start-of-image marker, which has no length field.
  size_t pos = 2;
  // Stops at the start of scan (FF DA), because the coded data after it is not divided into
  // segments with lengths.
  while (pos + 4 <= f.size() && f[pos] == 0xFF && f[pos + 1] != 0xDA) {
    // The length is big-endian and counts its own two bytes but not the marker. FF E0 00 10 means
    // 16: a payload of 14 bytes from pos + 4, with the next marker at pos + 18.
    const size_t len = (f[pos + 2] << 8) | f[pos + 3];
    out.emplace_back(f[pos + 1], std::vector<uint8_t>(f.begin() + pos + 4, f.begin() + pos + 2 + len));
    pos += 2 + len;
  }
  return out;
}

// Sees only what Segments returns, so markers after the first start of scan are not counted.
int CountSegments(const std::vector<uint8_t>& f, int code) {
  int n = 0;
  for (auto& [c, d] : Segments(f)) n += c == code;
  return n;
}

// Uses default parameters. Several tests have the default size of 32 by 16 written into their
// loops and checks, so changing it here means changing them.
std::vector<uint8_t> SmallJpeg(int w = 32, int h = 16) {
  TPxBitmap b;
  Paint(b, w, h);
  TIOParams p;
  return Save(b, p);
}

TEST(JpegLocate, JunkBeforeTheStartMarker) {
  const std::vector<uint8_t> jpeg = SmallJpeg();
  // 99 and 100 sit on either side of the limit: a start at offset 99 is still found, one at offset
  // 100 is not.
  for (size_t junk : {size_t{0}, size_t{1}, size_t{99}, size_t{100}, size_t{300}}) {
    SCOPED_TRACE(junk);
    // The filler contains no FF byte, so no part of it can look like a marker.
    std::vector<uint8_t> file(junk, 0x55);
    file.insert(file.end(), jpeg.begin(), jpeg.end());
    TPxMemoryStream s(file.data(), file.size());
    EXPECT_EQ(LocateJpegStart(s), junk < 100 ? static_cast<int64_t>(junk) : -1);
    // The search must put the stream back where it was, whether or not it found a start.
    EXPECT_EQ(s.Position(), 0);
    auto l = Load(file);
    // The load is given the whole file, junk included, so it has to find the start by itself and
    // with the same limit.
    EXPECT_EQ(l->run.aborted, junk >= 100) << l->run.message;
    if (!l->run.aborted) {
      EXPECT_EQ(l->buffer.Width(), 32);
    }
  }
}

// Stray bytes between segments, which libjpeg skips with a warning: the
// file is found and read with the warning outcome and the clean picture;
// bytes FF D8 followed by no marker are no JPEG start.
TEST(JpegLocate, StrayBytesBetweenSegments) {
  const std::vector<uint8_t> jpeg = SmallJpeg();
  const auto segments = Segments(jpeg);
  ASSERT_GE(segments.size(), 2u);
  // Two bytes for the start marker, four for the first segment's marker and length, then its
  // payload. A 14-byte payload gives offset 20.
  const size_t afterFirst = 2 + 4 + segments[0].second.size();
  size_t beforeScan = 2;
  // Adds up all the segments, so it ends at the offset of the FF DA that opens the scan.
  for (const auto& [code, data] : segments) beforeScan += 4 + data.size();
  // at is the offset where the stray bytes go in. The case with a stuffed FF matters because FF 00
  // is no marker, so the search has to continue past it.
  struct Case {
    const char* what;
    size_t at;
    std::vector<uint8_t> stray;
    bool found;
  } cases[] = {
      {"after the start of image", 2, {0, 0, 0}, true},
      {"after the start of image, with a stuffed FF", 2, {0x12, 0xFF, 0x00, 0x34}, true},
      {"between the first two segments", afterFirst, {0, 0, 0}, true},
      {"before the scan", beforeScan, {0x12, 0x34}, true},
      {"too many after the start of image", 2, std::vector<uint8_t>(80, 0x11), false},
  };
  // Stray bytes between segments leave the coded data untouched, so the pictures below must be
  // equal to the byte, not just close.
  auto clean = Load(jpeg);
  ASSERT_FALSE(clean->run.aborted) << clean->run.message;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> file = jpeg;
    file.insert(file.begin() + static_cast<std::ptrdiff_t>(c.at), c.stray.begin(), c.stray.end());
    TPxMemoryStream s(file.data(), file.size());
    // The junk goes in behind the start marker, so a file that is found still starts at 0.
    EXPECT_EQ(LocateJpegStart(s), c.found ? 0 : -1);
    auto l = Load(file);
    EXPECT_EQ(l->run.aborted, !c.found) << l->run.message;
    if (!c.found) continue;
    // The warning text arrives through the progress record while aborted stays false.
    EXPECT_NE(l->run.warning.find("extraneous bytes"), std::string::npos) << l->run.warning;
    ASSERT_EQ(l->buffer.Width(), 32);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 32; ++x) ASSERT_EQ(At(l->buffer, x, y), At(clean->buffer, x, y)) << x << "," << y;
  }
  // FF D8 and no marker after it: random data, not a JPEG start.
  std::vector<uint8_t> noise = {0xFF, 0xD8, 0x00, 0x11, 0xFF, 0x00, 0x22};
  // Padded to 200 bytes, so the search has plenty of data to look through and is not ended by a
  // very short stream.
  noise.resize(200, 0x33);
  TPxMemoryStream s(noise.data(), noise.size());
  EXPECT_EQ(LocateJpegStart(s), -1);
}

TEST(JpegLoad, AutomaticAndFixedScaling) {
  TPxBitmap b;
  Paint(b, 1000, 800);
  TIOParams p;
  const std::vector<uint8_t> file = Save(b, p);
  // loadScale 0 picks the scale from the wanted size: the largest denominator whose result still
  // covers it. For 200x200, 1/4 gives 250x200, which is enough, while 1/8 gives 125x100, which is
  // not. Values 1 to 4 fix the denominator at 1, 2, 4 or 8, and the last row shows that a fixed
  // value overrides the wanted size.
  struct Case {
    int loadScale, wantW, wantH;
    int denominator, width, height;
  };
  const Case cases[] = {
      {0, 200, 200, 4, 250, 200},   {0, 100, 100, 8, 125, 100}, {0, 2000, 2000, 1, 1000, 800},
      {0, 0, 0, 1, 1000, 800},      {0, 500, 400, 2, 500, 400}, {2, 0, 0, 2, 500, 400},
      {3, 0, 0, 4, 250, 200},       {4, 0, 0, 8, 125, 100},     {1, 100, 100, 1, 1000, 800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.loadScale << " " << c.wantW << "x" << c.wantH);
    auto l = std::make_unique<Loaded>();
    l->params.JpegLoadScale = static_cast<uint8_t>(c.loadScale);
    // Before the load these two fields hold the wanted size, afterwards the size actually
    // produced. Zero in both asks for no reduction.
    l->params.ImageWidth = c.wantW;
    l->params.ImageHeight = c.wantH;
    TPxMemoryStream s(file.data(), file.size());
    LoadJpegFromStream(s, nullptr, l->buffer, false, false, l->run.pr, l->params);
    ASSERT_FALSE(l->run.aborted) << l->run.message;
    EXPECT_EQ(l->params.JpegScaleUsed, c.denominator);
    EXPECT_EQ(l->buffer.Width(), c.width);
    EXPECT_EQ(l->buffer.Height(), c.height);
    EXPECT_EQ(l->params.ImageWidth, c.width);
    // The original size stays that of the file whatever scale was used.
    EXPECT_EQ(l->params.JpegOriginalWidth, 1000);
    EXPECT_EQ(l->params.JpegOriginalHeight, 800);
  }
}

// A JFIF header with the given density, patched into a file the encoder
// wrote (the APP0 segment follows SOI).
std::vector<uint8_t> WithDensity(int unit, int x, int y) {
  std::vector<uint8_t> f = SmallJpeg();
  // The offsets below are right only if APP0 comes directly after the start marker, so its code is
  // checked at offset 3.
  EXPECT_EQ(f[3], 0xE0);
  // Four bytes of markers and two of length come first, then seven payload bytes: "JFIF" with its
  // zero and a two-byte version. That puts the unit at offset 13, followed by both densities, high
  // byte first.
  f[4 + 2 + 7] = static_cast<uint8_t>(unit);
  f[4 + 2 + 8] = static_cast<uint8_t>(x >> 8);
  f[4 + 2 + 9] = static_cast<uint8_t>(x);
  f[4 + 2 + 10] = static_cast<uint8_t>(y >> 8);
  f[4 + 2 + 11] = static_cast<uint8_t>(y);
  return f;
}

TEST(JpegLoad, DensityUnits) {
  // For unit 2, 118 * 2.54 is 299.72 and becomes 299, and 40 * 2.54 is 101.6 and becomes 101;
  // rounding would give 300 and 102.
  struct Case {
    int unit, x, y;
    int dpiX, dpiY;
  };
  const Case cases[] = {
      {1, 300, 72, 300, 72},  // dots per inch as they stand
      {2, 118, 40, 299, 101},  // dots per centimetre x 2.54, truncated
      {2, 119, 119, 302, 302},
      {0, 1, 1, 0, 0},  // aspect ratio only: no resolution (the load gives the default)
      {0, 2, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "unit " << c.unit << " " << c.x);
    // The density is in the header, so reading the parameters alone is enough.
    auto l = Load(WithDensity(c.unit, c.x, c.y), nullptr, true);
    ASSERT_FALSE(l->run.aborted) << l->run.message;
    EXPECT_EQ(l->params.ResolutionX, c.dpiX);
    EXPECT_EQ(l->params.ResolutionY, c.dpiY);
  }
  // Unknown units leave the resolution as it was.
  auto l = Load(WithDensity(7, 5, 5), [](TIOParams& p) { p.SetResolutionX(123); }, true);
  EXPECT_EQ(l->params.ResolutionX, 123);
}

TEST(JpegSave, DensityFromTheResolution) {
  TPxBitmap b;
  Paint(b, 16, 16);
  TIOParams p;
  // A resolution of 0 means none is set, and the encoder then writes the default. Each axis is
  // treated by itself, so 300 survives in the other one.
  p.SetResolutionX(0);
  p.SetResolutionY(300);
  const std::vector<uint8_t> f = Save(b, p);
  const auto app0 = Segments(f).at(0);
  ASSERT_EQ(app0.first, 0xE0);
  // Payload offset 7 holds the unit, and 1 means dots per inch. The densities follow at 8 and 10
  // as big-endian pairs.
  EXPECT_EQ(app0.second[7], 1);
  EXPECT_EQ((app0.second[8] << 8) | app0.second[9], DefaultResolution());
  EXPECT_EQ((app0.second[10] << 8) | app0.second[11], 300);
}

// The first APP0 (the JFIF header) is not kept, a second one is; markers
// are written back in order; an APP14 in the list is never copied.
TEST(JpegMarkers, App0AndApp14Handling) {
  TPxBitmap b;
  Paint(b, 16, 16);
  TIOParams p;
  const uint8_t jfxx[] = {'J', 'F', 'X', 'X', 0, 0x13};
  const uint8_t exif[] = {'E', 'x', 'i', 'f', 0, 0, 1, 2};
  const uint8_t adobe[] = {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 1};
  const uint8_t note[] = {'h', 'i'};
  // The order of these calls is the order in which the markers must come back after the round
  // trip.
  p.JpegMarkers.Append(0xE0, jfxx, sizeof jfxx);
  p.JpegMarkers.Append(0xE1, exif, sizeof exif);
  p.JpegMarkers.Append(0xEE, adobe, sizeof adobe);
  p.JpegMarkers.Append(0xFE, note, sizeof note);
  const std::vector<uint8_t> f = Save(b, p);
  // With these parameters the encoder adds no Adobe marker of its own, so a single APP14 here
  // could only be the one from the list.
  EXPECT_EQ(CountSegments(f, 0xEE), 0);
  // One is the JFIF header the encoder writes itself, the other the JFXX block from the list.
  EXPECT_EQ(CountSegments(f, 0xE0), 2);

  auto l = Load(f);
  ASSERT_FALSE(l->run.aborted) << l->run.message;
  const TPxMarkerList& m = l->params.JpegMarkers;
  // JFXX, Exif and the comment remain, so the indices below count only markers that were kept.
  ASSERT_EQ(m.Count(), 3);
  EXPECT_EQ(m.MarkerCode(0), 0xE0);
  EXPECT_EQ(std::vector<uint8_t>(m.MarkerData(0), m.MarkerData(0) + m.MarkerLength(0)),
            std::vector<uint8_t>(jfxx, jfxx + sizeof jfxx));
  EXPECT_EQ(m.MarkerCode(1), 0xE1);
  EXPECT_EQ(m.MarkerCode(2), 0xFE);
  EXPECT_EQ(m.MarkerLength(2), 2u);
}

// Each colour space written and read back: what the header reports, the
// file's component count, and colours within the loss of the coding.
TEST(JpegColourSpaces, RoundTrips) {
  struct Case {
    int space;
    int components;  // in the file's SOF
    int adobeMarkers;
    int sampleCount;
  };
  const Case cases[] = {
      // RGB, CMYK and YCCK need the Adobe marker to name their transform.
      {0, 3, 1, 3}, {1, 1, 0, 1}, {2, 3, 0, 3}, {3, 4, 1, 4}, {4, 4, 1, 4},
  };
  // Given as blue, green, red: pure red, a green, a bluish tone and a grey.
  const TColorRec colours[] = {{0, 0, 255}, {0, 200, 0}, {180, 40, 20}, {90, 90, 90}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.space);
    TPxBitmap b;
    b.SetLocation(pxInMemory);
    b.AllocateImage(64, 16, px24bgr);
    // Four vertical bars, each 16 pixels wide and starting at a multiple of 16. No 8x8 block
    // contains two colours, even when the chroma is halved, which keeps the coding loss small.
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 64; ++x) std::memcpy(b.RowPointer(y) + 3 * x, &colours[x / 16], 3);
    TIOParams p;
    p.JpegColorSpace = static_cast<uint8_t>(c.space);
    p.JpegQuality = 95;
    const std::vector<uint8_t> f = Save(b, p);
    EXPECT_EQ(CountSegments(f, 0xEE), c.adobeMarkers);
    for (auto& [code, data] : Segments(f))
      if (code == 0xC0) {
        // The frame header's payload starts with one byte of precision and two each of height and
        // width, so the component count is at index 5.
        EXPECT_EQ(data[5], c.components);
      }

    auto l = Load(f);
    ASSERT_FALSE(l->run.aborted) << l->run.message;
    EXPECT_EQ(l->params.JpegColorSpace, c.space);
    EXPECT_EQ(l->params.SampleCount, c.sampleCount);
    for (int i = 0; i < 4; ++i) {
      TColorRec want = colours[i];
      // A greyscale file has lost the colour, so the test only demands that all three channels are
      // equal.
      if (c.space == 1) {
        const uint8_t g = At(l->buffer, 16 * i + 8, 8).g;
        EXPECT_EQ(At(l->buffer, 16 * i + 8, 8), (TColorRec{g, g, g}));
        continue;
      }
      // Sampled at the middle of each bar, at x = 8, 24, 40 and 56, away from the edges where
      // neighbouring colours could mix.
      EXPECT_TRUE(Near(At(l->buffer, 16 * i + 8, 8), want, 6))
          << "colour " << i << ": got " << int(At(l->buffer, 16 * i + 8, 8).r) << ","
          << int(At(l->buffer, 16 * i + 8, 8).g) << "," << int(At(l->buffer, 16 * i + 8, 8).b);
    }
  }
}

TEST(JpegSave, OneBitBufferThroughACopy) {
  TPxBitmap b;
  b.AllocateImage(16, 8, px1bit);
  // 0xF0 sets the first four pixels of each byte and clears the next four. The two bytes cover all
  // 16 pixels, so x = 1 is white and x = 6 is black.
  for (int y = 0; y < 8; ++y) b.RowPointer(y)[0] = b.RowPointer(y)[1] = 0xF0;
  TIOParams p;
  p.JpegQuality = 100;
  const std::vector<uint8_t> f = Save(b, p);
  // Saving must not convert the caller's bitmap in place.
  EXPECT_EQ(b.PixelFormat(), px1bit);
  auto l = Load(f);
  ASSERT_FALSE(l->run.aborted);
  EXPECT_TRUE(Near(At(l->buffer, 1, 1), TColorRec{255, 255, 255}, 8));
  EXPECT_TRUE(Near(At(l->buffer, 6, 1), TColorRec{0, 0, 0}, 8));
}

TEST(JpegLoad, RawYCbCrAndParametersOnly) {
  TPxBitmap b;
  PaintFlat(b, 16, 16, TColorRec{0, 0, 255});
  TIOParams p;
  p.JpegQuality = 100;
  const std::vector<uint8_t> f = Save(b, p);
  auto raw = std::make_unique<Loaded>();
  TPxMemoryStream s(f.data(), f.size());
  // The first flag asks for the decoded YCbCr samples without conversion to RGB. They arrive in
  // the order Y, Cb, Cr.
  LoadJpegFromStream(s, nullptr, raw->buffer, true, false, raw->run.pr, raw->params);
  ASSERT_FALSE(raw->run.aborted);
  // Byte 12 is the start of pixel 4. For pure red, Y is 0.299 * 255, about 76, Cb is 128 - 0.169 *
  // 255, about 85, and Cr reaches the upper limit of 255.
  const uint8_t* px = raw->buffer.RowPointer(4) + 12;
  EXPECT_NEAR(px[0], 76, 2);   // Y of pure red
  EXPECT_NEAR(px[1], 85, 2);   // Cb
  EXPECT_NEAR(px[2], 255, 2);  // Cr

  auto only = Load(f, nullptr, true);
  EXPECT_FALSE(only->run.aborted);
  // The size is known from the header although no pixels were allocated.
  EXPECT_FALSE(only->buffer.HasPixels());
  EXPECT_EQ(only->params.ImageWidth, 16);
  EXPECT_EQ(only->params.ColorMapCount, 0);
}

// An abbreviated stream of tables read before an abbreviated image (the
// layout of JPEG-compressed TIFF files).
TEST(JpegLoad, TablesStreamBeforeTheImage) {
  const std::vector<uint8_t> full = SmallJpeg();
  // Split the full file: tables (DQT, DHT) into one stream, the rest into
  // the other.
  std::vector<uint8_t> tables = {0xFF, 0xD8}, image = {0xFF, 0xD8};
  size_t pos = 2;
  // Copies whole segments up to the start of scan and sorts them by code: DB (quantisation) and C4
  // (Huffman) go to the tables, the others to the image.
  while (full[pos + 1] != 0xDA) {
    const size_t len = (full[pos + 2] << 8) | full[pos + 3];
    auto& to = full[pos + 1] == 0xDB || full[pos + 1] == 0xC4 ? tables : image;
    to.insert(to.end(), full.begin() + pos, full.begin() + pos + 2 + len);
    pos += 2 + len;
  }
  // From the start of scan to the end of the file, so this stream already has its end marker. The
  // tables stream has to be given one.
  image.insert(image.end(), full.begin() + pos, full.end());
  tables.insert(tables.end(), {0xFF, 0xD9});

  // Proves that the image really depends on the other stream. The missing quantisation tables are
  // what stops it; missing Huffman tables alone can be replaced by the standard ones.
  auto alone = Load(image);
  EXPECT_TRUE(alone->run.aborted);
  auto both = std::make_unique<Loaded>();
  TPxMemoryStream t(tables.data(), tables.size()), s(image.data(), image.size());
  LoadJpegFromStream(s, &t, both->buffer, false, false, both->run.pr, both->params);
  ASSERT_FALSE(both->run.aborted) << both->run.message;
  // Moving the tables changes no coded data, so the rows must be identical, not merely close.
  auto reference = Load(full);
  for (int y = 0; y < 16; ++y)
    EXPECT_EQ(std::memcmp(both->buffer.RowPointer(y), reference->buffer.RowPointer(y), 32 * 3), 0);
}

TEST(JpegErrors, MessageTextsShowParametersAsQuestionMarks) {
  // The texts come from the library's message table, which jpeg_std_error attaches to the manager.
  // No compressor or decompressor is needed.
  jpeg_error_mgr err;
  jpeg_std_error(&err);
  EXPECT_EQ(JpegMessageText(err, 0), "Bogus message code ?");
  EXPECT_EQ(JpegMessageText(err, JERR_BAD_COMPONENT_ID), "Invalid component ID ? in SOS");
  // Each placeholder becomes one question mark, whatever its format or width.
  EXPECT_EQ(JpegMessageText(err, JERR_NO_SOI), "Not a JPEG file: starts with 0x? 0x?");
  // Codes beyond either end of the table give a fixed text instead of an index outside it.
  EXPECT_EQ(JpegMessageText(err, 100000), "Corrupted");
  EXPECT_EQ(JpegMessageText(err, -1), "Corrupted");
}

TEST(JpegErrors, DamagedAndTruncatedFiles) {
  const std::vector<uint8_t> good = SmallJpeg(64, 64);
  // A frame header that claims 0 components.
  std::vector<uint8_t> badSof = good;
  // The component count lies nine bytes after the FF of the frame marker: two of marker, two of
  // length and five of precision, height and width. The loop bound keeps that byte inside the
  // file.
  for (size_t i = 2; i + 9 < badSof.size(); ++i)
    if (badSof[i] == 0xFF && badSof[i + 1] == 0xC0) badSof[i + 9] = 0;
  auto l = Load(badSof);
  EXPECT_TRUE(l->run.aborted);
  // Only the fixed beginning is checked, as the rest is the library's own text.
  EXPECT_NE(l->run.message.find("The JPEG file cannot be read: "), std::string::npos) << l->run.message;

  // Only the start marker: the data ends before the header.
  auto header = Load({0xFF, 0xD8, 0xFF});
  // Data that ends inside the header aborts the load, whereas the scan cut short below only
  // produces warnings.
  EXPECT_TRUE(header->run.aborted);

  // Cut in the middle of the scan: the library finishes the image from what
  // there is and counts warnings.
  std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() * 3 / 4));
  auto part = Load(cut);
  EXPECT_FALSE(part->run.aborted) << part->run.message;
  EXPECT_GT(part->params.JpegWarningCount, 0);
  EXPECT_NE(part->params.JpegWarningCode, 0);
  // The uncut file is the control: it gives no warnings, so those above come from the cut.
  auto whole = Load(good);
  EXPECT_EQ(whole->params.JpegWarningCount, 0);
}

TEST(JpegErrors, EncoderRaisesTheLibrarysMessage) {
  TPxBitmap b;
  Paint(b, 8, 8);
  TIOParams p;
  // The 16-bit length field counts itself, so a payload can have at most 65533 bytes.
  std::vector<uint8_t> big(65535, 'x');  // more than a segment can carry with its length field
  p.JpegMarkers.Append(0xE2, big.data(), big.size());
  TPxMemoryStream s;
  Outcome run;
  try {
    // An error inside the encoder is thrown as well as recorded: the exception carries the
    // library's text, and the aborted flag is already set when it is caught.
    SaveJpegToStream(s, b, p, run.pr);
    ADD_FAILURE() << "no exception";
  } catch (const EPxJpegException& e) {
    EXPECT_STREQ(e.what(), "Bogus marker length");
    EXPECT_TRUE(run.aborted);
  }
}

// Behaves like a disk that fills up: it accepts bytes up to the limit and then reports short
// writes.
class FullAfter : public TPxMemoryStream {
 public:
  explicit FullAfter(size_t limit) : limit_(limit) {}
  size_t Write(const void* buffer, size_t count) override {
    const size_t used = static_cast<size_t>(Size());
    // With a limit of 70000 and 69000 bytes used, a write of 4096 stores 1000. Checking used
    // against the limit first keeps the unsigned subtraction from wrapping.
    return TPxMemoryStream::Write(buffer, used >= limit_ ? 0 : std::min(count, limit_ - used));
  }

 private:
  size_t limit_;
};

TEST(JpegSave, ShortWriteStopsAfterTheCurrentRow) {
  TPxBitmap b;
  Paint(b, 2000, 2000);
  TIOParams p;
  // A large picture at top quality needs far more than 70000 bytes, so the stream fills up while
  // rows are still being written.
  p.JpegQuality = 100;
  FullAfter s(70000);
  Outcome run;
  int calls = 0;
  run.pr.callback = [&](void*, int) { ++calls; };
  SaveJpegToStream(s, b, p, run.pr);
  EXPECT_TRUE(run.aborted);
  // The picture has 2000 rows, so fewer progress calls show that encoding stopped early. Unlike an
  // encoder error, a short write is reported through the flag without an exception.
  EXPECT_LT(calls, 2000);
}

// Files from our encoder, decoded by djpeg, are as close to the picture as
// cjpeg's at the same quality.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // Sums the squared differences over all channels of a, so b must be at least as long.
  double se = 0;
  for (size_t i = 0; i < a.size(); ++i) se += (a[i] - b[i]) * (a[i] - b[i]);
  // The size divided by the sum is the inverse of the mean squared error; a mean of 1 gives about
  // 48.1 dB. The small minimum keeps identical pictures from dividing by zero.
  return 10 * std::log10(255.0 * 255.0 * a.size() / std::max(se, 1e-9));
}

std::vector<uint8_t> PpmPixels(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, max = 0;
  f >> magic >> w >> h >> max;
  // Exactly one whitespace byte separates the header from the pixels. The formatted reads leave it
  // in the stream, and without this call every sample would be shifted by one.
  f.get();
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 3);
  f.read(reinterpret_cast<char*>(px.data()), static_cast<std::streamsize>(px.size()));
  return px;
}

TEST(JpegSave, QualityMatchesCjpeg) {
  ScratchDir dir;
  TPxBitmap b;
  Paint(b, 320, 240);
  std::vector<uint8_t> rgb;
  {
    // The inner scope closes the file, so all of it is on disk before cjpeg reads it.
    std::ofstream ppm(dir / "in.ppm", std::ios::binary);
    ppm << "P6\n320 240\n255\n";
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 320; ++x) {
        // PPM stores red first while the bitmap stores blue first. The same swapped bytes serve
        // later as the original in both comparisons.
        const TColorRec c = At(b, x, y);
        rgb.insert(rgb.end(), {c.r, c.g, c.b});
      }
    ppm.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  }
  for (int quality : {30, 80, 95}) {
    SCOPED_TRACE(quality);
    TIOParams p;
    p.JpegQuality = quality;
    const std::vector<uint8_t> ours = Save(b, p);
    // The temporary stream is closed at the end of this statement, before djpeg opens the file.
    std::ofstream(dir / "ours.jpg", std::ios::binary).write(reinterpret_cast<const char*>(ours.data()), ours.size());
    const std::string q = std::to_string(quality), d = dir.path().string();
    ASSERT_EQ(std::system(("/usr/bin/cjpeg -quality " + q + " -outfile '" + d + "/theirs.jpg' '" + d + "/in.ppm'").c_str()), 0);
    // Both JPEG files go through the same decoder, so a difference in the results comes from the
    // encoders.
    ASSERT_EQ(std::system(("/usr/bin/djpeg -ppm -outfile '" + d + "/ours.ppm' '" + d + "/ours.jpg'").c_str()), 0);
    ASSERT_EQ(std::system(("/usr/bin/djpeg -ppm -outfile '" + d + "/theirs.ppm' '" + d + "/theirs.jpg'").c_str()), 0);
    const double psnrOurs = Psnr(rgb, PpmPixels(dir / "ours.ppm"));
    const double psnrTheirs = Psnr(rgb, PpmPixels(dir / "theirs.ppm"));
    // Allows 0.01 dB for small numeric differences. The fixed floor of 25 dB below still catches a
    // case where both results are poor.
    EXPECT_GE(psnrOurs, psnrTheirs - 0.01);
    EXPECT_GT(psnrOurs, 25.0);
  }
}

}  // namespace
