// The GIF reader on built files: frame selection, graphic control values,
// the transparency mask, 1-bit and 24-bit frames, comments, bad and cut-off
// files; and GIFs written by the engine read back through the dispatcher.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/imageio.h"
#include "core/ioparams.h"
#include "core/lzwslots.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxmask.h"
#include "core/pxstream.h"
#include "formats/raster/gifcodec.h"
#include "formats/raster/giflzw.h"
#include "formats/tiff/tifflzw.h"
#include "giftest_util.h"
#include "lzwtest_util.h"

namespace {

// Checks the GIF reader in two ways. Most tests build the bytes of a file, pass them to ReadInto,
// which runs ReadGif on a Read record, and then look at the buffer, mask, parameters and messages
// left in that record. The later tests go through TImageIO, mostly saving to a memory stream and
// loading it back. At turns a pixel of a 1-bit or 24-bit buffer into a colour, so results compare
// directly with colour tables. ThreeFrames is the sample file several tests share. The default LZW
// coders are global, so a test that changes one must restore it.
const TColorRec kBlack{0, 0, 0}, kWhite{255, 255, 255};
// The members are in the order blue, green, red, so kRed is {0, 0, 255}, the same order as the
// bytes of a px24bgr pixel.
const TColorRec kRed{0, 0, 255}, kGreen{0, 255, 0}, kBlue{255, 0, 0}, kGrey{128, 128, 128};

// Holds everything one ReadGif call takes and leaves behind. frames starts at -1, which no real
// count can equal. Use a new record for each load, because nothing here resets the flags and texts
// of an earlier one.
struct Read {
  bool aborted = false;
  std::string message;
  std::string warning;
  int32_t frames = -1;
  TPxBitmap buffer;
  std::unique_ptr<TPxMask> mask;
  TIOParams params;
};

// The progress record only points into r, so the abort flag, message and warning are found there
// after the call. The buffer and the other parameters go in as the caller left them; some tests
// fill them beforehand to see what a load leaves alone.
void ReadInto(Read& r, const std::vector<uint8_t>& file, int frameIndex = 0, bool paramsOnly = false) {
  TPxMemoryStream s(file.data(), file.size());
  TProgressRec pr;
  pr.aborted = &r.aborted;
  pr.message = &r.message;
  pr.warning = &r.warning;
  r.params.GifFrameIndex = frameIndex;
  ReadGif(s, r.buffer, r.frames, false, r.mask, paramsOnly, pr, r.params);
}

TColorRec At(TPxBitmap& b, int x, int y) {
  const uint8_t* row = b.RowPointer(y);
  // The leftmost pixel is the highest bit: x = 10 is bit 5 of byte 1. A set bit counts as white.
  if (b.PixelFormat() == px1bit) return (row[x >> 3] >> (7 - (x & 7))) & 1 ? kWhite : kBlack;
  return TColorRec{row[3 * x], row[3 * x + 1], row[3 * x + 2]};
}

TEST(GifCodec, StartUpInstallsBothLzwCoderPairs) {
  EXPECT_EQ(DefaultGifLzwDecoder, &GifLzwDecode);
  EXPECT_EQ(DefaultGifLzwEncoder, &GifLzwEncode);
  EXPECT_EQ(DefaultTiffLzwDecoder, &DecodeLzwRow);
  EXPECT_EQ(DefaultTiffLzwEncoder, &EncodeLzwRow);
}

// Three frames of different sizes, each with its own graphic control.
std::vector<uint8_t> ThreeFrames() {
  // The header's last argument is the background's index, here kBlue. Control takes the packed
  // flags, the delay and the transparent index. Disposal sits from bit 2 up and transparency is
  // bit 0, so 0x04 is disposal 1, 0x08 | 0x01 is disposal 2 with index 3 transparent, and 0x0C is
  // disposal 3.
  return GifBuilder()
      .Header(10, 8, {kRed, kGreen, kBlue, kGrey}, 2)
      .Control(0x04, 10, 0)
      .Image(0, 0, 10, 8, std::vector<uint8_t>(80, 0), 2)
      .Control(0x08 | 0x01, 25, 3)
      .Image(2, 1, 3, 2, {0, 1, 2, 3, 3, 1}, 2)
      .Control(0x0C, 40, 1)
      .Image(0, 0, 1, 1, {2}, 2)
      .Trailer()
      .Bytes();
}

TEST(GifCodec, LoadsTheFrameAskedForWithItsGraphicControl) {
  Read r;
  // Frame indexes count from 0, so this asks for the middle frame, whose values differ from those
  // of both neighbours.
  ReadInto(r, ThreeFrames(), 1);
  ASSERT_FALSE(r.aborted) << r.message;
  // The count covers the whole file, so the reader has to go on past the frame it was asked for.
  EXPECT_EQ(r.frames, 3);
  EXPECT_EQ(r.params.GifImageCount, 3);
  const TIOParams& p = r.params;
  EXPECT_EQ(p.GifVersion, "GIF89a");
  EXPECT_EQ(p.GifScreenWidth, 10);
  EXPECT_EQ(p.GifScreenHeight, 8);
  EXPECT_EQ(p.GifBackgroundColor, kBlue);
  EXPECT_EQ(std::make_pair(p.GifFrameLeft, p.GifFrameTop), std::make_pair(2, 1));
  // The size is the frame's own, 3 by 2, and not the 10 by 8 of the screen; the buffer follows it.
  EXPECT_EQ(std::make_pair(p.ImageWidth, p.ImageHeight), std::make_pair(3, 2));
  EXPECT_EQ(p.GifDelayTime, 25);
  EXPECT_EQ(p.GifDisposal, 2);
  EXPECT_TRUE(p.GifHasTransparentColor);
  EXPECT_EQ(p.GifTransparentColor, kGrey);
  EXPECT_EQ(p.SampleBits, 2);
  EXPECT_EQ(p.ColorMapCount, 4);
  ASSERT_EQ(r.buffer.PixelFormat(), px24bgr);
  ASSERT_EQ(r.buffer.Width(), 3);
  const TColorRec expected[2][3] = {{kRed, kGreen, kBlue}, {kGrey, kGrey, kGreen}};
  // The frame's indexes are 0 1 2 and 3 3 1, so the two pixels of index 3 are clear. Their colour,
  // kGrey, is still loaded into the buffer.
  const uint8_t alpha[2][3] = {{255, 255, 255}, {0, 0, 255}};
  ASSERT_TRUE(r.mask);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(At(r.buffer, x, y), expected[y][x]) << x << "," << y;
      EXPECT_EQ(r.mask->GetMaskPixel(x, y), alpha[y][x]) << x << "," << y;
    }
}

// Index 3 of three frames is no error: the count is reported and the load ends without an abort.
TEST(GifCodec, FrameIndexBeyondTheLastLeavesTheBuffer) {
  Read r;
  r.buffer.AllocateImage(4, 4, px24bgr);
  // A mark in the second pixel of row 2 shows whether the old pixels survive, which the width
  // alone would not.
  r.buffer.RowPointer(2)[5] = 77;
  ReadInto(r, ThreeFrames(), 3);
  EXPECT_FALSE(r.aborted) << r.message;
  EXPECT_EQ(r.frames, 3);
  EXPECT_EQ(r.buffer.Width(), 4);
  EXPECT_EQ(r.buffer.RowPointer(2)[5], 77);
}

// No graphic control, or one whose transparency flag is clear: all opaque.
TEST(GifCodec, MaskIsOpaqueWithoutTheTransparencyFlag) {
  const std::vector<uint8_t> px = {0, 1, 1, 0};
  for (bool withControl : {false, true}) {
    GifBuilder b;
    b.Header(2, 2, {kRed, kGreen});
    // The control names index 1 as transparent but leaves bit 0 clear, so the index must be
    // ignored although pixels use it.
    if (withControl) b.Control(0x08, 0, 1);
    Read r;
    ReadInto(r, b.Image(0, 0, 2, 2, px, 1).Trailer().Bytes());
    ASSERT_FALSE(r.aborted) << r.message;
    ASSERT_TRUE(r.mask);
    EXPECT_FALSE(r.params.GifHasTransparentColor);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) EXPECT_EQ(r.mask->GetMaskPixel(x, y), 255);
  }
}

// Black then white loads as 1 bit, any other two colours as 24 bits; a
// 9-pixel row keeps its ninth pixel.
TEST(GifCodec, BlackWhiteFramesLoadAsOneBit) {
  std::vector<uint8_t> px(27);
  for (size_t i = 0; i < px.size(); ++i) px[i] = (i * 5 / 3) % 2;
  for (const auto& table : {std::vector<TColorRec>{kBlack, kWhite}, std::vector<TColorRec>{kRed, kBlue},
                            std::vector<TColorRec>{kWhite, kBlack}}) {
    Read r;
    // The header gives no colours; the table comes with the frame, so ColorMap must be filled from
    // there.
    ReadInto(r, GifBuilder().Header(9, 3, {}).Image(0, 0, 9, 3, px, 1, false, table).Trailer().Bytes());
    ASSERT_FALSE(r.aborted) << r.message;
    // The order counts: a 1-bit buffer has 0 for black, so a table of white then black has to load
    // as 24 bits.
    EXPECT_EQ(r.buffer.PixelFormat(), table[0] == kBlack ? px1bit : px24bgr);
    EXPECT_EQ(r.params.SampleBits, 1);
    EXPECT_EQ(r.params.ColorMap, table);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 9; ++x) EXPECT_EQ(At(r.buffer, x, y), table[px[y * 9 + x]]) << x << "," << y;
  }
}

TEST(GifCodec, InterlacedFramesOfAnyHeightLoadInRowOrder) {
  // The passes start at rows 0, 4, 2 and 1, with steps of 8, 8, 4 and 2. Height 1 uses the first
  // pass alone, height 2 the first and the last, and height 5 is the first here to need all four.
  // The indexes in px stay in display order.
  for (int h : {1, 2, 5, 9, 17}) {
    SCOPED_TRACE(h);
    const std::vector<uint8_t> px = MakeIndexes(6, h, 2, Pattern::Random, h);
    Read r;
    ReadInto(r, GifBuilder().Header(6, h, {kRed, kGreen, kBlue, kGrey}).Image(0, 0, 6, h, px, 2, true)
                    .Trailer().Bytes());
    ASSERT_FALSE(r.aborted) << r.message;
    EXPECT_TRUE(r.params.GifInterlaced);
    const TColorRec t[4] = {kRed, kGreen, kBlue, kGrey};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < 6; ++x) ASSERT_EQ(At(r.buffer, x, y), t[px[y * 6 + x]]) << x << "," << y;
  }
}

// Each sub-block becomes a line that ends at its first zero byte, so "cut\0here" gives "cut" and a
// block holding just a zero byte gives no line. Comments after the image are collected as well.
// The explicit length 8 keeps the zero byte in the test string.
TEST(GifCodec, CommentBlocksBecomeLines) {
  Read r;
  ReadInto(r, GifBuilder()
                  .Header(1, 1, {kRed, kGreen})
                  .Comment({"first", std::string("cut\0here", 8), std::string(1, '\0'), "last"})
                  .Image(0, 0, 1, 1, {1}, 1)
                  .Comment({"after"})
                  .Trailer()
                  .Bytes());
  ASSERT_FALSE(r.aborted) << r.message;
  EXPECT_EQ(r.params.GifComments, (std::vector<std::string>{"first", "cut", "last", "after"}));
}

// The probe must report the same frame count and frame values as a full load while no pixels are
// allocated. Disposal 1 comes from the first frame's 0x04.
TEST(GifCodec, ParametersOnlyFillsTheRecordAlone) {
  Read r;
  ReadInto(r, ThreeFrames(), 0, true);
  ASSERT_FALSE(r.aborted) << r.message;
  EXPECT_FALSE(r.buffer.HasPixels());
  EXPECT_EQ(r.frames, 3);
  EXPECT_EQ(r.params.ImageWidth, 10);
  EXPECT_EQ(r.params.ColorMap, (std::vector<TColorRec>{kRed, kGreen, kBlue, kGrey}));
  EXPECT_EQ(r.params.GifDisposal, 1);
}

// A full table that the encoder keeps using without a clear code.
TEST(GifCodec, LoadsDataThatDefersTheClearCode) {
  // No pair of neighbouring pixels repeats, so each pixel is sent as its own code and each code
  // after the first adds a table entry.
  std::vector<uint8_t> px = DistinctPairs();
  CodePacker codes(false);
  codes.Put(256, 9);
  // Code k makes entry 256 + k. Codes therefore widen after k = 255, 767 and 1791, which make
  // entries 511, 1023 and 2047, and k = 3839 makes the last entry, 4095.
  for (int k = 1; k <= 3839; ++k) codes.Put(px[k - 1], k <= 255 ? 9 : k <= 767 ? 10 : k <= 1791 ? 11 : 12);
  codes.Put(4095, 12);  // pixels 3837 and 3838 again
  codes.Put(257, 12);
  px.resize(3839);
  // The one code 4095 stands for two pixels, so the row is 3839 + 2 = 3841 wide.
  px.insert(px.end(), {px[3837], px[3838]});
  std::vector<TColorRec> table(256);
  // Blue equals the index, so a wrongly decoded index can't pass as the right colour.
  for (int i = 0; i < 256; ++i) table[i] = TColorRec{uint8_t(i), uint8_t(i / 2), uint8_t(255 - i)};
  std::vector<uint8_t> file = GifBuilder().Header(3841, 1, table).Bytes();
  // An image descriptor written by hand: the width is low byte first, 0x01 0x0F = 3841, the height
  // is 1, and the zero flags mean no local colour table and no interlacing.
  const std::vector<uint8_t> descriptor = {0x2C, 0, 0, 0, 0, 0x01, 0x0F, 1, 0, 0};
  file.insert(file.end(), descriptor.begin(), descriptor.end());
  const std::vector<uint8_t> data = codes.GifBlocks(8);
  file.insert(file.end(), data.begin(), data.end());
  file.push_back(0x3B);
  Read r;
  ReadInto(r, file);
  ASSERT_FALSE(r.aborted) << r.message;
  for (int x = 0; x < 3841; ++x) ASSERT_EQ(At(r.buffer, x, 0), table[px[x]]) << x;
}

// Bad and cut-off files: the abort flag with a message, and a frame that
// is not read leaves the buffer as it was.
TEST(GifCodec, BadFilesAbortWithAMessage) {
  const std::vector<uint8_t> good = ThreeFrames();
  // The start of ThreeFrames(), cut inside the second frame's descriptor.
  const std::vector<uint8_t> firstFrameOnly = GifBuilder()
                                                  .Header(10, 8, {kRed, kGreen, kBlue, kGrey}, 2)
                                                  .Control(0x04, 10, 0)
                                                  .Image(0, 0, 10, 8, std::vector<uint8_t>(80, 0), 2)
                                                  .Control(0x08 | 0x01, 25, 3)
                                                  .Raw({0x2C, 2, 0, 1})  // the second descriptor, cut
                                                  .Bytes();
  // Makes sure the prefix built by hand still matches if ThreeFrames changes; otherwise the case
  // would no longer be a cut copy of it.
  ASSERT_TRUE(std::equal(firstFrameOnly.begin(), firstFrameOnly.end(), good.begin()));
  std::vector<uint8_t> badCodeSize = GifBuilder().Header(2, 1, {kRed, kGreen}).Bytes();
  // A complete 2 by 1 frame in which the byte after the descriptor, the minimum code size, is 12.
  // The LZW decoder reads sizes 2 to 11.
  badCodeSize.insert(badCodeSize.end(), {0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0, 12, 2, 0x44, 0x01, 0, 0x3B});
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    int frame;
  };
  // The first 13 bytes are the signature and the screen descriptor, so 20 bytes end inside the
  // 12-byte colour table that follows. The cut second frame is asked for by index 1, because the
  // first frame is whole.
  const std::vector<Case> cases = {
      {"empty", {}, 0},
      {"not a GIF", {'G', 'I', 'X', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B}, 0},
      {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 13), 0},
      {"cut in the colour table", std::vector<uint8_t>(good.begin(), good.begin() + 20), 0},
      {"cut before the second frame", firstFrameOnly, 1},
      {"no image", GifBuilder().Header(2, 2, {kRed, kGreen}).Comment({"x"}).Trailer().Bytes(), 0},
      {"zero-size frame", GifBuilder().Header(2, 2, {kRed, kGreen}).Image(0, 0, 0, 2, {}, 1).Trailer().Bytes(), 0},
      {"minimum code size 12", badCodeSize, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Read r;
    // None of the files holds a 5 by 5 frame, so this size and format mark the old buffer.
    r.buffer.AllocateImage(5, 5, px8grey);
    ReadInto(r, c.file, c.frame);
    EXPECT_TRUE(r.aborted);
    EXPECT_FALSE(r.message.empty());
    // A failed load may leave the old buffer or one already set up for the frame, but not the old
    // width with another pixel format.
    EXPECT_TRUE(r.buffer.PixelFormat() == px8grey || r.buffer.Width() != 5) << "the old buffer or the frame";
  }
}

// A file cut off inside the frame's data keeps the rows decoded before the
// cut and succeeds with a warning, for the full load and the probe alike.
TEST(GifCodec, FrameCutInItsDataKeepsTheRowsReadWithAWarning) {
  const int w = 16, h = 32;
  std::vector<uint8_t> px(w * h);
  for (int i = 0; i < w * h; ++i) px[i] = static_cast<uint8_t>((i * 7 + i / 5) % 4);
  const std::vector<TColorRec> table = {kRed, kGreen, kBlue, kGrey};
  const std::vector<uint8_t> whole = GifBuilder().Header(w, h, table).Image(0, 0, w, h, px, 2).Trailer().Bytes();
  // 13 bytes of header, 12 for four colours and 10 for the image descriptor; this file has no
  // graphic control in between.
  const size_t dataStart = 13 + 12 + 10;
  // Keeps half of the bytes after the descriptor, so the cut always falls within the compressed
  // data.
  const std::vector<uint8_t> cut(whole.begin(), whole.begin() + dataStart + (whole.size() - dataStart) / 2);
  for (bool paramsOnly : {false, true}) {
    SCOPED_TRACE(paramsOnly ? "parameters only" : "pixels");
    Read r;
    ReadInto(r, cut, 0, paramsOnly);
    EXPECT_FALSE(r.aborted) << r.message;
    EXPECT_NE(r.warning.find("ends inside its image data"), std::string::npos) << r.warning;
    // The frame that was cut off still counts.
    EXPECT_EQ(r.frames, 1);
    EXPECT_EQ(r.params.ImageWidth, w);
    if (paramsOnly) continue;
    ASSERT_EQ(r.buffer.Width(), w);
    ASSERT_EQ(r.buffer.Height(), h);
    // Only 4 of the 32 rows are compared, well before the cut. The test says nothing about the
    // rows the data does not reach.
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < w; ++x) ASSERT_EQ(At(r.buffer, x, y), table[px[y * w + x]]) << x << "," << y;
  }
  Read complete;
  ReadInto(complete, whole);
  EXPECT_FALSE(complete.aborted);
  EXPECT_EQ(complete.warning, "") << "a whole file loads without a warning";
}

TEST(GifCodec, FailsWithoutADecoder) {
  Read r;
  // Both the record's decoder and the global default have to be empty for the load to find none.
  r.params.GifLzwDecoder = nullptr;
  const TGifLzwDecoder saved = DefaultGifLzwDecoder;
  DefaultGifLzwDecoder = nullptr;
  ReadInto(r, ThreeFrames());
  // Restored before the first check, since the default is shared with every later test in the
  // process.
  DefaultGifLzwDecoder = saved;
  EXPECT_TRUE(r.aborted);
  EXPECT_NE(r.message.find("decoder"), std::string::npos) << r.message;
  EXPECT_FALSE(r.buffer.HasPixels());
}

// Written by the engine, read back through the dispatcher: pictures of at
// most 2^bits colours come back exactly, at every depth and layout; the
// alpha plane comes back as the transparent pixels.
TEST(GifCodec, WrittenFilesReadBackThroughTheDispatcher) {
  for (int bits : {1, 4, 8})
    for (bool interlaced : {false, true})
      for (const char* version : {"GIF87a", "GIF89a"}) {
        SCOPED_TRACE(std::to_string(bits) + (interlaced ? " interlaced " : " ") + version);
        const int colours = bits == 1 ? 2 : 1 << bits;
        TImageIO io;
        TPxBitmap& b = *io.Buffer();
        b.AllocateImage(37, 23, px24bgr);
        for (int y = 0; y < 23; ++y)
          for (int x = 0; x < 37; ++x) {
            // Green is 200 - i, so each i has its own colour. There are never more than 2^bits of
            // them, and the table can hold them exactly.
            const int i = (x * 3 + y * 5) % colours;
            uint8_t* p = b.RowPointer(y) + 3 * x;
            p[0] = static_cast<uint8_t>(i * 9);
            p[1] = static_cast<uint8_t>(200 - i);
            p[2] = static_cast<uint8_t>(i * 31);
          }
        b.FlushRows();
        io.Params().SampleBits = bits;
        io.Params().SampleCount = 1;
        io.Params().GifInterlaced = interlaced;
        io.Params().GifVersion = version;
        TPxMemoryStream file;
        io.SaveGifStream(file);
        ASSERT_FALSE(io.Aborted()) << io.ErrorMessage();
        TImageIO back;
        // Saving leaves the stream behind the last byte written, so it must be wound back before
        // loading.
        file.SetPosition(0);
        EXPECT_EQ(back.LoadGifStream(file), 1);
        ASSERT_FALSE(back.Aborted()) << back.ErrorMessage();
        TPxBitmap& got = *back.Buffer();
        ASSERT_EQ(got.Width(), 37);
        EXPECT_EQ(back.Params().GifVersion, version);
        for (int y = 0; y < 23; ++y)
          for (int x = 0; x < 37; ++x) ASSERT_EQ(At(got, x, y), At(b, x, y)) << x << "," << y;
      }
}

TEST(GifCodec, AlphaPlaneRoundTripsAsTransparentPixels) {
  TImageIO io;
  TPxBitmap& b = *io.Buffer();
  b.AllocateImage(16, 16, px24bgr);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      uint8_t* p = b.RowPointer(y) + 3 * x;
      p[0] = 10;
      p[1] = static_cast<uint8_t>(x * 16);
      p[2] = 20;
    }
  TPxBitmap* alpha = b.AlphaPlane();
  // Only the diagonal is written. The check for 255 elsewhere relies on a new alpha plane starting
  // out opaque.
  for (int y = 0; y < 16; ++y) alpha->RowPointer(y)[y] = 0;
  alpha->FlushRows();
  io.Params().SampleBits = 8;
  io.Params().SampleCount = 1;
  TPxMemoryStream file;
  io.SaveGifStream(file);
  ASSERT_FALSE(io.Aborted()) << io.ErrorMessage();
  TImageIO back;
  file.SetPosition(0);
  back.LoadGifStream(file);
  ASSERT_FALSE(back.Aborted()) << back.ErrorMessage();
  ASSERT_TRUE(back.Buffer()->HasAlphaPlane());
  EXPECT_TRUE(back.Params().GifHasTransparentColor);
  // When the frame has transparency, the background follows the transparent colour and not the
  // screen's background colour.
  EXPECT_EQ(back.Background, RecToColor(back.Params().GifTransparentColor));
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      EXPECT_EQ(back.Buffer()->AlphaAt(x, y), x == y ? 0 : 255) << x << "," << y;
      // Clear pixels all share one transparent colour, so their original green is gone and only
      // the opaque ones are compared.
      if (x != y) {
        EXPECT_EQ(At(*back.Buffer(), x, y).g, x * 16);
      }
    }
}

TEST(GifCodec, BackgroundIsTheScreenColourWithoutTransparency) {
  TImageIO io;
  TPxMemoryStream file(ThreeFrames().data(), ThreeFrames().size());
  io.LoadGifStream(file);
  ASSERT_FALSE(io.Aborted()) << io.ErrorMessage();
  // The first frame's control, 0x04, has no transparency flag, so the background comes from the
  // header's index 2.
  EXPECT_EQ(io.Background, RecToColor(kBlue));
  // Found by content too.
  TImageIO any;
  // The first load has moved the position, and the second must start at the signature again.
  file.SetPosition(0);
  any.LoadImageStream(file);
  EXPECT_FALSE(any.Aborted()) << any.ErrorMessage();
  EXPECT_EQ(any.Params().FileFormat, 2);
}

}  // namespace
