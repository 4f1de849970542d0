// The PNG reader on small files made here with libpng, and the PNG writer
// checked by Debian's pngcheck, by Pillow and by the chunks it writes.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/ioparams.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxmask.h"
#include "core/pxstream.h"
#include "formats/libs/pngcodec.h"
#include "formats/libs/pngwrite.h"
#include "pngtest_util.h"
#include "scratchdir.h"

namespace {

// ---- files made with libpng directly ----

struct PngSpec {
  // With every field left alone this describes a 4 by 3, 8-bit RGB file without optional chunks,
  // so a test sets only what it is about.
  int width = 4, height = 3, depth = 8, colourType = PNG_COLOR_TYPE_RGB;
  bool interlaced = false;
  std::vector<png_color> palette;
  // These are alpha values in palette order, not entry numbers: {255, 128} leaves entry 0 opaque
  // and makes entry 1 half transparent. The list may be shorter than the palette.
  std::vector<png_byte> trnsIndexes;  // palette files
  // The flag is separate from the value because 0 is itself a valid grey level to mark as
  // transparent.
  bool trnsGrey = false;
  png_uint_16 trnsGreyValue = 0;
  png_uint_32 ppm = 0;                // pHYs in metres when non-zero
  int physUnit = PNG_RESOLUTION_METER;
  bool bkgd = false;
  png_color_16 background{};
  // Rows are packed as PNG stores them: samples under 8 bits start at the high bit, 16-bit samples
  // have the high byte first. libpng takes the row length from the header and cannot see the
  // vector's size, so a row may be longer than needed but must not be shorter, and there must be
  // height rows.
  std::vector<std::vector<png_byte>> rows;  // file bytes per row
};

// Write callback for libpng; the io pointer is the vector that MakePng registers with
// png_set_write_fn, so the file grows in memory.
void AppendBytes(png_structp png, png_bytep data, size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

// Encodes the spec with libpng itself rather than with our writer, so the reader tests do not
// depend on the writer. If libpng rejects the spec, the running test is marked failed and the
// result is empty.
std::vector<uint8_t> MakePng(const PngSpec& s) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // No error function was given, so libpng reports an error by jumping back to this point. It must
  // be set before the calls below, or an error in them would end the whole test process.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "libpng could not make the test file";
    return {};
  }
  png_set_write_fn(png, &out, AppendBytes, nullptr);
  png_set_IHDR(png, info, s.width, s.height, s.depth, s.colourType,
               s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), static_cast<int>(s.palette.size()));
  if (!s.trnsIndexes.empty())
    png_set_tRNS(png, info, s.trnsIndexes.data(), static_cast<int>(s.trnsIndexes.size()), nullptr);
  if (s.trnsGrey) {
    png_color_16 t{};
    t.gray = s.trnsGreyValue;
    png_set_tRNS(png, info, nullptr, 1, &t);
  }
  // Both axes get the same density; ppm 0 leaves the chunk out.
  if (s.ppm) png_set_pHYs(png, info, s.ppm, s.ppm, s.physUnit);
  if (s.bkgd) png_set_bKGD(png, info, &s.background);
  // This writes the header and the chunks set so far, so the optional chunks have to be set above
  // it.
  png_write_info(png, info);
  // Gives 7 for an Adam7 file and 1 otherwise. Each pass is fed all the full rows, and libpng
  // picks out the pixels that belong to that pass.
  const int passes = png_set_interlace_handling(png);
  for (int p = 0; p < passes; ++p)
    for (const auto& row : s.rows) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

struct Result {
  bool aborted = false;
  std::string message;
  TIOParams params;
  TPxBitmap buffer;
  std::unique_ptr<TPxMask> mask;
};

// Runs our reader on a file in memory. Failure is not asserted here but left in aborted and
// message, so that the tests of damaged files can use it too.
std::unique_ptr<Result> Read(const std::vector<uint8_t>& bytes, bool reportBackground = false,
                             bool paramsOnly = false) {
  auto r = std::make_unique<Result>();
  TPxMemoryStream s(bytes.data(), bytes.size());
  TProgressRec pr;
  // The progress record points into the result, so what the reader reports is still there once pr
  // has gone.
  pr.aborted = &r->aborted;
  pr.message = &r->message;
  LoadPngFromStream(s, r->buffer, r->params, reportBackground, r->mask, paramsOnly, pr);
  return r;
}

// Colour of one pixel in the two formats these tests meet, 1-bit and 24-bit. In a 1-bit row the
// leftmost pixel is the high bit: x = 9 is byte 1, shifted right by 6. A set bit counts as white,
// with no palette consulted.
TColorRec Pixel(TPxBitmap& b, int x, int y) {
  const uint8_t* row = b.RowPointer(y);
  if (b.PixelFormat() == px1bit) {
    const uint8_t v = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
    return TColorRec{v, v, v};
  }
  return TColorRec{row[3 * x], row[3 * x + 1], row[3 * x + 2]};
}

// The fields run blue, green, red, the order of the bytes in a 24-bit row, which is why red is {0,
// 0, 255}.
constexpr TColorRec kRed{0, 0, 255}, kBlue{255, 0, 0}, kBlack{0, 0, 0}, kWhite{255, 255, 255};

// ---- reading ----

TEST(PngRead, OneBitFilesStayBilevelOnlyWhenBlackAndWhite) {
  struct Case {
    const char* what;
    std::vector<png_color> palette;  // empty: a grey file
    std::vector<png_byte> trns;
    TPixelFormat format;
    TColorRec zero, one;  // colours of pixel values 0 and 1
  };
  // Only pure black and white without tRNS may stay 1-bit. For the white, black palette the reader
  // has to turn the bits over, since value 0 must show as white in a buffer where a set bit is
  // white.
  const Case cases[] = {
      {"grey", {}, {}, px1bit, kBlack, kWhite},
      {"black, white palette", {{0, 0, 0}, {255, 255, 255}}, {}, px1bit, kBlack, kWhite},
      {"white, black palette", {{255, 255, 255}, {0, 0, 0}}, {}, px1bit, kWhite, kBlack},
      {"red, blue palette keeps its colours", {{255, 0, 0}, {0, 0, 255}}, {}, px24bgr, kRed, kBlue},
      {"black, white palette with tRNS", {{0, 0, 0}, {255, 255, 255}}, {0}, px24bgr, kBlack, kWhite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PngSpec s;
    // Ten pixels spill into a second byte, so the checks at x = 8 and 9 cover the partly used last
    // byte of a row.
    s.width = 10;
    s.height = 2;
    s.depth = 1;
    s.colourType = c.palette.empty() ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_PALETTE;
    s.palette = c.palette;
    s.trnsIndexes = c.trns;
    // The pixel values are 1010000001 in row 0 and 0101000010 in row 1; the low six bits of each
    // second byte are padding.
    s.rows = {{0b10100000, 0b01000000}, {0b01010000, 0b10000000}};
    auto r = Read(MakePng(s));
    ASSERT_FALSE(r->aborted) << r->message;
    ASSERT_EQ(r->buffer.PixelFormat(), c.format);
    EXPECT_EQ(r->params.SampleBits, 1);
    // The palette size is reported even when the picture itself becomes bilevel, and is 0 for the
    // grey file.
    EXPECT_EQ(r->params.ColorMapCount, static_cast<int>(c.palette.size()));
    EXPECT_EQ(Pixel(r->buffer, 0, 0), c.one);
    EXPECT_EQ(Pixel(r->buffer, 1, 0), c.zero);
    EXPECT_EQ(Pixel(r->buffer, 9, 0), c.one);
    EXPECT_EQ(Pixel(r->buffer, 8, 1), c.one);
    EXPECT_EQ(Pixel(r->buffer, 9, 1), c.zero);
    // tRNS of a 1-bit file makes entry 0 transparent, as at other depths.
    if (!c.trns.empty()) {
      ASSERT_TRUE(r->mask);
      EXPECT_FALSE(r->mask->IsFull);
      // Pixel 1 has value 0, the one entry listed in tRNS. Pixel 0 has value 1, which lies past
      // the list and so stays opaque.
      EXPECT_EQ(r->mask->MaskRow(0)[1], 0);
      EXPECT_EQ(r->mask->MaskRow(0)[0], 255);
    } else {
      EXPECT_FALSE(r->mask);
    }
  }
}

TEST(PngRead, PaletteWithTransparencyGivesAnAlphaMask) {
  PngSpec s;
  s.width = 4;
  s.height = 1;
  s.depth = 4;
  s.colourType = PNG_COLOR_TYPE_PALETTE;
  s.palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
  s.trnsIndexes = {255, 128};
  // Two pixels per byte, high half first: the values are 0, 1, 2, 2.
  s.rows = {{0x01, 0x22}};
  auto r = Read(MakePng(s));
  ASSERT_FALSE(r->aborted) << r->message;
  EXPECT_EQ(r->buffer.PixelFormat(), px24bgr);
  EXPECT_EQ(r->params.SampleBits, 4);
  // The parameters describe the file, one 4-bit sample per pixel, although the buffer holds 24-bit
  // colour.
  EXPECT_EQ(r->params.SampleCount, 1);
  ASSERT_EQ(r->params.ColorMapCount, 3);
  EXPECT_EQ(r->params.ColorMap[1], (TColorRec{60, 50, 40}));
  EXPECT_EQ(Pixel(r->buffer, 1, 0), (TColorRec{60, 50, 40}));
  ASSERT_TRUE(r->mask);
  EXPECT_FALSE(r->mask->IsFull);
  const uint8_t* a = r->mask->MaskRow(0);
  EXPECT_EQ(a[0], 255);
  EXPECT_EQ(a[1], 128);
  EXPECT_EQ(a[2], 255);  // entries past the tRNS list are opaque
}

TEST(PngRead, SixteenBitSamplesKeepTheirHighByte) {
  PngSpec s;
  s.width = 2;
  s.height = 1;
  s.depth = 16;
  // Two pixels of three big-endian samples. The green sample 0x00FF of the second pixel tells
  // cutting from rounding: its high byte is 0, while scaling to 8 bits would round it to 1.
  s.rows = {{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xFF, 0xFF, 0x00, 0xFF, 0x80, 0x01}};
  auto r = Read(MakePng(s));
  ASSERT_FALSE(r->aborted) << r->message;
  EXPECT_EQ(r->params.SampleBits, 16);
  EXPECT_EQ(r->params.SampleCount, 3);
  EXPECT_EQ(Pixel(r->buffer, 0, 0), (TColorRec{0x9A, 0x56, 0x12}));
  EXPECT_EQ(Pixel(r->buffer, 1, 0), (TColorRec{0x80, 0x00, 0xFF}));
}

TEST(PngRead, GreyTransparentValueBecomesAlpha) {
  PngSpec s;
  s.width = 3;
  s.height = 1;
  s.colourType = PNG_COLOR_TYPE_GRAY;
  s.trnsGrey = true;
  s.trnsGreyValue = 7;
  // The value next to the transparent one is there to show that only an exact match becomes
  // transparent.
  s.rows = {{7, 8, 255}};
  auto r = Read(MakePng(s));
  ASSERT_FALSE(r->aborted) << r->message;
  ASSERT_TRUE(r->mask);
  EXPECT_EQ(r->mask->MaskRow(0)[0], 0);
  EXPECT_EQ(r->mask->MaskRow(0)[1], 255);
  EXPECT_EQ(Pixel(r->buffer, 1, 0), (TColorRec{8, 8, 8}));
}

TEST(PngRead, ResolutionFromPhys) {
  struct Case {
    png_uint_32 ppm;
    int unit;
    int dpi;
  };
  // The expected dpi is pixels per metre times 0.0254, rounded to nearest: 11811 gives 299.9994,
  // which must read as 300 and not 299.
  const Case cases[] = {
      {11811, PNG_RESOLUTION_METER, 300},
      {3780, PNG_RESOLUTION_METER, 96},
      {2835, PNG_RESOLUTION_METER, 72},
      {11811, PNG_RESOLUTION_UNKNOWN, DefaultResolution()},  // aspect ratio only
      {0, PNG_RESOLUTION_METER, DefaultResolution()},        // no chunk
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ppm);
    PngSpec s;
    s.width = 1;
    s.height = 1;
    s.ppm = c.ppm;
    s.physUnit = c.unit;
    s.rows = {{1, 2, 3}};
    // The last argument asks for parameters only, so the resolution must be known without decoding
    // any pixels.
    auto r = Read(MakePng(s), false, true);
    ASSERT_FALSE(r->aborted) << r->message;
    EXPECT_EQ(r->params.ResolutionX, c.dpi);
    EXPECT_EQ(r->params.ResolutionY, c.dpi);
    EXPECT_FALSE(r->buffer.HasPixels());  // parameters only
  }
}

TEST(PngRead, BackgroundIsReportedOnlyWhenAsked) {
  struct Case {
    const char* what;
    int depth, colourType;
    png_color_16 bg;
    TColorRec expected;
  };
  png_color_16 paletteBg{};
  paletteBg.index = 1;
  png_color_16 grey16{};
  grey16.gray = 0xABCD;
  png_color_16 grey2{};
  grey2.gray = 2;  // of 3
  png_color_16 rgb8{};
  rgb8.red = 1;
  rgb8.green = 2;
  rgb8.blue = 3;
  // The chunk gives its colour in the file's own terms, and the reader must bring each to 8-bit
  // colour: index 1 is looked up in the palette, 0xABCD keeps its high byte, and grey 2 of 3
  // becomes 2 * 255 / 3 = 170.
  const Case cases[] = {
      {"palette index", 8, PNG_COLOR_TYPE_PALETTE, paletteBg, TColorRec{60, 50, 40}},
      {"16-bit grey", 16, PNG_COLOR_TYPE_GRAY, grey16, TColorRec{0xAB, 0xAB, 0xAB}},
      {"2-bit grey", 2, PNG_COLOR_TYPE_GRAY, grey2, TColorRec{170, 170, 170}},
      {"8-bit RGB", 8, PNG_COLOR_TYPE_RGB, rgb8, TColorRec{3, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PngSpec s;
    s.width = 1;
    s.height = 1;
    s.depth = c.depth;
    s.colourType = c.colourType;
    if (c.colourType == PNG_COLOR_TYPE_PALETTE) s.palette = {{10, 20, 30}, {40, 50, 60}};
    s.bkgd = true;
    s.background = c.bg;
    // One pixel takes at most 3 bytes in these formats; libpng ignores the rest of the 8.
    s.rows = {std::vector<png_byte>(8, 0)};
    const std::vector<uint8_t> file = MakePng(s);
    auto asked = Read(file, true);
    ASSERT_FALSE(asked->aborted) << asked->message;
    EXPECT_EQ(asked->params.PngBackgroundColor, c.expected);
    // A background colour is not transparency, so it must not bring a mask with it.
    EXPECT_FALSE(asked->mask);
    auto notAsked = Read(file, false);
    // The same file still holds the chunk, so black here is the untouched default.
    EXPECT_EQ(notAsked->params.PngBackgroundColor, kBlack);
  }
}

TEST(PngRead, SignatureTestLeavesThePosition) {
  // The signature starts at offset 1, so the test must look from the current position and not from
  // the start of the stream.
  const std::vector<uint8_t> good = {'x', 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  TPxMemoryStream s(good.data(), good.size());
  s.SetPosition(1);
  EXPECT_TRUE(IsPngStream(s));
  EXPECT_EQ(s.Position(), 1);
  s.SetPosition(0);
  EXPECT_FALSE(IsPngStream(s));
  // These bytes match the signature as far as they go; running out of data must give false and
  // still restore the position.
  const std::vector<uint8_t> shortFile = {0x89, 'P', 'N', 'G'};
  TPxMemoryStream t(shortFile.data(), shortFile.size());
  EXPECT_FALSE(IsPngStream(t));
  EXPECT_EQ(t.Position(), 0);
}

// Fills in the size and rows of s and encodes it, so that the caller can compare decoded pixels
// with s.rows. The rows are 8-bit RGB, which s must still be set to.
std::vector<uint8_t> Gradient(int width, int height, PngSpec& s) {
  s.width = width;
  s.height = height;
  s.rows.clear();
  for (int y = 0; y < height; ++y) {
    std::vector<png_byte> row;
    // The casts keep the low 8 bits. The third sample is deliberately irregular, as smooth rows
    // would compress to very little data.
    for (int x = 0; x < width; ++x) row.insert(row.end(), {png_byte(x * 7), png_byte(y * 5), png_byte((x * x * 31 + y * 17) ^ (x * y))});
    s.rows.push_back(row);
  }
  return MakePng(s);
}

// Damaged files end with the abort flag and libpng's reason; rows decoded
// before the damage stay.
TEST(PngRead, DamagedFilesAbortCleanly) {
  PngSpec s;
  const std::vector<uint8_t> good = Gradient(300, 200, s);  // IDAT larger than libpng's 8 KiB reads
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // Two thirds of the file keep the header and the early rows but end in the middle of the image
  // data.
  std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() * 2 / 3));
  std::vector<uint8_t> crc = good;
  crc[40] ^= 0x55;  // inside the first IDAT chunk
  std::vector<uint8_t> wide = good;
  wide[16] = 0x7F;  // width 2^31 - 1 + change
  const Case cases[] = {
      {"truncated", cut},
      {"IDAT data damaged", crc},
      {"absurd width", wide},
      {"signature only", std::vector<uint8_t>(good.begin(), good.begin() + 8)},
      {"empty", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = Read(c.bytes);
    EXPECT_TRUE(r->aborted);
    EXPECT_NE(r->message.find("PNG"), std::string::npos) << r->message;
  }
  auto r = Read(cut);
  ASSERT_TRUE(r->buffer.HasPixels());
  // Pixel 3 takes bytes 9 to 11 of its row, red first, and the buffer has blue first. By the
  // formula in Gradient it is red 21, green 10, blue 63.
  const std::vector<png_byte>& row2 = s.rows[2];
  EXPECT_EQ(Pixel(r->buffer, 3, 2), (TColorRec{row2[11], row2[10], row2[9]}));
}

// ---- writing ----

// Writes into memory, accepting at most limit bytes when limit is set.
class LimitedStream : public TPxMemoryStream {
 public:
  explicit LimitedStream(size_t limit) : limit_(limit) {}
  // With a limit of 5000 and 4990 bytes held, a write of 100 stores 10 and later ones store none.
  // The size is compared before subtracting because the unsigned difference would wrap round if
  // the stream were already past the limit.
  size_t Write(const void* buffer, size_t count) override {
    const size_t room = Size() >= static_cast<int64_t>(limit_) ? 0 : limit_ - static_cast<size_t>(Size());
    return TPxMemoryStream::Write(buffer, std::min(count, room));
  }

 private:
  size_t limit_;
};

// Makes a repeatable 24-bit picture, stored blue, green, red. With grey set, all three bytes take
// the red value, so that the writer can recognise a grey picture from its pixels.
void Fill(TPxBitmap& b, int w, int h, bool grey) {
  b.SetLocation(pxInMemory);
  b.AllocateImage(w, h, px24bgr);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b.RowPointer(y);
    for (int x = 0; x < w; ++x) {
      const uint8_t r = static_cast<uint8_t>(x * 9 + y), g = static_cast<uint8_t>(y * 11), bl = static_cast<uint8_t>(x * y);
      row[3 * x] = grey ? r : bl;
      row[3 * x + 1] = grey ? r : g;
      row[3 * x + 2] = r;
    }
  }
}

struct Written {
  bool aborted = false;
  std::string message;
  std::vector<uint8_t> bytes;
};

// A null mask means no alpha. The bytes are copied even when the write aborted, so aborted has to
// be checked before they are taken for a whole file.
Written Write(TPxBitmap& b, TIOParams& p, const TPxMask* mask) {
  Written out;
  TPxMemoryStream s;
  TProgressRec pr;
  pr.aborted = &out.aborted;
  pr.message = &out.message;
  SavePngToStream(s, b, p, mask, pr);
  out.bytes.assign(s.Data(), s.Data() + s.Size());
  return out;
}

// The chunks of a PNG file: type and data.
std::vector<std::pair<std::string, std::vector<uint8_t>>> Chunks(const std::vector<uint8_t>& f) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> chunks;
  // The walk starts after the 8-byte signature. A chunk takes 12 bytes besides its data: length,
  // type and checksum, 4 each.
  for (size_t pos = 8; pos + 12 <= f.size();) {
    const size_t len = (size_t{f[pos]} << 24) | (f[pos + 1] << 16) | (f[pos + 2] << 8) | f[pos + 3];
    // A length that runs past the end of the file stops the walk, so a cut chunk is left out
    // instead of being read beyond the vector.
    if (pos + 12 + len > f.size()) break;
    chunks.emplace_back(std::string(f.begin() + pos + 4, f.begin() + pos + 8),
                        std::vector<uint8_t>(f.begin() + pos + 8, f.begin() + pos + 8 + len));
    pos += 12 + len;
  }
  return chunks;
}

// Gives the first chunk of that type only, so image data split over several IDAT chunks has to be
// joined from Chunks. An absent chunk and one without data both come back empty.
std::vector<uint8_t> ChunkData(const std::vector<uint8_t>& f, const std::string& type) {
  for (auto& [t, d] : Chunks(f))
    if (t == type) return d;
  return {};
}

uint32_t Be32(const uint8_t* p) { return (uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

// Round trips through the writer that must be exact: what we wrote, read by
// Pillow and by our reader, is the picture we had (the palette cases use
// pictures of at most 256 colours, which the quantizer keeps exactly).
TEST(PngWrite, PassesPngcheckAndReadsBackExactly) {
  struct Case {
    const char* what;
    int sampleCount, sampleBits;
    bool grey, withAlpha, interlaced;
    int filter;
    int colourType;  // expected in IHDR
  };
  const Case cases[] = {
      {"RGB", 3, 8, false, false, false, 5, PNG_COLOR_TYPE_RGB},
      {"RGB, Paeth, interlaced", 3, 8, false, false, true, 2, PNG_COLOR_TYPE_RGB},
      {"RGB with alpha", 3, 8, false, true, false, 1, PNG_COLOR_TYPE_RGB_ALPHA},
      {"RGB with alpha, interlaced", 3, 8, false, true, true, 0, PNG_COLOR_TYPE_RGB_ALPHA},
      {"grey picture as grey", 1, 8, true, false, false, 2, PNG_COLOR_TYPE_GRAY},
      {"grey picture as 16-bit grey", 1, 16, true, false, true, 2, PNG_COLOR_TYPE_GRAY},
      {"few colours as palette", 1, 8, false, false, false, 2, PNG_COLOR_TYPE_PALETTE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TPxBitmap b;
    // 23 by 9 is 207 pixels, so there cannot be more than 256 colours and the palette case needs
    // no approximation.
    Fill(b, 23, 9, c.grey);
    TPxMask mask;
    mask.AllocateMask(23, 9, 8);
    mask.FillMask(255);
    // The values include 0, at pixel 0,0 for one. Colours are compared there as well, so the
    // writer must keep the colour under fully transparent pixels.
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 23; ++x) mask.SetMaskPixel(x, y, (x * 31 + y * 7) & 255);
    TIOParams p;
    p.SampleCount = c.sampleCount;
    p.SampleBits = c.sampleBits;
    p.PngInterlaced = c.interlaced;
    p.PngFilter = static_cast<uint8_t>(c.filter);
    Written w = Write(b, p, c.withAlpha ? &mask : nullptr);
    ASSERT_FALSE(w.aborted) << w.message;
    const std::vector<uint8_t> ihdr = ChunkData(w.bytes, "IHDR");
    ASSERT_EQ(ihdr.size(), 13u);
    // In IHDR, width and height take bytes 0 to 7, then come the bit depth at 8, the colour type
    // at 9 and the interlace method at 12.
    EXPECT_EQ(ihdr[9], c.colourType);
    EXPECT_EQ(ihdr[12], c.interlaced ? 1 : 0);
    EXPECT_EQ(ihdr[8], c.sampleBits == 16 ? 16 : 8);

    std::vector<uint8_t> pil;
    std::string why;
    ASSERT_TRUE(CheckedByOthers(w.bytes, pil, why)) << why;
    ASSERT_EQ(pil.size(), 23u * 9 * 4);
    auto back = Read(w.bytes);
    ASSERT_FALSE(back->aborted) << back->message;
    for (int y = 0; y < 9; ++y) {
      for (int x = 0; x < 23; ++x) {
        const TColorRec want = Pixel(b, x, y);
        const uint8_t alpha = c.withAlpha ? mask.MaskRow(y)[x] : 255;
        const uint8_t* q = &pil[(static_cast<size_t>(y) * 23 + x) * 4];
        ASSERT_EQ(TColorRec(q[2], q[1], q[0]), want) << "Pillow, pixel " << x << "," << y;
        ASSERT_EQ(q[3], alpha) << "Pillow, pixel " << x << "," << y;
        ASSERT_EQ(Pixel(back->buffer, x, y), want) << "our reader, pixel " << x << "," << y;
        // The reader may give no mask for an opaque file, which counts as alpha 255 everywhere.
        ASSERT_EQ(back->mask ? back->mask->MaskRow(y)[x] : 255, alpha);
      }
    }
  }
}

TEST(PngWrite, GreyPictureWithOneSampleHasNoPalette) {
  TPxBitmap b;
  Fill(b, 40, 30, true);
  TIOParams p;
  p.SampleCount = 1;
  p.SampleBits = 8;
  Written w = Write(b, p, nullptr);
  // One 8-bit sample can mean grey or palette; the parameters are the same for both writes in this
  // test, so the pixels decide.
  EXPECT_EQ(ChunkData(w.bytes, "IHDR")[9], PNG_COLOR_TYPE_GRAY);
  EXPECT_TRUE(ChunkData(w.bytes, "PLTE").empty());
  // The same picture with colour in one pixel needs a palette.
  b.RowPointer(3)[0] ^= 1;
  Written colour = Write(b, p, nullptr);
  EXPECT_EQ(ChunkData(colour.bytes, "IHDR")[9], PNG_COLOR_TYPE_PALETTE);
  // The grey levels x * 9 + y cover all 256 values, and the level changed at 0,3 also occurs
  // elsewhere, so there are now 257 colours and the palette must be full.
  EXPECT_EQ(ChunkData(colour.bytes, "PLTE").size(), 256u * 3);
}

TEST(PngWrite, PaletteWithAlphaUsesEntryZeroForTransparentPixels) {
  TPxBitmap b;
  Fill(b, 64, 64, false);  // more than 256 colours
  TPxMask mask;
  mask.AllocateMask(64, 64, 8);
  mask.FillMask(255);
  mask.SetMaskPixel(5, 6, 0);
  mask.SetMaskPixel(7, 6, 200);
  TIOParams p;
  p.SampleCount = 1;
  p.SampleBits = 8;
  p.PngBackgroundColor = TColorRec{1, 2, 3};
  Written w = Write(b, p, &mask);
  ASSERT_FALSE(w.aborted) << w.message;
  EXPECT_EQ(ChunkData(w.bytes, "IHDR")[9], PNG_COLOR_TYPE_PALETTE);
  const std::vector<uint8_t> plte = ChunkData(w.bytes, "PLTE");
  EXPECT_LE(plte.size(), 256u * 3);
  ASSERT_GE(plte.size(), 3u);
  EXPECT_EQ(plte[0], 3);  // entry 0: the background colour, red first
  EXPECT_EQ(plte[2], 1);
  // A single tRNS byte is enough because entries past the list are opaque, which is why the
  // transparent entry has to be number 0.
  EXPECT_EQ(ChunkData(w.bytes, "tRNS"), std::vector<uint8_t>{0});
  std::vector<uint8_t> pil;
  std::string why;
  ASSERT_TRUE(CheckedByOthers(w.bytes, pil, why)) << why;
  // Pillow's pixels are four bytes with alpha last: pixel 5,6 has its alpha at (6 * 64 + 5) * 4 +
  // 3 = 1559.
  auto alphaAt = [&](int x, int y) { return pil[(static_cast<size_t>(y) * 64 + x) * 4 + 3]; };
  EXPECT_EQ(alphaAt(5, 6), 0);
  EXPECT_EQ(alphaAt(7, 6), 0);  // partly transparent counts as transparent
  EXPECT_EQ(alphaAt(6, 6), 255);
}

TEST(PngWrite, ResolutionBackgroundAndFilter) {
  TPxBitmap b;
  Fill(b, 50, 20, false);
  TIOParams p;
  p.SampleCount = 3;
  p.SetResolutionX(300);
  p.SetResolutionY(72);
  p.PngFilter = 2;
  p.PngBackgroundColor = TColorRec{30, 20, 10};
  Written w = Write(b, p, nullptr);
  const std::vector<uint8_t> phys = ChunkData(w.bytes, "pHYs");
  ASSERT_EQ(phys.size(), 9u);
  // Dots per inch divided by 0.0254 and rounded: 300 gives 11811.02, and 72 gives 2834.6, which
  // must go up to 2835.
  EXPECT_EQ(Be32(phys.data()), 11811u);
  EXPECT_EQ(Be32(phys.data() + 4), 2835u);
  EXPECT_EQ(phys[8], 1);
  const std::vector<uint8_t> bkgd = ChunkData(w.bytes, "bKGD");
  // For RGB files bKGD holds two bytes per sample, red first, so an 8-bit value sits in the low
  // byte.
  EXPECT_EQ(bkgd, (std::vector<uint8_t>{0, 10, 0, 20, 0, 30}));

  // Every row of the image data starts with filter type 4 (Paeth).
  std::vector<uint8_t> idat;
  // The chunks together carry one zlib stream, so they are joined in file order before inflating.
  for (auto& [t, d] : Chunks(w.bytes))
    if (t == "IDAT") idat.insert(idat.end(), d.begin(), d.end());
  // A filter type byte comes before the 150 bytes of pixels in each row, so 20 rows inflate to
  // 3020 bytes.
  const size_t stride = 1 + 50 * 3;
  std::vector<uint8_t> raw(stride * 20);
  uLongf rawSize = raw.size();
  ASSERT_EQ(uncompress(raw.data(), &rawSize, idat.data(), idat.size()), Z_OK);
  ASSERT_EQ(rawSize, raw.size());
  // PngFilter has its own numbering: 2 there is filter type 4 in the file.
  for (int y = 0; y < 20; ++y) EXPECT_EQ(raw[y * stride], 4) << "row " << y;
}

TEST(PngWrite, OneBitKeepsTheDarkerColourBlack) {
  TPxBitmap b;
  b.AllocateImage(9, 2, px24bgr);
  // Blue falls where x + y is a multiple of 3, so pixel 0,0 is blue and 1,0 is red. The colour
  // records can be copied as they are because their bytes are in the order of the row.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 9; ++x) std::memcpy(b.RowPointer(y) + 3 * x, (x + y) % 3 ? &kRed : &kBlue, 3);
  TIOParams p;
  p.SampleBits = 1;
  p.SampleCount = 1;
  Written w = Write(b, p, nullptr);
  ASSERT_FALSE(w.aborted) << w.message;
  EXPECT_EQ(ChunkData(w.bytes, "IHDR")[8], 1);
  auto back = Read(w.bytes);
  ASSERT_EQ(back->buffer.PixelFormat(), px1bit);
  // Red (grey level 53) is lighter than blue (20): red pixels are white.
  EXPECT_EQ(Pixel(back->buffer, 1, 0), kWhite);
  EXPECT_EQ(Pixel(back->buffer, 0, 0), kBlack);
  EXPECT_EQ(b.PixelFormat(), px24bgr);  // the caller's buffer is left alone
}

TEST(PngWrite, ShortWriteStopsWithoutTheEndChunk) {
  TPxBitmap b;
  Fill(b, 300, 300, false);
  TIOParams p;
  // Stored without compression, the rows alone come to 300 * 901 = 270300 bytes, so the limit of
  // 5000 is reached early in the image data.
  p.PngCompression = 0;
  LimitedStream s(5000);
  bool aborted = false;
  TProgressRec pr;
  pr.aborted = &aborted;
  int calls = 0;
  pr.callback = [&](void*, int) { ++calls; };
  SavePngToStream(s, b, p, nullptr, pr);
  EXPECT_TRUE(aborted);
  // Fewer progress calls than rows shows that the writer gave up at the failed write instead of
  // going through the whole picture.
  EXPECT_LT(calls, 300);
  const std::vector<uint8_t> bytes(s.Data(), s.Data() + s.Size());
  // A complete file ends with a 12-byte IEND chunk whose type stands 8 to 4 bytes before the end.
  // Finding it here would make a cut file look finished.
  EXPECT_EQ(std::string(bytes.end() - 8, bytes.end() - 4) == "IEND", false);
}

}  // namespace
