// The WBMP reader and writer: multi-byte sizes both ways, pictures wider
// than 255 pixels kept whole, colour buffers through the 1-bit conversion,
// and damaged headers and data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ioparams.h"
#include "core/pxstream.h"
#include "formats/raster/wbmpcodec.h"
#include "rastercodec_util.h"

namespace {

// Save and Load run WriteWbmp and ReadWbmp over memory streams. The write tests compare the bytes
// with headers worked out by hand or look at pixels after loading them again; the read tests pass
// in short byte lists directly. Save itself expects success, while Load leaves the outcome in its
// result, because some of the files are meant to abort.
std::vector<uint8_t> Save(TPxBitmap& b) {
  TPxMemoryStream s;
  CodecOutcome o;
  TIOParams p;
  WriteWbmp(s, b, p, o.pr);
  EXPECT_FALSE(o.aborted) << o.message;
  return s.Bytes();
}

void Load(const std::vector<uint8_t>& bytes, LoadedImage& l) {
  TPxMemoryStream s(bytes.data(), bytes.size());
  ReadWbmp(s, l.buffer, l.params, false, l.outcome.pr);
}

TEST(WbmpWrite, SizesAreMultiByteIntegersAndThePictureIsKeptWhole) {
  struct Case {
    int width, height;
    // Two zero bytes, then width and height in groups of 7 bits, highest first, with the high bit
    // set on all but the last byte. 300 is 2 * 128 + 44, so 0x82 0x2C; 20000 is 16384 + 28 * 128 +
    // 32, so 0x81 0x9C 0x20.
    std::vector<uint8_t> header;
  } cases[] = {
      {255, 255, {0, 0, 0x81, 0x7F, 0x81, 0x7F}},
      {127, 1, {0, 0, 0x7F, 0x01}},
      {128, 2, {0, 0, 0x81, 0x00, 0x02}},
      {300, 100, {0, 0, 0x82, 0x2C, 0x64}},
      {20000, 3, {0, 0, 0x81, 0x9C, 0x20, 0x03}},
  };
  for (const Case& c : cases) {
    TPxBitmap b;
    b.AllocateImage(c.width, c.height, px1bit);
    // A white pixel at the far right of the last row: lost if the picture were cut.
    const int x = c.width - 1, y = c.height - 1;
    // For a width of 300, x = 299 lands in byte 37 at bit 0x10.
    b.RowPointer(y)[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    const std::vector<uint8_t> f = Save(b);
    EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + c.header.size()), c.header) << c.width;
    // Rows are padded to whole bytes: 300 pixels take 38, so 100 rows and a 5-byte header make
    // 3805.
    EXPECT_EQ(f.size(), c.header.size() + static_cast<size_t>((c.width + 7) / 8) * c.height) << c.width;
    LoadedImage l;
    Load(f, l);
    ASSERT_FALSE(l.outcome.aborted) << l.outcome.message;
    EXPECT_EQ(l.params.ImageWidth, c.width);
    EXPECT_EQ(l.params.ImageHeight, c.height);
    EXPECT_EQ(RgbAt(l.buffer, x, y).r, 255) << c.width;
    // Black is expected because just the corner pixel was set; in a 1 x 1 picture the two would be
    // the same pixel.
    EXPECT_EQ(RgbAt(l.buffer, 0, 0).r, c.width == 1 && c.height == 1 ? 255 : 0) << c.width;
  }
}

TEST(WbmpWrite, ColourBuffersGoThroughTheOneBitConversion) {
  TPxBitmap b;
  b.AllocateImage(9, 2, px24bgr);
  // Row 0 turns white and row 1 stays as allocated. At width 9, pixel 8 falls into a second byte.
  for (int x = 0; x < 9; ++x) SetPixel(b, x, 0, {255, 255, 255});
  LoadedImage l;
  Load(Save(b), l);
  ASSERT_FALSE(l.outcome.aborted) << l.outcome.message;
  EXPECT_EQ(RgbAt(l.buffer, 8, 0).r, 255);
  EXPECT_EQ(RgbAt(l.buffer, 8, 1).r, 0);
}

TEST(WbmpRead, BadFilesAbortWithAMessage) {
  struct Case {
    const char* name;
    // "rows missing" needs 3 rows of 2 bytes and has 3 bytes in total. The huge size is 4 * 16384
    // = 65536 each way with no data behind it.
    std::vector<uint8_t> file;
    const char* message;
  } cases[] = {
      {"type 1", {1, 0, 8, 1, 0xFF}, "type 1"},
      {"extension headers", {0, 0x80, 8, 1, 0xFF}, "extension headers"},
      {"zero width", {0, 0, 0, 1}, "no valid width"},
      {"size never ends", {0, 0, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81}, "no valid width"},
      {"rows missing", {0, 0, 16, 3, 0xFF, 0xFF, 0xFF}, "ends before its image is complete"},
      {"huge size, no rows", {0, 0, 0x84, 0x80, 0x00, 0x84, 0x80, 0x00}, "WBMP"},
      {"empty", {}, "too short"},
  };
  for (const Case& c : cases) {
    LoadedImage l;
    Load(c.file, l);
    EXPECT_TRUE(l.outcome.aborted) << c.name;
    EXPECT_NE(l.outcome.message.find(c.message), std::string::npos) << c.name << ": " << l.outcome.message;
  }
}

TEST(WbmpRead, RowsAreWhiteForOneBitsAndPaddingIsCleared) {
  LoadedImage l;
  // Ten pixels in two bytes: 0x80 makes the first white and the next seven black, and 0xFF covers
  // pixels 8 and 9 plus six padding bits.
  Load({0, 0, 10, 1, 0x80, 0xFF}, l);
  ASSERT_FALSE(l.outcome.aborted) << l.outcome.message;
  EXPECT_EQ(l.buffer.PixelFormat(), px1bit);
  EXPECT_EQ(RgbAt(l.buffer, 0, 0).r, 255);
  EXPECT_EQ(RgbAt(l.buffer, 1, 0).r, 0);
  EXPECT_EQ(RgbAt(l.buffer, 9, 0).r, 255);
  // The two used bits remain and the padding is zero, although the file had ones there.
  EXPECT_EQ(l.buffer.RowPointer(0)[1], 0xC0);
  EXPECT_EQ(l.params.SampleBits, 1);
}

}  // namespace
