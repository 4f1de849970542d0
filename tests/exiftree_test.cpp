// Taking EXIF blocks apart and laying them out again: values survive a
// change of byte order and position, maker note offsets follow the note,
// and hostile blocks cost no more than their own size.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/exiftree.h"

namespace {

// A big-endian TIFF structure built entry by entry; out-of-line values go
// after the directory.
class TBigEndianBlock {
 public:
  std::vector<uint8_t> bytes = {'M', 'M', 0, 42, 0, 0, 0, 8};

  void U16(uint32_t v) { bytes.insert(bytes.end(), {uint8_t(v >> 8), uint8_t(v)}); }
  void U32(uint32_t v) { bytes.insert(bytes.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}); }
  static void Set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
  }
};

// IFD0 with Make (out of line), Orientation 6 and an EXIF pointer; the
// EXIF IFD with PixelXDimension and a maker note holding one IFD entry
// whose value lies inside the note.
std::vector<uint8_t> CameraBlock(uint32_t* makerNoteAt = nullptr) {
  TBigEndianBlock b;
  b.U16(3);
  b.U16(271), b.U16(2), b.U32(6), b.U32(0);       // Make, offset patched below
  b.U16(274), b.U16(3), b.U32(1), b.U16(6), b.U16(0);
  b.U16(34665), b.U16(4), b.U32(1), b.U32(0);     // EXIF IFD, patched below
  b.U32(0);
  const size_t make = b.bytes.size();
  b.bytes.insert(b.bytes.end(), {'C', 'a', 'n', 'o', 'n', 0});
  const size_t exif = b.bytes.size();
  b.U16(2);
  b.U16(37500), b.U16(7), b.U32(26), b.U32(0);    // MakerNote, patched below
  b.U16(40962), b.U16(3), b.U32(1), b.U16(4000), b.U16(0);
  b.U32(0);
  const size_t note = b.bytes.size();
  // The note: one entry of 8 ASCII bytes at an offset from the block start.
  b.U16(1);
  b.U16(6), b.U16(2), b.U32(8), b.U32(static_cast<uint32_t>(note + 18));
  b.U32(0);
  b.bytes.insert(b.bytes.end(), {'F', 'W', ' ', '1', '.', '0', '2', 0});
  TBigEndianBlock::Set32(b.bytes, 8 + 2 + 8, static_cast<uint32_t>(make));
  TBigEndianBlock::Set32(b.bytes, 8 + 2 + 24 + 8, static_cast<uint32_t>(exif));
  TBigEndianBlock::Set32(b.bytes, exif + 2 + 8, static_cast<uint32_t>(note));
  if (makerNoteAt) *makerNoteAt = static_cast<uint32_t>(note);
  return b.bytes;
}

std::string Text(const TExifEntry* e) { return e ? std::string(e->value.begin(), e->value.end()) : "(missing)"; }

TEST(ExifTree, LaysABigEndianBlockOutAgainWithItsValuesAndMakerNoteOffsets) {
  const std::vector<uint8_t> source = CameraBlock();
  TExifTree tree;
  ASSERT_TRUE(ParseExifTree(source.data(), source.size(), tree));
  EXPECT_EQ(Text(tree.main.Find(271)), std::string("Canon\0", 6));
  ASSERT_TRUE(PatchExifNumber(tree.exif, 40962, 640));
  EXPECT_FALSE(PatchExifNumber(tree.exif, 40963, 480)) << "a tag the block lacks is not added";

  const std::vector<uint8_t> laid = LayoutExifTree(tree);
  TExifTree again;
  ASSERT_TRUE(ParseExifTree(laid.data(), laid.size(), again));
  EXPECT_FALSE(again.bigEndianSource);
  EXPECT_EQ(Text(again.main.Find(271)), std::string("Canon\0", 6));
  ASSERT_NE(again.main.Find(274), nullptr);
  EXPECT_EQ(again.main.Find(274)->value, (std::vector<uint8_t>{6, 0}));
  ASSERT_NE(again.exif.Find(40962), nullptr);
  EXPECT_EQ(again.exif.Find(40962)->value, (std::vector<uint8_t>{0x80, 0x02}));
  EXPECT_EQ(again.exif.Find(40963), nullptr);
  // The note's entry still points at its own text, now at a new place.
  const TExifEntry* note = again.exif.Find(kMakerNoteTag);
  ASSERT_NE(note, nullptr);
  ASSERT_NE(note->sourceOffset, 0u);
  const uint32_t at = uint32_t{note->value[10]} << 24 | note->value[11] << 16 | note->value[12] << 8 | note->value[13];
  ASSERT_LE(at + 8, laid.size());
  EXPECT_EQ(std::string(laid.begin() + at, laid.begin() + at + 7), "FW 1.02");
}

TEST(ExifTree, RefusesEntriesThatTakeTheSameBytesOverAndOver) {
  // 2000 entries all pointing at one 4000-byte value: copying them would
  // cost 8 MB from a 28 kB block.
  TBigEndianBlock b;
  const uint32_t count = 2000, valueAt = 8 + 2 + 12 * count + 4;
  b.U16(count);
  for (uint32_t i = 0; i < count; ++i) b.U16(1000 + i), b.U16(7), b.U32(4000), b.U32(valueAt);
  b.U32(0);
  b.bytes.resize(valueAt + 4000, 0);
  TExifTree tree;
  EXPECT_FALSE(ParseExifTree(b.bytes.data(), b.bytes.size(), tree));
}

TEST(ExifTree, RefusesOffsetsAndCountsBeyondTheBlock) {
  std::vector<uint8_t> block = CameraBlock();
  TExifTree tree;
  // Cut inside the maker note: the EXIF directory's values no longer fit,
  // so that directory is left out while IFD0 stays.
  const std::vector<uint8_t> cut(block.begin(), block.end() - 10);
  ASSERT_TRUE(ParseExifTree(cut.data(), cut.size(), tree));
  EXPECT_NE(tree.main.Find(271), nullptr);
  EXPECT_TRUE(tree.exif.Empty());
  // An entry count that runs past the end.
  block[8] = 0xFF;
  EXPECT_FALSE(ParseExifTree(block.data(), block.size(), tree));
  // No header.
  EXPECT_FALSE(ParseExifTree(block.data(), 7, tree));
}

}  // namespace
