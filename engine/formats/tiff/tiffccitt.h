// CCITT bilevel coding of TIFF compressions 2, 3 and 4 (ITU-T T.4 and
// T.6): modified Huffman rows, Group 3 one- and two-dimensional rows and
// Group 4 rows, decoded and encoded one row at a time within a strip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/decodebudget.h"

enum class TCcittMode {
  ModifiedHuffman,  // compression 2: 1-D rows, each starting at a byte
  Group3,           // compression 3: 1-D rows, bits running on
  Group3TwoD,       // compression 3 with T4Options bit 0: EOL, tag bit, 1-D or 2-D row
  Group4,           // compression 4: 2-D rows against the previous one
};

// Decodes the rows of one strip. Every read is bounded by the strip's
// data: a strip that ends early leaves the rest of its rows white. Its
// lists are charged to the current decode budget and sized by what the
// strip can code (every colour change takes at least one bit), not by the
// width the file claims.
class TCcittDecoder {
 public:
  // reverseBits: FillOrder 2 (least significant bit first in each byte).
  // Any number of 0 bits before an EOL is taken as fill, so the fill-bits
  // option of Group 3 needs no switch. The data must stay valid while the
  // decoder is used.
  TCcittDecoder(const uint8_t* data, size_t length, int32_t width, TCcittMode mode, bool reverseBits);

  // Empty when the decoder holds its lists; otherwise why the budget
  // refused them (every row then decodes white and answers false).
  const std::string& Refusal() const { return refusal_; }

  // Decodes the next row into ceil(width / 8) bytes, most significant bit
  // first, 1 = white. Answers false when the data ended before the row
  // was complete (its rest is white).
  bool DecodeRow(uint8_t* row);
  // Bits of the strip consumed so far.
  size_t BitPosition() const { return pos_; }

 private:
  uint32_t Peek(int n) const;
  bool AtEnd() const { return pos_ >= bits_; }
  bool SkipEol();
  int32_t ReadRun(bool black, bool& eol);
  bool DecodeOneD();
  bool DecodeTwoD();
  bool Uncompressed(int32_t& a0);
  void AddChange(int32_t at);
  void Render(uint8_t* row) const;

  std::string refusal_;
  TPxScratch<uint8_t> reversed_;  // the data with each byte's bits reversed (FillOrder 2)
  const uint8_t* data_;
  size_t length_;
  size_t pos_ = 0;
  size_t bits_;
  int32_t width_;
  TCcittMode mode_;
  bool firstRow_ = true;
  bool ended_ = false;             // Group 4 end-of-facsimile-block met
  TPxScratch<int32_t> ref_, cur_;  // changing elements of the reference and current rows
  size_t refCount_ = 0, curCount_ = 0;
};

// Encodes the rows of one strip; rows come with 1 = black. Coded bytes are
// appended to the vector the caller passes.
class TCcittEncoder {
 public:
  TCcittEncoder(int32_t width, TCcittMode mode);

  void EncodeRow(const uint8_t* row, std::vector<uint8_t>& out);
  // Ends the strip (EOL for Group 3 2-D, two EOLs for Group 4, padding to a
  // byte) and resets the state for the next strip.
  void FinishStrip(std::vector<uint8_t>& out);

 private:
  void Put(uint32_t code, int length, std::vector<uint8_t>& out);
  void PutRun(bool black, int32_t run, std::vector<uint8_t>& out);
  void PadToByte(std::vector<uint8_t>& out);
  void Changes(const uint8_t* row, std::vector<int32_t>& list) const;
  void CodeOneD(std::vector<uint8_t>& out);
  void CodeTwoD(std::vector<uint8_t>& out);

  int32_t width_;
  TCcittMode mode_;
  uint64_t acc_ = 0;
  int bitCount_ = 0;
  bool firstRow_ = true;
  std::vector<int32_t> ref_, cur_;
};
