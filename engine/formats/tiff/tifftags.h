// Building the entries of one TIFF IFD while the file is written: values
// that do not fit in an entry go to the stream at once (at an even
// position), and the sorted directory is written at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TPxStream;
struct TProgressRec;

class TTiffTagList {
 public:
  // Offsets are taken relative to start, where the structure begins.
  TTiffTagList(TPxStream& s, int64_t start, TProgressRec& pr) : s_(s), start_(start), pr_(pr) {}

  void Short(uint16_t tag, uint32_t value) { Shorts(tag, {value}); }
  void Long(uint16_t tag, uint32_t value) { Longs(tag, {value}); }
  void Shorts(uint16_t tag, const std::vector<uint32_t>& values);
  void Longs(uint16_t tag, const std::vector<uint32_t>& values);
  // RATIONAL (or SRATIONAL when signed) numerator/denominator pairs.
  void Rationals(uint16_t tag, const std::vector<uint32_t>& pairs, bool isSigned = false);
  // ASCII text with its terminating zero; nothing for an empty text.
  void Ascii(uint16_t tag, const std::string& text);
  // Raw values of a type (BYTE 1, UNDEFINED 7, LONG 4 ...), count values.
  void Raw(uint16_t tag, uint16_t type, uint32_t count, const std::vector<uint8_t>& bytes);

  // Whether an entry for tag was added.
  bool Has(uint16_t tag) const;

  // Pads to an even position and writes the directory; answers its offset
  // (relative to start) or 0 after a short write.
  uint32_t WriteIfd();
  // The stream position relative to start.
  uint32_t Here();
  // Pads the stream to an even position (relative to start).
  void Align();

 private:
  struct Entry {
    uint16_t tag, type;
    uint32_t count;
    uint8_t field[4];
  };
  TPxStream& s_;
  int64_t start_;
  TProgressRec& pr_;
  std::vector<Entry> entries_;
};

// A RATIONAL for an EXIF value: the denominator starts at 1,000,000 and is
// divided by 10 until |value| x denominator is at most 2,147,483,640; the
// numerator is value x denominator rounded.
void ExifRational(double value, std::vector<uint32_t>& pairs);
