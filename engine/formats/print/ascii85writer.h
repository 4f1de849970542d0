// ASCII base-85 encoding streamed into an engine stream, as PostScript's
// ASCII85Decode filter reads it: 4 bytes become 5 characters ('z' for four
// zeros), lines of at most 75 characters, "~>" at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class TPxStream;
struct TProgressRec;

class TAscii85Writer {
 public:
  TAscii85Writer(TPxStream& out, TProgressRec& progress) : out_(out), progress_(progress) {}

  bool Write(const uint8_t* data, size_t count);
  // Encodes what is left and writes the end mark.
  bool Finish();

 private:
  void Put(char c);
  void Group(uint32_t value, int bytes);
  bool Drain(bool all);
  TPxStream& out_;
  TProgressRec& progress_;
  uint8_t tuple_[4] = {};
  int held_ = 0;
  int column_ = 0;
  std::string text_;
};
