// Decoding PCX scan lines from the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TPxStream;

// Fills lines from run-length (or plain) data, pulled from the stream in
// chunks and never past the given number of bytes. A run that does not
// fit in a line goes on at the start of the next line asked for.
class TPcxLineDecoder {
 public:
  TPcxLineDecoder(TPxStream& stream, int64_t bytes, bool rle);
  // Fills count bytes; false when the data ends first (the rest is 0).
  bool Line(uint8_t* out, size_t count);

 private:
  // Makes at least want bytes available when the data has them; answers
  // how many are.
  size_t Available(size_t want);

  TPxStream& s_;
  int64_t left_;  // bytes of the data not yet pulled
  bool rle_;
  std::vector<uint8_t> chunk_;
  size_t pos_ = 0, end_ = 0;
  size_t runLeft_ = 0;
  uint8_t runValue_ = 0;
};
