// The TIFF LZW coder, row by row: round trips, the encoder's exact code
// widths and clear point (read back at widths the test gives), and the
// decoder on hand-built, corrupt and cut-off strips. Strip data lives in
// exactly-sized heap blocks so that a read past its end shows under ASan.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

#include "core/pxstream.h"
#include "formats/tiff/tifflzw.h"
#include "lzwtest_util.h"

namespace {

// Encodes rows of rowSize bytes as one strip.
std::vector<uint8_t> EncodeStrip(const std::vector<uint8_t>& bytes, int rowSize) {
  TPxMemoryStream s;
  void* state = nullptr;
  for (size_t at = 0; at < bytes.size(); at += static_cast<size_t>(rowSize))
    EncodeLzwRow(bytes.data() + at, rowSize, &s, &state);
  EncodeLzwRow(nullptr, 0, &s, &state);
  EXPECT_EQ(state, nullptr);
  return s.Bytes();
}

struct Strip {
  std::vector<uint8_t> bytes;  // the rows that came back, one after another
  int rows = 0;
  bool failed = false, lastShort = false;
};

// Decodes up to rows rows from a copy of the data in a block of its own size.
Strip DecodeStrip(const std::vector<uint8_t>& data, int rowSize, int rows) {
  auto block = std::make_unique<uint8_t[]>(data.size() + 0);
  std::copy(data.begin(), data.end(), block.get());
  Strip out;
  void* state = nullptr;
  for (int r = 0; r < rows; ++r) {
    const uint8_t* row = DecodeLzwRow(block.get(), data.size(), rowSize, &state);
    if (!row) {
      out.failed = true;
      break;
    }
    out.bytes.insert(out.bytes.end(), row, row + rowSize);
    out.lastShort = TiffLzwRowWasShort(state);
    ++out.rows;
  }
  DecodeLzwRow(nullptr, 0, rowSize, &state);
  EXPECT_EQ(state, nullptr);
  return out;
}

using RoundTrip = std::tuple<int, int, Pattern>;  // row size, rows, pattern
class TiffLzwRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(TiffLzwRoundTrip, DecodesWhatWasEncoded) {
  const auto [rowSize, rows, pattern] = GetParam();
  const std::vector<uint8_t> bytes = MakeIndexes(rowSize, rows, 8, pattern);
  const Strip got = DecodeStrip(EncodeStrip(bytes, rowSize), rowSize, rows);
  EXPECT_FALSE(got.failed);
  EXPECT_FALSE(got.lastShort);
  EXPECT_EQ(got.bytes, bytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, TiffLzwRoundTrip,
                         ::testing::Values(RoundTrip{1, 1, Pattern::Random}, RoundTrip{3, 50, Pattern::Random},
                                           RoundTrip{1, 20000, Pattern::Constant},  // strings far longer than rows
                                           RoundTrip{2, 9000, Pattern::Stripes},
                                           RoundTrip{768, 64, Pattern::Gradient},
                                           RoundTrip{3000, 40, Pattern::Random},
                                           RoundTrip{4096, 30, Pattern::Constant}));

TEST(TiffLzw, AllZeroStripRoundTrips) {
  const std::vector<uint8_t> zeros(100 * 77, 0);
  const Strip got = DecodeStrip(EncodeStrip(zeros, 100), 100, 77);
  EXPECT_EQ(got.bytes, zeros);
}

// The width grows one code early: after the code at which the next free
// code reaches 511.
int TiffWidth(int k) { return k <= 254 ? 9 : k <= 766 ? 10 : k <= 1790 ? 11 : 12; }

TEST(TiffLzw, EncoderWidensEarlyAndClearsAfterCode4093) {
  std::vector<uint8_t> bytes = DistinctPairs();
  bytes.resize(6000);
  const std::vector<uint8_t> data = EncodeStrip(bytes, 600);
  CodeUnpacker in(data, true);
  ASSERT_EQ(in.Get(9), 256) << "Clear first";
  // Entries 258..4093 come with codes 1..3836; code 3837 is followed by Clear.
  int k = 0;
  for (size_t i = 0; i < 3837; ++i) {
    ++k;
    ASSERT_EQ(in.Get(TiffWidth(k)), bytes[i]) << "code " << k;
  }
  ASSERT_EQ(in.Get(12), 256) << "Clear before the table passes 4093";
  k = 0;
  for (size_t i = 3837; i < bytes.size(); ++i) {
    ++k;
    ASSERT_EQ(in.Get(TiffWidth(k)), bytes[i]) << "code " << k << " after Clear";
  }
  EXPECT_EQ(in.Get(TiffWidth(k + 1)), 257) << "EOI";
  EXPECT_EQ(DecodeStrip(data, 600, 10).bytes, bytes);
}

TEST(TiffLzw, DecoderReadsTenBitCodesAfterEntry510) {
  const std::vector<uint8_t> bytes = DistinctPairs();
  CodePacker out(true);
  out.Put(256, 9);
  for (int k = 1; k <= 254; ++k) out.Put(bytes[k - 1], 9);  // code 254 makes entry 510
  out.Put(300, 10);  // entry 300: bytes 42 and 43
  out.Put(257, 10);
  std::vector<uint8_t> expected(bytes.begin(), bytes.begin() + 254);
  expected.insert(expected.end(), {bytes[42], bytes[43]});
  EXPECT_EQ(DecodeStrip(out.Bytes(), static_cast<int>(expected.size()), 1).bytes, expected);
}

TEST(TiffLzw, StripWithoutLeadingClearStartsFromItsFirstCode) {
  CodePacker out(true);
  for (int c : {65, 66, 258, 257}) out.Put(c, 9);  // 258 = "A B"
  const Strip got = DecodeStrip(out.Bytes(), 4, 1);
  EXPECT_EQ(got.bytes, (std::vector<uint8_t>{65, 66, 65, 66}));
}

TEST(TiffLzw, DecoderFailsOnCodesOutsideTheTable) {
  CodePacker out(true);
  for (int c : {256, 65, 66, 300, 257}) out.Put(c, 9);
  EXPECT_TRUE(DecodeStrip(out.Bytes(), 5, 1).failed);
  CodePacker first(true);
  first.Put(259, 9);  // no previous string to build on
  EXPECT_TRUE(DecodeStrip(first.Bytes(), 2, 1).failed);
  CodePacker afterClear(true);
  for (int c : {65, 66, 256, 258}) afterClear.Put(c, 9);  // the table is empty again
  EXPECT_TRUE(DecodeStrip(afterClear.Bytes(), 4, 1).failed);
}

// Clear codes in a row are one clear; none of them is a string.
TEST(TiffLzw, RepeatedClearCodesAreNoStrings) {
  CodePacker out(true);
  for (int c : {256, 256, 256, 65, 66, 258, 257}) out.Put(c, 9);
  EXPECT_EQ(DecodeStrip(out.Bytes(), 4, 1).bytes, (std::vector<uint8_t>{65, 66, 65, 66}));
}

// A strip that ends (or says EOI) inside a row answers that row with the
// missing bytes 0 and says so; later rows are all 0.
TEST(TiffLzw, ShortStripsAnswerZeroFilledRows) {
  const std::vector<uint8_t> bytes = MakeIndexes(64, 16, 8, Pattern::Random);
  std::vector<uint8_t> data = EncodeStrip(bytes, 64);
  for (size_t cut : {data.size() / 2, size_t{1}, size_t{0}}) {
    SCOPED_TRACE(cut);
    std::vector<uint8_t> part(data.begin(), data.begin() + cut);
    const Strip got = DecodeStrip(part, 64, 16);
    ASSERT_FALSE(got.failed);
    EXPECT_EQ(got.rows, 16);
    EXPECT_TRUE(got.lastShort);
    // The decoded bytes agree up to where the data ends; from the next row
    // on everything is 0.
    const size_t same =
        static_cast<size_t>(std::mismatch(got.bytes.begin(), got.bytes.end(), bytes.begin()).first - got.bytes.begin());
    if (cut == data.size() / 2) {
      EXPECT_GT(same, bytes.size() / 4);
    }
    const size_t zerosFrom = std::min(got.bytes.size(), (same / 64 + 1) * 64);
    EXPECT_TRUE(std::all_of(got.bytes.begin() + zerosFrom, got.bytes.end(), [](uint8_t b) { return b == 0; }));
  }
  CodePacker early(true);
  for (int c : {256, 1, 2, 257}) early.Put(c, 9);
  const Strip got = DecodeStrip(early.Bytes(), 4, 1);
  EXPECT_EQ(got.bytes, (std::vector<uint8_t>{1, 2, 0, 0}));
  EXPECT_TRUE(got.lastShort);
}

}  // namespace
