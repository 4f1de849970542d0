// The GIF writer's bytes: the fixed layout of header, table, graphic
// control extension, descriptor, data and comment extension; palettes for
// 1, 4 and 8 bits, two-colour pictures, the alpha plane's transparent
// index, and failures (no encoder, short writes). Pixels are checked by
// decoding the written data through the table.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/ioparams.h"
#include "core/lzwslots.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxstream.h"
#include "formats/raster/gifcodec.h"
#include "formats/raster/giflzw.h"

namespace {

// What one save gave. Write points the progress record at aborted and message, so they hold what
// WriteGif reported. The bytes are those of the in-memory target only.
struct Outcome {
  bool aborted = false;
  std::string message;
  std::vector<uint8_t> bytes;
};

// Runs WriteGif into a memory stream, or into target if one is given. In that case mem is never
// written and out.bytes stays empty, so such a test can look only at the flag and the message.
Outcome Write(TPxBitmap& buffer, TIOParams& params, TPxStream* target = nullptr) {
  Outcome out;
  TProgressRec pr;
  pr.aborted = &out.aborted;
  pr.message = &out.message;
  TPxMemoryStream mem;
  WriteGif(target ? *target : mem, buffer, params, pr);
  out.bytes = mem.Bytes();
  return out;
}

// The least a GIF save needs here: one sample per pixel at the given depth, and the encoder set in
// the options themselves. A test that wants no encoder has to clear this one as well as the global
// default.
void ForGif(TIOParams& p, int sampleBits) {
  p.SampleBits = sampleBits;
  p.SampleCount = 1;
  p.GifLzwEncoder = GifLzwEncode;
}

// A 24-bit picture from a colour function (red, green, blue).
template <typename F>
void Paint(TPxBitmap& b, int w, int h, F colour) {
  b.AllocateImage(w, h, px24bgr);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b.RowPointer(y);
    for (int x = 0; x < w; ++x) {
      const TColorRec c = colour(x, y);
      // Rows of px24bgr hold blue, green, red, the same order in which TColorRec is
      // brace-initialised throughout these tests.
      row[3 * x] = c.b;
      row[3 * x + 1] = c.g;
      row[3 * x + 2] = c.r;
    }
  }
}

// The pieces of a written single-frame file.
struct Parsed {
  int bits = 0;
  std::vector<TColorRec> table;
  std::vector<uint8_t> gce;         // the 8 bytes 21 F9 .. 00
  std::vector<uint8_t> descriptor;  // the 10 bytes 2C ..
  std::vector<uint8_t> indexes;     // the data, decoded
  size_t largestBlock = 0;
  std::vector<uint8_t> rest;        // after the data's terminator
};

// Walks the file by fixed offsets, so it expects exactly what the writer lays out: a 13-byte
// header, a global table, one control extension of 8 bytes, one descriptor of 10 bytes without a
// local table, then the data. Call it only on a finished save of a w x h picture.
Parsed Parse(const std::vector<uint8_t>& f, int w, int h) {
  Parsed p;
  // The low three bits hold the table size less one: 0xF7 gives 7 + 1 = 8 bits, so 256 entries of
  // 3 bytes.
  p.bits = (f[10] & 7) + 1;
  size_t at = 13;
  // The file stores red, green, blue while TColorRec starts with blue, hence the reversed offsets.
  for (int i = 0; i < (1 << p.bits); ++i, at += 3) p.table.push_back(TColorRec{f[at + 2], f[at + 1], f[at]});
  p.gce.assign(f.begin() + at, f.begin() + at + 8);
  at += 8;
  p.descriptor.assign(f.begin() + at, f.begin() + at + 10);
  at += 10;
  const size_t dataStart = at;
  // Skips the minimum code size byte, then hops from length byte to length byte: a block of length
  // 254 moves on by 255. It stops on the zero length that ends the data, so at + 1 is the first
  // byte after it.
  for (at += 1; f[at] != 0; at += f[at] + 1) p.largestBlock = std::max<size_t>(p.largestBlock, f[at]);
  p.rest.assign(f.begin() + at + 1, f.end());
  // The decoder gets the code size byte, the sub-blocks and the terminator, nothing more. The
  // position check below therefore fails if it stops before the terminator.
  TPxMemoryStream s(f.data() + dataStart, at + 1 - dataStart);
  p.indexes.assign(static_cast<size_t>(w) * h, 0xEE);
  // The interlace flag comes from the descriptor, so indexes end up in top-down row order for both
  // kinds of file.
  GifLzwDecode(s, h, w, p.indexes.data(), (p.descriptor[9] & 0x40) != 0);
  EXPECT_EQ(s.Position(), s.Size()) << "the data decodes to its terminator";
  return p;
}

TColorRec Pixel(TPxBitmap& b, int x, int y) {
  const uint8_t* row = b.RowPointer(y);
  return TColorRec{row[3 * x], row[3 * x + 1], row[3 * x + 2]};
}

// Gives 256 distinct colours for i from 0 to 255, since blue is i itself. Red wraps: Colour(40) is
// blue 40, green 215, red 280 - 256 = 24.
TColorRec Colour(int i) { return TColorRec{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)}; }

// 320 x 200 at 8 bits, GIF89a, no alpha, no comments: the layout to the byte.
TEST(GifWriter, Writes320x200InTheFixedLayout) {
  TPxBitmap b;
  // 200 colours, first met in row 0 in the order 0..199, so that the
  // table is the picture's own colours in that order.
  Paint(b, 320, 200, [](int x, int y) { return Colour(y == 0 ? x % 200 : (x * 7 + y * 3) % 200); });
  TIOParams p;
  ForGif(p, 8);
  p.GifBackgroundColor = Colour(5);
  p.GifTransparentColor = Colour(9);
  const Outcome out = Write(b, p);
  ASSERT_FALSE(out.aborted) << out.message;
  const std::vector<uint8_t>& f = out.bytes;
  // 0x0140 is 320 and 0x00C8 is 200, low byte first. 0xF7 is 0x80 (table present) with 7 in both
  // three-bit size fields. The 5 is the index of Colour(5), as the table keeps the order of row 0.
  const std::vector<uint8_t> head = {'G', 'I', 'F', '8', '9', 'a', 0x40, 0x01, 0xC8, 0x00, 0xF7, 5, 0x00};
  ASSERT_GT(f.size(), 13u + 768 + 18);
  EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 13), head);
  const Parsed parsed = Parse(f, 320, 200);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(parsed.table[i], Colour(i)) << i;
  // Index 9 is written even though the transparency flag, bit 0 of 0x08, is clear; a reader
  // ignores the index then.
  EXPECT_EQ(parsed.gce, (std::vector<uint8_t>{0x21, 0xF9, 0x04, 0x08, 0x00, 0x00, 9, 0x00}));
  EXPECT_EQ(parsed.descriptor, (std::vector<uint8_t>{0x2C, 0, 0, 0, 0, 0x40, 0x01, 0xC8, 0x00, 0x00}));
  EXPECT_EQ(f[13 + 768 + 18], 0x08) << "minimum code size";
  EXPECT_LE(parsed.largestBlock, 254u);
  // Even without comment lines an empty comment extension precedes the trailer 0x3B.
  EXPECT_EQ(parsed.rest, (std::vector<uint8_t>{0x21, 0xFE, 0x00, 0x3B}));
  for (int y = 0; y < 200; y += 7)
    for (int x = 0; x < 320; x += 3)
      ASSERT_EQ(parsed.table[parsed.indexes[y * 320 + x]], Pixel(b, x, y)) << x << "," << y;
}

TEST(GifWriter, VersionTextIsTheOnlyDifferenceOfGif87a) {
  TPxBitmap b;
  Paint(b, 20, 10, [](int x, int y) { return Colour(x + y); });
  TIOParams p;
  ForGif(p, 8);
  // A comment is set so that both files carry one: the extensions stay in place under the older
  // version text too.
  p.GifComments = {"made here"};
  const Outcome a = Write(b, p);
  p.GifVersion = "GIF87a";
  const Outcome c = Write(b, p);
  ASSERT_EQ(a.bytes.size(), c.bytes.size());
  std::vector<size_t> differ;
  for (size_t i = 0; i < a.bytes.size(); ++i)
    if (a.bytes[i] != c.bytes[i]) differ.push_back(i);
  EXPECT_EQ(differ, (std::vector<size_t>{4})) << "only '9' against '7'";
}

// Alpha at 8 bits: 255 colours, index 255 transparent, flag set, 256 entries.
TEST(GifWriter, AlphaPlaneTakesTheLastIndex) {
  TPxBitmap b;
  Paint(b, 40, 30, [](int x, int y) { return Colour((x * 13 + y * 7) % 256); });  // 256 colours
  TPxBitmap* alpha = b.AlphaPlane();
  // One pixel per row, at x = y since there are only 30 rows, gets alpha 128 on even rows and 0 on
  // odd ones. Half and full transparency must both end at index 255.
  for (int y = 0; y < 30; ++y) alpha->RowPointer(y)[y % 40] = y % 2 ? 0 : 128;
  alpha->FlushRows();
  TIOParams p;
  ForGif(p, 8);
  const Outcome out = Write(b, p);
  ASSERT_FALSE(out.aborted) << out.message;
  // The options did not ask for transparency; the writer sets the flag in the caller's params
  // because of the alpha plane.
  EXPECT_TRUE(p.GifHasTransparentColor);
  const Parsed parsed = Parse(out.bytes, 40, 30);
  EXPECT_EQ(parsed.bits, 8);
  EXPECT_EQ(parsed.gce[3], 0x09);
  EXPECT_EQ(parsed.gce[6], 255);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const uint8_t i = parsed.indexes[y * 40 + x];
      if (x == y % 40) {
        EXPECT_EQ(i, 255) << x << "," << y;
      } else {
        // Opaque pixels have to share the 255 other entries, although the picture has 256 colours;
        // one landing on 255 would vanish.
        EXPECT_LT(i, 255) << x << "," << y;
      }
    }
}

// 1 bit: a two-colour picture keeps its colours (darker first), a 1-bit
// buffer is black and white, anything else goes through the bilevel step.
TEST(GifWriter, OneBitTablesHoldThePicturesTwoColours) {
  const TColorRec navy{90, 20, 10}, orange{0, 160, 250};
  TPxBitmap two;
  Paint(two, 9, 4, [&](int x, int y) { return (x + y) % 3 ? orange : navy; });
  TIOParams p;
  ForGif(p, 1);
  // Squared distance to the orange is 44100, to the navy 80600, so the background index must be 1.
  p.GifBackgroundColor = TColorRec{200, 200, 200};  // nearer the orange
  const Outcome out = Write(two, p);
  ASSERT_FALSE(out.aborted) << out.message;
  // Table flag only: both size fields are 0, which means two entries.
  EXPECT_EQ(out.bytes[10], 0x80);
  const Parsed parsed = Parse(out.bytes, 9, 4);
  EXPECT_EQ(parsed.table, (std::vector<TColorRec>{navy, orange}));
  EXPECT_EQ(out.bytes[11], 1) << "background: the nearest entry";
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 9; ++x) EXPECT_EQ(parsed.indexes[y * 9 + x], (x + y) % 3 ? 1 : 0);

  TPxBitmap bits;
  bits.AllocateImage(9, 2, px1bit);
  // The highest bit is the leftmost pixel: 0xA5 gives 1 0 1 0 0 1 0 1, and the ninth pixel is the
  // top bit of the next byte.
  bits.RowPointer(0)[0] = 0xA5;
  bits.RowPointer(0)[1] = 0x80;
  bits.RowPointer(1)[0] = 0x0F;
  bits.RowPointer(1)[1] = 0x00;
  const Parsed bw = Parse(Write(bits, p).bytes, 9, 2);
  EXPECT_EQ(bw.table, (std::vector<TColorRec>{TColorRec{0, 0, 0}, TColorRec{255, 255, 255}}));
  EXPECT_EQ(bw.indexes, (std::vector<uint8_t>{1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0}));

  TPxBitmap many;
  // 64 different colours, far too many for two entries, so the table falls back to black and
  // white.
  Paint(many, 8, 8, [](int x, int y) { return Colour(x * 30 + y); });
  const Parsed conv = Parse(Write(many, p).bytes, 8, 8);
  EXPECT_EQ(conv.table, (std::vector<TColorRec>{TColorRec{0, 0, 0}, TColorRec{255, 255, 255}}));
}

TEST(GifWriter, FourBitsWriteSixteenEntriesAndTheInterlaceFlag) {
  TPxBitmap b;
  Paint(b, 33, 17, [](int x, int y) { return Colour((x / 3 + y) % 12 * 20); });  // 12 colours
  TIOParams p;
  ForGif(p, 4);
  p.GifInterlaced = true;
  p.GifFrameLeft = 3;
  p.GifFrameTop = 258;
  p.GifDelayTime = 500;
  const Outcome out = Write(b, p);
  ASSERT_FALSE(out.aborted) << out.message;
  // 0x80 for the table, with 3 in both size fields: 4 bits, 16 entries, though the picture has
  // only 12 colours.
  EXPECT_EQ(out.bytes[10], 0xB3);
  const Parsed parsed = Parse(out.bytes, 33, 17);
  EXPECT_EQ(parsed.table.size(), 16u);
  // 500 is 0x01F4, so the low byte 0xF4 comes first, then 0x01.
  EXPECT_EQ(parsed.gce[4], 500 & 0xFF);
  EXPECT_EQ(parsed.gce[5], 500 >> 8);
  // The screen is the picture's size: the frame is placed at its corner.
  EXPECT_EQ(parsed.descriptor, (std::vector<uint8_t>{0x2C, 0, 0, 0, 0, 33, 0, 17, 0, 0x40}));
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 33; ++x) ASSERT_EQ(parsed.table[parsed.indexes[y * 33 + x]], Pixel(b, x, y));
}

// The transparent colour of the options makes pixels transparent only when
// the picture holds it: the quantizer maps any colour to some index, and a
// missing one would turn, say, every white pixel of a document transparent.
TEST(GifWriter, TransparentColourMissingFromThePictureMakesNothingTransparent) {
  const TColorRec white{255, 255, 255}, black{0, 0, 0}, magenta{255, 0, 255};
  auto document = [&](TPxBitmap& b) { Paint(b, 30, 20, [&](int x, int y) { return (x * y) % 7 == 1 ? black : white; }); };
  auto photo = [](TPxBitmap& b) { Paint(b, 40, 30, [](int x, int y) { return Colour((x * 13 + y * 7) % 256); }); };
  auto bits = [](TPxBitmap& b) {
    b.AllocateImage(16, 2, px1bit);
    b.RowPointer(0)[0] = b.RowPointer(1)[1] = 0xF0;
    b.RowPointer(0)[1] = b.RowPointer(1)[0] = 0x0F;
  };
  struct Case {
    const char* what;
    std::function<void(TPxBitmap&)> paint;
    int sampleBits;
    TColorRec transparent;
    bool flag;
  } cases[] = {
      {"document, white asked", document, 8, white, true},
      {"document, magenta asked", document, 8, magenta, false},
      {"document at 4 bits, magenta asked", document, 4, magenta, false},
      {"document at 1 bit, white asked", document, 1, white, true},
      {"document at 1 bit, magenta asked", document, 1, magenta, false},
      {"1-bit buffer, black asked", bits, 1, black, true},
      {"1-bit buffer, magenta asked", bits, 1, magenta, false},
      {"256 colours, one of them asked", photo, 8, Colour(77), true},
      {"256 colours, another asked", photo, 8, TColorRec{1, 2, 3}, false},
  };
  // Each case asks for transparency; the flag must survive only where the picture really holds the
  // colour. The index byte is checked only with the flag set, as it means nothing otherwise.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TPxBitmap b;
    c.paint(b);
    TIOParams p;
    ForGif(p, c.sampleBits);
    p.GifHasTransparentColor = true;
    p.GifTransparentColor = c.transparent;
    const Outcome out = Write(b, p);
    ASSERT_FALSE(out.aborted) << out.message;
    const Parsed parsed = Parse(out.bytes, b.Width(), b.Height());
    EXPECT_EQ(parsed.gce[3], c.flag ? 0x09 : 0x08);
    if (c.flag) {
      EXPECT_EQ(parsed.table[parsed.gce[6]], c.transparent) << "the transparent entry is that colour";
    }
  }
}

// A frame position carried over from another GIF (a frame placed inside a
// larger screen) is moved so that the frame lies inside the screen written.
TEST(GifWriter, FramePositionLiesInsideTheScreenWritten) {
  // The frame is as large as the screen, so 0,0 is the only corner that keeps it inside. The list
  // covers a position needing a high byte, the largest 16-bit value and a negative one.
  for (auto [left, top] : {std::pair{0, 0}, {3, 258}, {65535, 1}, {-5, 7}}) {
    SCOPED_TRACE(testing::Message() << left << "," << top);
    TPxBitmap b;
    Paint(b, 12, 5, [](int x, int y) { return Colour(x + y); });
    TIOParams p;
    ForGif(p, 8);
    p.GifFrameLeft = left;
    p.GifFrameTop = top;
    const Outcome out = Write(b, p);
    ASSERT_FALSE(out.aborted) << out.message;
    EXPECT_EQ(std::vector<uint8_t>(out.bytes.begin() + 6, out.bytes.begin() + 10), (std::vector<uint8_t>{12, 0, 5, 0}));
    EXPECT_EQ(Parse(out.bytes, 12, 5).descriptor, (std::vector<uint8_t>{0x2C, 0, 0, 0, 0, 12, 0, 5, 0, 0x00}));
  }
}

TEST(GifWriter, CommentLinesBecomeSubBlocks) {
  TPxBitmap b;
  Paint(b, 2, 2, [](int x, int) { return Colour(x); });
  TIOParams p;
  ForGif(p, 8);
  const std::string longLine(300, 'x');
  // The empty line must add no sub-block, because a zero length would end the extension early. The
  // 300 characters split into 255, the most a length byte can hold, and 45.
  p.GifComments = {"ab", "", longLine};
  const Parsed parsed = Parse(Write(b, p).bytes, 2, 2);
  std::vector<uint8_t> expected = {0x21, 0xFE, 2, 'a', 'b', 255};
  expected.insert(expected.end(), 255, 'x');
  expected.push_back(45);
  expected.insert(expected.end(), 45, 'x');
  expected.insert(expected.end(), {0x00, 0x3B});
  EXPECT_EQ(parsed.rest, expected);
}

TEST(GifWriter, FailsWithoutAnEncoderAfterTheDescriptor) {
  TPxBitmap b;
  Paint(b, 4, 4, [](int x, int y) { return Colour(x * y); });
  TIOParams p;
  ForGif(p, 8);
  p.GifLzwEncoder = nullptr;
  // The global default is process-wide, so it is put back right after the save, before any check,
  // and other tests still find their encoder.
  const TGifLzwEncoder saved = DefaultGifLzwEncoder;
  DefaultGifLzwEncoder = nullptr;
  const Outcome out = Write(b, p);
  DefaultGifLzwEncoder = saved;
  EXPECT_TRUE(out.aborted);
  EXPECT_NE(out.message.find("encoder"), std::string::npos) << out.message;
  // The output ends after header, table, control extension and descriptor, 799 bytes: not even the
  // minimum code size is written.
  EXPECT_EQ(out.bytes.size(), 13u + 768 + 8 + 10);
}

// A stream that takes only so many bytes.
class TFullStream : public TPxMemoryStream {
 public:
  explicit TFullStream(size_t room) : room_(room) {}
  size_t Write(const void* buffer, size_t count) override {
    // The inner min keeps the unsigned subtraction from wrapping once the stream is full. With
    // room 5 and nothing stored, a write of 6 bytes takes 5 and reports 5; the next one reports 0.
    const size_t n = std::min(count, room_ - std::min(room_, static_cast<size_t>(Size())));
    return n ? TPxMemoryStream::Write(buffer, n) : 0;
  }

 private:
  size_t room_;
};

TEST(GifWriter, ShortWritesFailTheSave) {
  TPxBitmap b;
  Paint(b, 200, 100, [](int x, int y) { return Colour((x ^ y) & 255); });
  // The rooms end the output at different stages: inside the six-byte signature, 12 bytes after
  // the descriptor (811 against 799), and further into the data. A short count at any of them must
  // abort with a message.
  for (size_t room : {size_t{5}, size_t{13 + 768 + 30}, size_t{4000}}) {
    SCOPED_TRACE(room);
    TFullStream full(room);
    TIOParams p;
    ForGif(p, 8);
    const Outcome out = Write(b, p, &full);
    EXPECT_TRUE(out.aborted);
    EXPECT_FALSE(out.message.empty());
  }
}

}  // namespace
