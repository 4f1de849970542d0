// The GIF LZW coder: round trips, the exact code widths and clear codes the
// encoder sends (read back at widths given by the test, not by the coder),
// hand-built code streams for the decoder's edge cases, and its failure
// signal (the stream put back).
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "core/pxstream.h"
#include "formats/raster/giflzw.h"
#include "lzwtest_util.h"

namespace {

// Encodes into a memory stream; answers the bytes written.
std::vector<uint8_t> Encode(const std::vector<uint8_t>& px, int w, int h, int bits, bool interlaced) {
  TPxMemoryStream s;
  GifLzwEncode(s, h, w, bits, px.data(), interlaced);
  return s.Bytes();
}

struct Decoded {
  std::vector<uint8_t> px;
  int64_t endPos = -1;  // stream position after the call
};

// Decodes data followed by a trailer byte, into a buffer pre-filled with fill.
Decoded Decode(const std::vector<uint8_t>& data, int w, int h, bool interlaced, uint8_t fill = 0xEE) {
  std::vector<uint8_t> bytes = data;
  bytes.push_back(0x3B);
  TPxMemoryStream s(bytes.data(), bytes.size());
  Decoded d;
  d.px.assign(static_cast<size_t>(w) * h, fill);
  GifLzwDecode(s, h, w, d.px.data(), interlaced);
  d.endPos = s.Position();
  return d;
}

// The sub-blocks of encoded data joined, after checking their lengths.
std::vector<uint8_t> Unblock(const std::vector<uint8_t>& data, size_t& largestBlock) {
  std::vector<uint8_t> codes;
  size_t at = 1;
  largestBlock = 0;
  while (at < data.size() && data[at] != 0) {
    const size_t n = data[at];
    largestBlock = std::max(largestBlock, n);
    codes.insert(codes.end(), data.begin() + at + 1, data.begin() + at + 1 + n);
    at += n + 1;
  }
  EXPECT_EQ(at + 1, data.size()) << "the terminator is the last byte";
  return codes;
}

using RoundTrip = std::tuple<int, int, int, Pattern, bool>;  // w, h, bits, pattern, interlaced
class GifLzwRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(GifLzwRoundTrip, DecodesWhatWasEncoded) {
  const auto [w, h, bits, pattern, interlaced] = GetParam();
  const std::vector<uint8_t> px = MakeIndexes(w, h, bits, pattern);
  const std::vector<uint8_t> data = Encode(px, w, h, bits, interlaced);
  ASSERT_EQ(data[0], std::max(bits, 2)) << "minimum code size";
  size_t largest = 0;
  Unblock(data, largest);
  EXPECT_LE(largest, 254u);
  const Decoded d = Decode(data, w, h, interlaced);
  EXPECT_EQ(d.endPos, static_cast<int64_t>(data.size())) << "left after the block terminator";
  EXPECT_EQ(d.px, px);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GifLzwRoundTrip,
    ::testing::Values(RoundTrip{1, 1, 1, Pattern::Constant, false}, RoundTrip{1, 1, 8, Pattern::Random, true},
                      RoundTrip{9, 3, 1, Pattern::Random, false}, RoundTrip{7, 1, 4, Pattern::Random, true},
                      RoundTrip{13, 2, 2, Pattern::Stripes, true}, RoundTrip{31, 17, 3, Pattern::Gradient, true},
                      RoundTrip{320, 200, 8, Pattern::Random, false},
                      RoundTrip{320, 200, 8, Pattern::Random, true},
                      RoundTrip{640, 480, 8, Pattern::Gradient, false},
                      RoundTrip{1000, 600, 1, Pattern::Constant, false},
                      RoundTrip{257, 129, 4, Pattern::Stripes, true},
                      RoundTrip{511, 300, 5, Pattern::Random, false}));

// Rows of an interlaced frame are coded in the four passes.
TEST(GifLzw, InterlacedRowsAreCodedInPassOrder) {
  const std::vector<std::vector<int>> orders = {
      {0},
      {0, 1},
      {0, 2, 1},
      {0, 4, 2, 1, 3},
      {0, 8, 4, 2, 6, 1, 3, 5, 7, 9},
      {0, 8, 16, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7, 9, 11, 13, 15, 17},
  };
  for (const std::vector<int>& order : orders) {
    const int h = static_cast<int>(order.size()), w = 3;
    SCOPED_TRACE(h);
    // Row i of coded order holds the value i.
    std::vector<uint8_t> coded(static_cast<size_t>(w) * h);
    for (int i = 0; i < h; ++i) std::fill_n(coded.begin() + i * w, w, static_cast<uint8_t>(i));
    const Decoded d = Decode(Encode(coded, w, h, 8, false), w, h, true);
    for (int i = 0; i < h; ++i) EXPECT_EQ(d.px[static_cast<size_t>(order[i]) * w], i) << "coded row " << i;
    // And the encoder sends the rows in that order.
    EXPECT_EQ(Decode(Encode(d.px, w, h, 8, true), w, h, false).px, coded);
  }
}

// Widths of the codes after a clear code: the first 10-bit code follows
// the code that makes entry 511 (no early change).
int GifWidth(int k) { return k <= 255 ? 9 : k <= 767 ? 10 : k <= 1791 ? 11 : 12; }

TEST(GifLzw, EncoderWidensAfterEntry511AndClearsWhenTheTableIsFull) {
  // Every pixel pair is new, so every pixel goes out as its own code.
  std::vector<uint8_t> px = DistinctPairs();
  px.resize(5000);
  const std::vector<uint8_t> data = Encode(px, 100, 50, 8, false);
  size_t largest = 0;
  const std::vector<uint8_t> codes = Unblock(data, largest);
  CodeUnpacker in(codes, false);
  ASSERT_EQ(in.Get(9), 256) << "a clear code first";
  // Entries 258..4095 are made by codes 1..3838; code 3839 is sent with a
  // full table and is followed by a clear code at 12 bits.
  int k = 0;
  for (size_t i = 0; i < 3839; ++i) {
    ++k;
    ASSERT_EQ(in.Get(GifWidth(k)), px[i]) << "code " << k;
  }
  ASSERT_EQ(in.Get(12), 256) << "clear code when the table is full";
  k = 0;
  for (size_t i = 3839; i < px.size(); ++i) {
    ++k;
    ASSERT_EQ(in.Get(GifWidth(k)), px[i]) << "code " << k << " after the clear";
  }
  EXPECT_EQ(in.Get(GifWidth(k + 1)), 257) << "end code";
  EXPECT_EQ(Decode(data, 100, 50, false).px, px);
}

TEST(GifLzw, OneBitImagesUseCodeSizeTwo) {
  const std::vector<uint8_t> data = Encode({1, 0, 1}, 3, 1, 1, false);
  ASSERT_GE(data.size(), 3u);
  EXPECT_EQ(data[0], 2);
  std::vector<uint8_t> codes(data.begin() + 2, data.end() - 1);
  CodeUnpacker in(codes, false);
  EXPECT_EQ(in.Get(3), 4) << "clear code 4";
  EXPECT_EQ(in.Get(3), 1);
  EXPECT_EQ(in.Get(3), 0);
  EXPECT_EQ(in.Get(3), 1);
  EXPECT_EQ(in.Get(3), 5) << "end code 5";
}

// Codes 1.. of a hand-built stream after a clear code, at GIF widths.
CodePacker PackRoots(const std::vector<uint8_t>& px, size_t count) {
  CodePacker out(false);
  out.Put(256, 9);
  for (size_t i = 0; i < count; ++i) out.Put(px[i], GifWidth(static_cast<int>(i) + 1));
  return out;
}

TEST(GifLzw, DecoderReadsTenBitCodesRightAfterEntry511) {
  const std::vector<uint8_t> px = DistinctPairs();
  CodePacker out = PackRoots(px, 255);  // code 255 makes entry 511
  // Entry 300 is made by code 44: pixels 42 and 43.
  out.Put(300, 10);
  out.Put(257, 10);
  std::vector<uint8_t> expected(px.begin(), px.begin() + 255);
  expected.insert(expected.end(), {px[42], px[43]});
  const Decoded d = Decode(out.GifBlocks(8), static_cast<int>(expected.size()), 1, false);
  EXPECT_EQ(d.px, expected);
}

// Encoders that do not clear a full table keep sending 12-bit codes that
// use the table as it is (the deferred clear of the GIF standard).
TEST(GifLzw, DecoderKeepsAFullTableUntilTheClearCode) {
  const std::vector<uint8_t> px = DistinctPairs();
  CodePacker out = PackRoots(px, 3839);  // the table is full after code 3839
  std::vector<uint8_t> expected(px.begin(), px.begin() + 3839);
  out.Put(300, 12);
  expected.insert(expected.end(), {px[42], px[43]});
  out.Put(4095, 12);  // the last entry: pixels 3837 and 3838
  expected.insert(expected.end(), {px[3837], px[3838]});
  out.Put(9, 12);
  expected.push_back(9);
  out.Put(256, 12);  // the clear code, then 9-bit codes again
  out.Put(7, 9);
  out.Put(7, 9);
  out.Put(258, 9);  // 7 7
  out.Put(257, 9);
  expected.insert(expected.end(), {7, 7, 7, 7});
  const Decoded d = Decode(out.GifBlocks(8), static_cast<int>(expected.size()), 1, false);
  ASSERT_EQ(d.endPos, static_cast<int64_t>(out.GifBlocks(8).size()));
  EXPECT_EQ(d.px, expected);
}

TEST(GifLzw, DecoderAcceptsDataWithoutALeadingClearCode) {
  CodePacker out(false);
  for (int c : {1, 2, 6}) out.Put(c, 3);  // 6 = entry "1 2"
  out.Put(5, 4);  // entry 7 filled the 3-bit codes
  const Decoded d = Decode(out.GifBlocks(2), 4, 1, false);
  EXPECT_EQ(d.px, (std::vector<uint8_t>{1, 2, 1, 2}));
}

// Streams the decoder must refuse: the position goes back to the code size
// byte.
TEST(GifLzw, DecoderRejectsBadStreamsAndPutsTheStreamBack) {
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
  };
  auto packed = [](int m, std::initializer_list<std::pair<int, int>> codes) {
    CodePacker p(false);
    for (auto [c, w] : codes) p.Put(c, w);
    return p.GifBlocks(m);
  };
  const std::vector<Case> cases = {
      {"code size 1", packed(1, {{2, 2}, {1, 2}, {3, 2}})},
      {"code size 12", packed(12, {{4096, 13}, {1, 13}, {4097, 13}})},
      {"code size 0", {0, 1, 0, 0}},
      {"code beyond the next free code", packed(2, {{4, 3}, {1, 3}, {7, 3}, {5, 3}})},
      {"end code after a clear code while data remains",
       packed(2, {{4, 3}, {5, 3}, {1, 3}, {1, 3}, {1, 3}, {1, 3}, {1, 3}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Decoded d = Decode(c.data, 4, 1, false);
    EXPECT_EQ(d.endPos, 0);
  }
  // Code sizes 2 and 11 are the limits that are still read.
  for (int m : {2, 11}) {
    const Decoded d = Decode(packed(m, {{1 << m, m + 1}, {3, m + 1}, {(1 << m) + 1, m + 1}}), 1, 1, false);
    EXPECT_EQ(d.px[0], 3) << m;
    EXPECT_GT(d.endPos, 0) << m;
  }
}

// Data that ends early leaves the pixels it does not reach as they were,
// and the stream at its end when the blocks are cut off.
TEST(GifLzw, DataEndingEarlyLeavesTheRestOfTheBuffer) {
  const std::vector<uint8_t> px = MakeIndexes(50, 40, 8, Pattern::Random);
  std::vector<uint8_t> data = Encode(px, 50, 40, 8, false);
  const size_t cut = data.size() / 2;
  data.resize(cut);
  TPxMemoryStream s(data.data(), data.size());
  std::vector<uint8_t> out(px.size(), 0xEE);
  GifLzwDecode(s, 40, 50, out.data(), false);
  EXPECT_EQ(s.Position(), static_cast<int64_t>(cut));
  const size_t same = static_cast<size_t>(std::mismatch(out.begin(), out.end(), px.begin()).first - out.begin());
  EXPECT_GT(same, px.size() / 4);
  EXPECT_LT(same, px.size());
  EXPECT_EQ(out.back(), 0xEE);

  // No end code, but the blocks are complete: the pixels are all there.
  CodePacker p(false);
  for (int c : {4, 1, 2, 3}) p.Put(c, 3);
  const Decoded d = Decode(p.GifBlocks(2), 3, 1, false);
  EXPECT_EQ(d.px, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(d.endPos, static_cast<int64_t>(p.GifBlocks(2).size()));
}

// Pixels beyond the frame are dropped, never written past the buffer.
TEST(GifLzw, DecoderDropsPixelsBeyondTheFrame) {
  const std::vector<uint8_t> px = MakeIndexes(64, 64, 8, Pattern::Constant);
  const std::vector<uint8_t> data = Encode(px, 64, 64, 8, false);
  for (auto [w, h] : {std::pair{5, 3}, std::pair{1, 1}, std::pair{0, 7}}) {
    const Decoded d = Decode(data, w, h, true);
    EXPECT_EQ(d.px, std::vector<uint8_t>(static_cast<size_t>(w) * h, 1));
    EXPECT_EQ(d.endPos, static_cast<int64_t>(data.size()));
  }
}

}  // namespace
