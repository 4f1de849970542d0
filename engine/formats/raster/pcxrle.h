// Decoding PCX scan lines from the data block.
#pragma once

#include <cstddef>
#include <cstdint>

// Fills lines from run-length (or plain) data held in memory. A run that
// does not fit in a line goes on at the start of the next line asked for.
class TPcxLineDecoder {
 public:
  TPcxLineDecoder(const uint8_t* data, size_t size, bool rle) : p_(data), end_(data + size), rle_(rle) {}
  // Fills count bytes; false when the data ends first (the rest is 0).
  bool Line(uint8_t* out, size_t count);

 private:
  const uint8_t* p_;
  const uint8_t* end_;
  bool rle_;
  size_t runLeft_ = 0;
  uint8_t runValue_ = 0;
};
