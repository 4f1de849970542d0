// CCITT rows: exact codes for the T.4 run examples, round trips through
// every mode, hand-built streams for the cases an encoder of ours never
// writes (fill bits, FillOrder 2, uncompressed mode, EOLs inside a row),
// and corrupt or cut-off data in exactly-sized blocks.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "formats/tiff/tiffccitt.h"

namespace {

const TCcittMode kModes[] = {TCcittMode::ModifiedHuffman, TCcittMode::Group3, TCcittMode::Group3TwoD,
                             TCcittMode::Group4};

int32_t RowBytesOf(int32_t width) { return (width + 7) / 8; }

// Bits written as text ("0011 1") packed most significant bit first, 0-padded.
std::vector<uint8_t> Bits(const std::string& text) {
  std::vector<uint8_t> out;
  int n = 0;
  for (char c : text) {
    if (c != '0' && c != '1') continue;
    if (n % 8 == 0) out.push_back(0);
    if (c == '1') out.back() |= static_cast<uint8_t>(0x80 >> (n % 8));
    ++n;
  }
  return out;
}

std::string BitText(const std::vector<uint8_t>& bytes) {
  std::string s;
  for (uint8_t b : bytes)
    for (int i = 7; i >= 0; --i) s += ((b >> i) & 1) ? '1' : '0';
  return s;
}

// Rows with 1 = black, as the encoder takes them.
std::vector<uint8_t> Encode(const std::vector<std::vector<uint8_t>>& rows, int32_t width, TCcittMode mode) {
  TCcittEncoder enc(width, mode);
  std::vector<uint8_t> out;
  for (const auto& r : rows) enc.EncodeRow(r.data(), out);
  enc.FinishStrip(out);
  return out;
}

struct Decoded {
  std::vector<std::vector<uint8_t>> rows;  // 1 = white
  std::vector<bool> complete;
};

Decoded Decode(const std::vector<uint8_t>& data, int32_t width, int rows, TCcittMode mode, bool reverse = false) {
  auto block = std::make_unique<uint8_t[]>(data.size());
  std::copy(data.begin(), data.end(), block.get());
  TCcittDecoder dec(block.get(), data.size(), width, mode, reverse);
  Decoded d;
  for (int r = 0; r < rows; ++r) {
    std::vector<uint8_t> row(static_cast<size_t>(RowBytesOf(width)), 0x55);
    d.complete.push_back(dec.DecodeRow(row.data()));
    d.rows.push_back(row);
    EXPECT_LE(dec.BitPosition(), data.size() * 8);
  }
  return d;
}

// Inverts a row and clears the bits past the width, to compare encoder
// input (1 = black) with decoder output (1 = white).
std::vector<uint8_t> Inverted(std::vector<uint8_t> row, int32_t width) {
  for (auto& b : row) b = static_cast<uint8_t>(~b);
  if (width % 8) row.back() &= static_cast<uint8_t>(0xFF << (8 - width % 8));
  return row;
}

std::vector<uint8_t> Masked(std::vector<uint8_t> row, int32_t width) {
  if (width % 8) row.back() &= static_cast<uint8_t>(0xFF << (8 - width % 8));
  return row;
}

TEST(Ccitt, RunCodesFollowTheStandardExamples) {
  // A 3000-pixel white row: make-up 2560, make-up 384, terminating 56.
  std::vector<uint8_t> white(RowBytesOf(3000), 0);
  EXPECT_EQ(BitText(Encode({white}, 3000, TCcittMode::ModifiedHuffman)),
            "000000011111" "00110111" "01011001" "0000");
  // A row beginning black starts with a white run of length 0:
  // white 0, black 2 ("11"), white 6 ("1110").
  EXPECT_EQ(BitText(Encode({{0xC0}}, 8, TCcittMode::ModifiedHuffman)), "00110101" "11" "1110" "00");
  // Group 4 of a single black pixel at 3 against the white line: horizontal
  // (001), white 3 (1000), black 1 (010), then V0 (1) to the end; EOFB.
  EXPECT_EQ(BitText(Encode({{0x10}}, 8, TCcittMode::Group4)),
            "001" "1000" "010" "1" "000000000001" "000000000001" "00000");
}

struct RoundTripCase {
  int32_t width;
  int rows;
  int pattern;  // 0 random noise, 1 blocky shapes, 2 all white, 3 all black, 4 black first pixel
};

std::vector<std::vector<uint8_t>> MakeRows(const RoundTripCase& c, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::vector<uint8_t>> rows;
  for (int r = 0; r < c.rows; ++r) {
    std::vector<uint8_t> row(static_cast<size_t>(RowBytesOf(c.width)), 0);
    for (int32_t x = 0; x < c.width; ++x) {
      bool black = false;
      switch (c.pattern) {
        case 0: black = rng() % 3 == 0; break;
        case 1: black = ((x / 37 + r / 5) % 3 == 0) || (x + r) % 97 < 4; break;
        case 2: black = false; break;
        case 3: black = true; break;
        case 4: black = x == 0 || (x > c.width / 2 && r % 2); break;
      }
      if (black) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    if (c.width % 8) row.back() |= static_cast<uint8_t>(0xFF >> (c.width % 8));  // noise past the width
    rows.push_back(row);
  }
  return rows;
}

TEST(Ccitt, EveryModeDecodesWhatItEncoded) {
  const RoundTripCase cases[] = {{1, 3, 0},    {7, 5, 0},     {8, 4, 3},    {13, 9, 4},  {64, 6, 1},
                                 {1728, 12, 1}, {1728, 8, 0}, {2000, 3, 2}, {3000, 4, 3}, {5121, 5, 4},
                                 {300, 40, 0}};
  for (const TCcittMode mode : kModes) {
    for (const RoundTripCase& c : cases) {
      const auto rows = MakeRows(c, static_cast<uint32_t>(c.width * 31 + c.pattern));
      const std::vector<uint8_t> data = Encode(rows, c.width, mode);
      const Decoded d = Decode(data, c.width, c.rows, mode);
      for (int r = 0; r < c.rows; ++r) {
        ASSERT_TRUE(d.complete[r]) << "mode " << int(mode) << " width " << c.width << " row " << r;
        ASSERT_EQ(Masked(d.rows[r], c.width), Inverted(rows[r], c.width))
            << "mode " << int(mode) << " width " << c.width << " row " << r;
      }
    }
  }
}

TEST(Ccitt, FillOrderTwoDecodesLikeItsTwin) {
  const RoundTripCase c{300, 20, 1};
  const auto rows = MakeRows(c, 5);
  for (const TCcittMode mode : kModes) {
    std::vector<uint8_t> data = Encode(rows, c.width, mode);
    const Decoded plain = Decode(data, c.width, c.rows, mode);
    for (auto& b : data) {
      uint8_t r = 0;
      for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | (((b >> i) & 1) << (7 - i)));
      b = r;
    }
    const Decoded reversed = Decode(data, c.width, c.rows, mode, true);
    EXPECT_EQ(plain.rows, reversed.rows) << "mode " << int(mode);
  }
}

TEST(Ccitt, GroupThreeTwoDWithByteAlignedEols) {
  // Width 8: row 0 1-D (white 2 "0111", black 3 "10", white 3 "1000"),
  // row 1 2-D: V0, V0, V0 (the same shape). Fill bits align each EOL's end
  // to a byte boundary, and the tag bit follows it.
  const std::string row0 = "0000" "000000000001" "1" "0111" "10" "1000";  // 4 fill bits
  const std::string row1 = "000000000" "000000000001" "0" "1" "1" "1";   // 9 fill bits
  const Decoded d = Decode(Bits(row0 + row1), 8, 2, TCcittMode::Group3TwoD);
  EXPECT_EQ(d.rows[0], std::vector<uint8_t>{0xC7});
  EXPECT_EQ(d.rows[1], std::vector<uint8_t>{0xC7});
  EXPECT_TRUE(d.complete[0]);
}

TEST(Ccitt, UncompressedModeIsPaintedAndLeftByItsExitCode) {
  // Group 4, width 8: uncompressed entry, "1" (black at 0), "01" (white 1,
  // black 2), exit "0000001" with tag 0, then V0 to the end of the row.
  const Decoded d = Decode(Bits("0000001111" "1" "01" "0000001" "0" "1"), 8, 1, TCcittMode::Group4);
  EXPECT_TRUE(d.complete[0]);
  EXPECT_EQ(d.rows[0], std::vector<uint8_t>{0x5F});
}

TEST(Ccitt, EolInsideARowEndsItInTheCurrentColour) {
  // Group 3 1-D, width 16: white 2, then an EOL where the black run was
  // due: the rest is black. The next row (after that EOL) is all white:
  // white 16 = "101010".
  const Decoded d = Decode(Bits("0111" "000000000001" "101010"), 16, 2, TCcittMode::Group3);
  EXPECT_EQ(d.rows[0], (std::vector<uint8_t>{0xC0, 0x00}));
  EXPECT_EQ(d.rows[1], (std::vector<uint8_t>{0xFF, 0xFF}));
  EXPECT_TRUE(d.complete[1]);
}

TEST(Ccitt, CutOffDataLeavesWhiteRowsAndSaysSo) {
  const RoundTripCase c{500, 10, 1};
  const auto rows = MakeRows(c, 9);
  for (const TCcittMode mode : kModes) {
    const std::vector<uint8_t> data = Encode(rows, c.width, mode);
    const std::vector<uint8_t> half(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(data.size() / 2));
    const Decoded d = Decode(half, c.width, c.rows, mode);
    EXPECT_FALSE(d.complete.back()) << "mode " << int(mode);
    EXPECT_EQ(Masked(d.rows.back(), c.width), Masked(std::vector<uint8_t>(RowBytesOf(c.width), 0xFF), c.width));
    EXPECT_EQ(Masked(d.rows[0], c.width), Inverted(rows[0], c.width)) << "mode " << int(mode);
  }
}

TEST(Ccitt, RandomBytesNeverReadPastTheStrip) {
  std::mt19937 rng(3);
  for (int n = 0; n < 300; ++n) {
    std::vector<uint8_t> data(rng() % 64);
    for (auto& b : data) b = static_cast<uint8_t>(rng() % 4 == 0 ? 0 : rng());
    const int32_t width = 1 + static_cast<int32_t>(rng() % 200);
    for (const TCcittMode mode : kModes) Decode(data, width, 6, mode, n % 2 == 1);
  }
}

}  // namespace
