// PackBits rows: the encoder's run/literal split at the 128-byte limits,
// the decoder's no-op header, runs reaching past the row and data that ends
// early (in exactly-sized blocks, so a read past the end shows under ASan).
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "formats/tiff/tiffpackbits.h"

namespace {

std::vector<uint8_t> Pack(const std::vector<uint8_t>& row) {
  std::vector<uint8_t> out;
  EncodeRowPackBits(row.data(), static_cast<int32_t>(row.size()), out);
  return out;
}

struct Unpacked {
  std::vector<uint8_t> row;
  size_t pos = 0;
  bool complete = false;
};

Unpacked Unpack(const std::vector<uint8_t>& data, int32_t rowSize) {
  auto block = std::make_unique<uint8_t[]>(data.size());
  std::copy(data.begin(), data.end(), block.get());
  Unpacked u;
  u.row.assign(static_cast<size_t>(rowSize), 0xEE);
  u.complete = DecodeRowPackBits(block.get(), data.size(), &u.pos, u.row.data(), rowSize);
  return u;
}

TEST(TiffPackBits, EncoderSplitsRunsAndLiteralsAtTheirLimits) {
  struct Case {
    std::vector<uint8_t> row, packed;
  };
  std::vector<uint8_t> run130(130, 7);
  std::vector<uint8_t> lit129(129);
  for (int i = 0; i < 129; ++i) lit129[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> lit129Packed{127};
  lit129Packed.insert(lit129Packed.end(), lit129.begin(), lit129.begin() + 128);
  lit129Packed.insert(lit129Packed.end(), {0, 128});
  const Case cases[] = {
      {run130, {0x81, 7, 0x01, 7, 7}},      // a run of 128 (header -127), then a literal of 2
      {{5, 5, 5}, {0x02, 5, 5, 5}},         // 3 equal bytes stay literal
      {{5, 5, 5, 5}, {0xFD, 5}},            // 4 make a run
      {{1, 2, 9, 9, 9, 9, 9, 3}, {0x01, 1, 2, 0xFC, 9, 0x00, 3}},
      {lit129, lit129Packed},               // a literal is cut at 128 bytes
      {{}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Pack(c.row), c.packed);
    const Unpacked u = Unpack(c.packed, static_cast<int32_t>(c.row.size()));
    EXPECT_TRUE(u.complete);
    EXPECT_EQ(u.row, c.row);
    EXPECT_EQ(u.pos, c.packed.size());
  }
}

TEST(TiffPackBits, DecoderSkipsNoOpAndDropsBytesPastTheRow) {
  // -128 does nothing; the run of 5 reaches 2 bytes past the 4-byte row.
  const Unpacked u = Unpack({0x80, 0x00, 1, 0xFC, 9, 0x00, 42}, 4);
  EXPECT_TRUE(u.complete);
  EXPECT_EQ(u.row, (std::vector<uint8_t>{1, 9, 9, 9}));
  EXPECT_EQ(u.pos, 5u);  // past the whole run, before the next header
  // A literal longer than the row: the rest is dropped, the position moves past it.
  const Unpacked v = Unpack({0x04, 1, 2, 3, 4, 5, 0x00, 6}, 2);
  EXPECT_EQ(v.row, (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(v.pos, 6u);
}

TEST(TiffPackBits, DataEndingEarlyReportsAnIncompleteRow) {
  const std::vector<std::vector<uint8_t>> cut = {{}, {0x03, 1, 2}, {0xFD}, {0x80}, {0x00, 1, 0xFE}};
  for (const auto& data : cut) {
    const Unpacked u = Unpack(data, 4);
    EXPECT_FALSE(u.complete);
    EXPECT_LE(u.pos, data.size());
    for (uint8_t b : u.row) EXPECT_NE(b, 0xEE) << "row byte left undefined";
  }
}

TEST(TiffPackBits, RandomRowsRoundTrip) {
  std::mt19937 rng(11);
  for (int n = 0; n < 200; ++n) {
    std::vector<uint8_t> row(rng() % 700);
    for (auto& b : row) b = static_cast<uint8_t>(rng() % 3 == 0 ? rng() : (rng() % 2));
    const std::vector<uint8_t> packed = Pack(row);
    const Unpacked u = Unpack(packed, static_cast<int32_t>(row.size()));
    ASSERT_TRUE(u.complete);
    ASSERT_EQ(u.row, row);
    ASSERT_EQ(u.pos, packed.size());
  }
}

}  // namespace
