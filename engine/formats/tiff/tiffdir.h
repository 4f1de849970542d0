// One TIFF image file directory (IFD) and the value access of the TIFF
// reader: every read is checked against the end of the stream, so tag
// counts and offsets from the file never drive an allocation beyond it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TPxStream;

struct TTiffEntry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  uint8_t field[4] = {0, 0, 0, 0};  // the value or offset field, in file order
};

// Reads a structure that starts at base within the stream; offsets are
// relative to base and valid below limit (the bytes the stream holds
// from base).
class TTiffFile {
 public:
  TTiffFile(TPxStream& s, int64_t base, bool bigEndian);

  TPxStream& stream() { return s_; }
  int64_t limit() const { return limit_; }
  bool bigEndian() const { return big_; }
  // Reads length bytes at offset; false (nothing read) when they do not lie
  // inside the stream.
  bool ReadAt(uint64_t offset, void* out, size_t length);
  uint16_t U16(const uint8_t* p) const;
  uint32_t U32(const uint8_t* p) const;

 private:
  TPxStream& s_;
  int64_t base_;
  int64_t limit_;
  bool big_;
};

// Bytes of one value of a TIFF type (0 for unknown types).
int TiffTypeSize(uint16_t type);

// The record's TiffCompression for a Compression tag value (and the
// T4Options that tell G3 2-D from 1-D): 0 none .. 8 PackBits, 9 unknown,
// 10 Deflate.
uint8_t TiffCompressionField(uint32_t tag, uint32_t t4);

// A rational tag's value (resolution, position) truncated to an int; values
// no int can hold, and NaN, give 0, which callers read as "not given".
int32_t TiffRationalToInt(double v);

class TTiffDir {
 public:
  explicit TTiffDir(TTiffFile& f) : f_(f) {}

  // Loads the entries at offset (those that lie inside the stream).
  bool Load(uint32_t offset);
  const TTiffEntry* Find(uint16_t tag) const;
  bool Has(uint16_t tag) const { return Find(tag) != nullptr; }

  // One number: a SHORT's first half in file order, a BYTE's first byte,
  // any other type's whole field; def when the tag is missing.
  uint32_t Value(uint16_t tag, uint32_t def) const;
  // Element i of a BYTE, SHORT or LONG array; def when missing or unreadable.
  uint32_t Element(uint16_t tag, uint32_t i, uint32_t def) const;
  // Elements in a BYTE, SHORT or LONG array whose values lie inside the
  // stream; -1 when the tag is missing, of another type, or its values do
  // not lie inside the stream. Callers size their tables by it before
  // reading, so a count the data cannot back never reaches an allocation.
  int64_t ArrayLength(uint16_t tag) const;
  // n elements from element first into out; false when they are not all
  // there.
  bool Elements(uint16_t tag, uint32_t first, uint32_t n, uint32_t* out) const;
  // The whole array; false when the tag is missing or its values do not lie
  // inside the stream.
  bool Array(uint16_t tag, std::vector<uint32_t>& out) const;
  // RATIONAL element i: numerator / denominator (a denominator of 0 counts
  // as 1); 0 when missing.
  double Rational(uint16_t tag, uint32_t i = 0) const;
  // ASCII text without its terminating zero (and anything after one).
  std::string Ascii(uint16_t tag) const;
  // The raw bytes of an entry's values; false when missing or unreadable.
  bool Raw(uint16_t tag, std::vector<uint8_t>& out) const;
  size_t EntryCount() const { return entries_.size(); }
  const std::vector<TTiffEntry>& Entries() const { return entries_; }

 private:
  bool ValueBytes(const TTiffEntry& e, uint64_t first, uint64_t bytes, uint8_t* out) const;
  TTiffFile& f_;
  std::vector<TTiffEntry> entries_;
};
