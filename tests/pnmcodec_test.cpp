// The PNM reader and writer on small hand-written files: header tokens and
// comments, sample scaling, the plain and raw rasters, damaged headers and
// data, and the exact header the writer produces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ioparams.h"
#include "core/pxstream.h"
#include "formats/raster/pnmcodec.h"
#include "rastercodec_util.h"

namespace {

// An abort does not end the test here: ReadPnm reports through the progress record inside
// out.outcome, so callers check aborted before they look at pixels.
void Load(const std::string& bytes, LoadedImage& out, bool paramsOnly = false) {
  TPxMemoryStream s(bytes.data(), bytes.size());
  ReadPnm(s, out.buffer, out.params, paramsOnly, out.outcome.pr);
}

// The check is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
// value. After an abort the bytes written so far still come back and the test goes on.
std::string Save(TPxBitmap& buffer, TIOParams& params) {
  TPxMemoryStream s;
  CodecOutcome o;
  WritePnm(s, buffer, params, o.pr);
  EXPECT_FALSE(o.aborted) << o.message;
  return std::string(reinterpret_cast<const char*>(s.Data()), static_cast<size_t>(s.Size()));
}

// Every variant's sample scaling: (value x 255) div maximum, also for P6
// (which must not be read unscaled) and for two-byte samples.
TEST(PnmRead, SamplesAreScaledByTheirMaximumInEveryVariant) {
  // Division truncates: 7 of 15 gives 1785 / 15 = 119, 50 of 100 gives 127.5 and so 127, and
  // 0x0064 of 1000 gives 25.5 and so 25. A sample above the maximum is held at 255, as 64 of 15
  // would give 1088. The raw files pass their length explicitly since a zero byte would otherwise
  // end the string early.
  struct Case {
    const char* name;
    std::string file;
    Rgb3 first, second;
  } cases[] = {
      {"P2 max 15", "P2 2 1 15 15 7", {255, 255, 255}, {119, 119, 119}},
      {"P5 max 15", std::string("P5 2 1 15\n\x0F\x07", 12), {255, 255, 255}, {119, 119, 119}},
      {"P3 max 100", "P3 2 1 100 100 50 0  1 2 3", {255, 127, 0}, {2, 5, 7}},
      {"P6 max 100", std::string("P6 2 1 100\n\x64\x32\x00\x01\x02\x03", 17), {255, 127, 0}, {2, 5, 7}},
      {"P5 16-bit", std::string("P5 2 1 65535\n\xFF\xFF\x80\x00", 17), {255, 255, 255}, {127, 127, 127}},
      {"P6 16-bit max 1000", std::string("P6 2 1 1000\n\x03\xE8\x01\xF4\x00\x00\x00\x64\x00\x0A\x00\x01", 24),
       {255, 127, 0}, {25, 2, 0}},
      {"P5 value above max", std::string("P5 1 1 15\n\x40", 11), {255, 255, 255}, {255, 255, 255}},
      {"P6 max 255 direct", std::string("P6 2 1 255\n\x01\x02\x03\xFA\xFB\xFC", 17), {1, 2, 3}, {250, 251, 252}},
  };
  for (const Case& c : cases) {
    LoadedImage l;
    Load(c.file, l);
    ASSERT_FALSE(l.outcome.aborted) << c.name << ": " << l.outcome.message;
    EXPECT_EQ(RgbAt(l.buffer, 0, 0), c.first) << c.name;
    // The one-pixel case has no second pixel, so its second colour is just a filler.
    if (l.buffer.Width() > 1) {
      EXPECT_EQ(RgbAt(l.buffer, 1, 0), c.second) << c.name;
    }
  }
}

TEST(PnmRead, PlainBitmapTakesOnlyZerosAndOnesAnywhereInTheText) {
  LoadedImage l;
  // In the raster the 2, the 3 and the x are skipped and digits need no space between them, which
  // leaves 0 1 0 for the first row and 1 0 1 for the second. A 0 is white.
  Load("P1\n# c\n3 2\n0120 3\n1x0 1", l);
  ASSERT_FALSE(l.outcome.aborted) << l.outcome.message;
  EXPECT_EQ(l.buffer.PixelFormat(), px1bit);
  const bool white[2][3] = {{true, false, true}, {false, true, false}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(RgbAt(l.buffer, x, y).r == 255, white[y][x]) << x << "," << y;
  EXPECT_EQ(l.params.PnmComments, std::vector<std::string>{"c"});
}

TEST(PnmRead, RawBitmapHasOneForBlack) {
  LoadedImage l;
  // Ten pixels take two bytes a row. In row 0, 0x80 blackens pixel 0 and 0x40 in the second byte
  // blackens pixel 9, while pixel 8 stays white; row 1 is all black. The length is 8 header bytes
  // plus 4 of raster.
  Load(std::string("P4 10 2\n\x80\x40\xFF\xC0", 12), l);
  ASSERT_FALSE(l.outcome.aborted) << l.outcome.message;
  ASSERT_EQ(l.buffer.PixelFormat(), px1bit);
  EXPECT_EQ(RgbAt(l.buffer, 0, 0).r, 0);
  EXPECT_EQ(RgbAt(l.buffer, 1, 0).r, 255);
  EXPECT_EQ(RgbAt(l.buffer, 9, 0).r, 0);
  EXPECT_EQ(RgbAt(l.buffer, 8, 0).r, 255);
  EXPECT_EQ(RgbAt(l.buffer, 9, 1).r, 0);
  // The padding bits of the buffer row stay 0 (white in the file's sense).
  EXPECT_EQ(l.buffer.RowPointer(0)[1] & 0x3F, 0);
}

TEST(PnmRead, CommentsAnywhereInTheHeaderAreListedTrimmed) {
  LoadedImage l;
  // The comments stand after the magic, between width and height, and before the maximum, so each
  // gap between header tokens is tried.
  Load("P2\n#  first  \n2 # between\n1\n#third\n255\n10 20", l);
  ASSERT_FALSE(l.outcome.aborted) << l.outcome.message;
  EXPECT_EQ(l.params.PnmComments, (std::vector<std::string>{"first", "between", "third"}));
  EXPECT_EQ(l.params.ImageWidth, 2);
  EXPECT_EQ(l.params.ImageHeight, 1);
  EXPECT_EQ(RgbAt(l.buffer, 1, 0).g, 20);
}

TEST(PnmRead, CommentsInsidePlainSamplesAreSkipped) {
  LoadedImage l;
  // If the comment were read as data, the 99 in it would become the second sample and push the 2
  // and 3 along.
  Load("P2 3 1 255 1 # not a sample 99\n2 3", l);
  ASSERT_FALSE(l.outcome.aborted) << l.outcome.message;
  EXPECT_EQ(RgbAt(l.buffer, 1, 0).r, 2);
  EXPECT_EQ(RgbAt(l.buffer, 2, 0).r, 3);
}

TEST(PnmRead, ParametersOnlyFillsTheRecordAndLeavesTheBufferAlone) {
  LoadedImage l;
  // The file stops after its header. Reading just the parameters must succeed without needing any
  // raster.
  Load("P3 7 5 255\n", l, true);
  EXPECT_FALSE(l.outcome.aborted);
  EXPECT_EQ(l.params.ImageWidth, 7);
  EXPECT_EQ(l.params.SampleCount, 3);
  EXPECT_EQ(l.params.SampleBits, 8);
  EXPECT_FALSE(l.buffer.HasPixels());
}

TEST(PnmRead, BadFilesAbortWithAMessage) {
  // Each message is matched as a substring, so the rest of the wording may change. "P5 4" ends
  // before its height and counts as having no valid size. The last row has a well-formed header,
  // but its size calls for nearly 10^10 pixels from one byte of data.
  struct Case {
    const char* file;
    const char* message;
  } cases[] = {
      {"P5 0 4 255\n", "no valid width and height"},
      {"P5 4 x 255\n", "no valid width and height"},
      {"P5 4", "no valid width and height"},
      {"P7 4 4 255\n", "is not a PNM magic"},
      {"P5 4 4 0\n", "maximum sample value 0"},
      {"P5 4 4 70000\n", "maximum sample value 70000"},
      {"P5 99999 99999 255\n\x01", "PNM"},
  };
  for (const Case& c : cases) {
    LoadedImage l;
    Load(c.file, l);
    EXPECT_TRUE(l.outcome.aborted) << c.file;
    EXPECT_NE(l.outcome.message.find(c.message), std::string::npos) << c.file << ": " << l.outcome.message;
  }
}

// A raster cut short keeps the pixels read, leaves the rest black and
// succeeds with a warning, in every variant.
TEST(PnmRead, CutOffRastersKeepWhatWasReadWithAWarning) {
  // A pixel counts as read only when all its samples are there: in the P3 row the lone 6 is
  // dropped and the second pixel stays black. In the 16-bit P6 row, 0x0102 is 258 and scales to 1,
  // and the seventh byte is half a sample. Missing bitmap pixels are black too, although a 0 in
  // the file means white.
  struct Case {
    std::string file;
    Rgb3 first, last;  // pixel (0, 0) and the last pixel of the picture
  } cases[] = {
      {"P5 2 2 255\nabc", {97, 97, 97}, {0, 0, 0}},
      {"P2 2 2 255 1 2 3", {1, 1, 1}, {0, 0, 0}},
      {"P1 2 2 0 1 0", {255, 255, 255}, {0, 0, 0}},
      {"P4 8 2\n\x0F", {255, 255, 255}, {0, 0, 0}},
      {"P3 2 1 255 9 8 7 6", {9, 8, 7}, {0, 0, 0}},
      {"P6 1 2 65535\n\x01\x02\x03\x04\x05\x06\x07", {1, 3, 5}, {0, 0, 0}},
      {"P6 1 2 255\n\x01\x02\x03\x04", {1, 2, 3}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    LoadedImage l;
    Load(c.file, l);
    EXPECT_FALSE(l.outcome.aborted) << l.outcome.message;
    EXPECT_NE(l.outcome.warning.find("ends before its image is complete"), std::string::npos) << l.outcome.warning;
    ASSERT_TRUE(l.buffer.HasPixels());
    EXPECT_EQ(RgbAt(l.buffer, 0, 0), c.first);
    EXPECT_EQ(RgbAt(l.buffer, l.buffer.Width() - 1, l.buffer.Height() - 1), c.last);
  }
  // The counterpart: a raster of exactly the right length must give no warning at all.
  LoadedImage whole;
  Load("P5 2 1 255\nab", whole);
  EXPECT_FALSE(whole.outcome.aborted);
  EXPECT_EQ(whole.outcome.warning, "");
}

TEST(PnmDetect, AcceptsAPixmapHeaderAndRejectsOtherMagics) {
  // Detection looks past the magic: a zero width or a header that stops after the width is
  // refused, while P4 passes without a maximum value. An empty stream must simply answer false.
  struct Case {
    std::string bytes;
    bool pnm;
  } cases[] = {
      {"P6 3 2 255\n", true},
      {"P6\n# c\n3\n2\n255\n", true},
      {"P4 8 1\n\xFF", true},
      {"P7 3 2 255\n", false},
      {"P6 0 2 255\n", false},
      {"P6 3", false},
      {"BM6 3 2", false},
      {"", false},
  };
  for (const Case& c : cases) {
    TPxMemoryStream s(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(IsPnm(s), c.pnm) << c.bytes;
  }
}

TEST(PnmWrite, HeadersCarryCommentsBeforeTheWidth) {
  TPxBitmap b;
  b.AllocateImage(640, 480, px24bgr);
  TIOParams p;
  // The buffer stays 24-bit throughout; SampleCount alone moves the output from P5 to P6.
  p.SampleBits = 8;
  p.SampleCount = 1;
  EXPECT_EQ(Save(b, p).substr(0, 16), "P5 640 480 255\n" + std::string(1, '\0'));
  p.PnmComments = {"abc"};
  EXPECT_EQ(Save(b, p).substr(0, 25), "P5 \n# abc\n640 480 255\n" + std::string(3, '\0'));
  // Each comment is written with a line break before and after it, so two in a row leave an empty
  // line between them.
  p.PnmComments = {"one", "two"};
  p.SampleCount = 3;
  EXPECT_EQ(Save(b, p).substr(0, 29), "P6 \n# one\n\n# two\n640 480 255\n");
}

TEST(PnmWrite, BitmapRowsHaveOneBitsForBlack) {
  TPxBitmap b;
  b.AllocateImage(10, 1, px1bit);
  b.RowPointer(0)[0] = 0xF0;  // four white, then black
  // In the second byte only the top two bits are pixels: 0x40 is black then white, which the file
  // stores inverted as 0x80. The mask 0xC0 below leaves the six padding bits out of the
  // comparison.
  b.RowPointer(0)[1] = 0x40;
  TIOParams p;
  const std::string file = Save(b, p);
  ASSERT_EQ(file.substr(0, 8), "P4 10 1\n");
  ASSERT_EQ(file.size(), 10u);
  EXPECT_EQ(static_cast<uint8_t>(file[8]), 0x0F);
  EXPECT_EQ(static_cast<uint8_t>(file[9]) & 0xC0, 0x80);
}

// What the writer stores, the reader gives back: P6 exactly, P5 as the
// grey level of each pixel, P4 bit for bit, comments line for line.
TEST(PnmWrite, EveryVariantReadsBackAsWritten) {
  TPxBitmap colour;
  colour.AllocateImage(5, 3, px24bgr);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) SetPixel(colour, x, y, {uint8_t(40 * x), uint8_t(70 * y), uint8_t(x * y * 9)});
  // Variant 0 is P4, 1 is P5 and 2 is P6.
  for (int variant = 0; variant < 3; ++variant) {
    TIOParams p;
    p.SampleBits = variant == 0 ? 1 : 8;
    p.SampleCount = variant == 2 ? 3 : 1;
    p.PnmComments = {"made by a test", "second"};
    TPxBitmap src;
    src.CopyFrom(colour);
    // The picture is reduced to black and white before saving, so the pixels read back are
    // compared with src and not with the coloured original.
    if (variant == 0) src.ConvertPixelFormat(px1bit);
    LoadedImage l;
    Load(Save(src, p), l);
    ASSERT_FALSE(l.outcome.aborted) << l.outcome.message;
    EXPECT_EQ(l.params.PnmComments, p.PnmComments);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        const Rgb3 c = RgbAt(src, x, y);
        const uint8_t g = static_cast<uint8_t>(GrayLevel(c.r, c.g, c.b));
        // Only P5 changes the colours, so its expected pixel is the grey level repeated in all
        // three channels. The match is exact, which ties the writer's grey formula to GrayLevel.
        const Rgb3 want = variant == 1 ? Rgb3{g, g, g} : c;
        EXPECT_EQ(RgbAt(l.buffer, x, y), want) << variant << " at " << x << "," << y;
      }
  }
}

}  // namespace
