// CCITT encoding: each row's changing elements are found a byte at a time
// over all-white and all-black bytes, then coded as runs (1-D) or against
// the previous row's changing elements (2-D).
#include <cstdlib>

#include "formats/tiff/tiffccitt.h"
#include "formats/tiff/tiffccitttables.h"

namespace {

constexpr uint32_t kEol = 1;  // eleven 0 bits and a 1
constexpr int kEolLength = 12;

}  // namespace

TCcittEncoder::TCcittEncoder(int32_t width, TCcittMode mode) : width_(width), mode_(mode) {
  // Four entries at the width describe an all-white row, the row above the first one of a strip
  // that 2-D coding compares with.
  ref_.assign(4, width_);
}

// Codes go out most significant bit first. Between calls fewer than 8 bits wait in acc_; the mask
// at the end drops those already written.
void TCcittEncoder::Put(uint32_t code, int length, std::vector<uint8_t>& out) {
  acc_ = (acc_ << length) | code;
  bitCount_ += length;
  while (bitCount_ >= 8) {
    bitCount_ -= 8;
    out.push_back(static_cast<uint8_t>(acc_ >> bitCount_));
  }
  acc_ &= (uint64_t{1} << bitCount_) - 1;
}

void TCcittEncoder::PadToByte(std::vector<uint8_t>& out) {
  if (bitCount_ > 0) Put(0, 8 - bitCount_, out);
}

// A run is coded as make-up codes plus exactly one terminating code, even for 0. A run of 5200
// gives 2560 twice, then 64 and 16. A row that starts black therefore opens with a white run of 0.
void TCcittEncoder::PutRun(bool black, int32_t run, std::vector<uint8_t>& out) {
  while (run >= 2560) {
    const ccitt::Code c = ccitt::MakeUpCode(black, 2560);
    Put(c.bits, c.length, out);
    run -= 2560;
  }
  if (run >= 64) {
    const ccitt::Code c = ccitt::MakeUpCode(black, run & ~63);
    Put(c.bits, c.length, out);
    run &= 63;
  }
  const ccitt::Code c = ccitt::TerminatingCode(black, run);
  Put(c.bits, c.length, out);
}

// The positions where the colour changes (the first one to black), then
// four sentinels at the width.
void TCcittEncoder::Changes(const uint8_t* row, std::vector<int32_t>& list) const {
  list.clear();
  bool black = false;
  int32_t x = 0;
  while (x < width_) {
    const uint8_t b = row[x >> 3];
    // A whole byte is skipped only when x is byte-aligned, the byte lies fully inside the row and
    // it holds just the current colour, so no change can be missed.
    if ((x & 7) == 0 && x + 8 <= width_ && b == (black ? 0xFF : 0x00)) {
      x += 8;
      continue;
    }
    if (((b >> (7 - (x & 7))) & 1) != black) {
      list.push_back(x);
      black = !black;
    }
    ++x;
  }
  // The sentinels end the loop of CodeOneD and let CodeTwoD look up to two entries past the first
  // one without a bounds check.
  list.insert(list.end(), 4, width_);
}

void TCcittEncoder::CodeOneD(std::vector<uint8_t>& out) {
  int32_t a0 = 0;
  bool black = false;
  for (size_t i = 0; cur_[i] < width_; ++i) {
    PutRun(black, cur_[i] - a0, out);
    a0 = cur_[i];
    black = !black;
  }
  PutRun(black, width_ - a0, out);
}

void TCcittEncoder::CodeTwoD(std::vector<uint8_t>& out) {
  static const ccitt::Code kVertical[7] = {{0x02, 7}, {0x02, 6}, {0x2, 3}, {0x1, 1},
                                           {0x3, 3},  {0x03, 6}, {0x03, 7}};  // a1 - b1 = -3 .. 3
  // Starting at -1 rather than 0 lets a change at pixel 0 count as lying to the right of a0.
  int32_t a0 = -1;
  bool black = false;
  size_t ci = 0, ri = 0;
  while (a0 < width_) {
    while (cur_[ci] <= a0) ++ci;
    const int32_t a1 = cur_[ci];
    while (ref_[ri] <= a0) ++ri;
    size_t i = ri;
    // Even entries turn black and odd ones white, so b1 needs an even index while coding white and
    // an odd one while coding black.
    if (((i & 1) != 0) != black) ++i;
    const int32_t b1 = ref_[i], b2 = ref_[i + 1];
    if (b2 < a1) {
      Put(0x1, 4, out);  // pass
      // The colour stays, as the current run goes on below b2.
      a0 = b2;
    } else if (std::abs(a1 - b1) <= 3) {
      // With a1 = 10 and b1 = 12 the index is 1, the 6-bit code for -2.
      const ccitt::Code& c = kVertical[a1 - b1 + 3];
      Put(c.bits, c.length, out);
      a0 = a1;
      black = !black;
    } else {
      const int32_t a2 = cur_[ci + 1];
      Put(0x1, 3, out);  // horizontal
      PutRun(black, a1 - (a0 < 0 ? 0 : a0), out);
      PutRun(!black, a2 - a1, out);
      a0 = a2;
    }
  }
}

void TCcittEncoder::EncodeRow(const uint8_t* row, std::vector<uint8_t>& out) {
  Changes(row, cur_);
  switch (mode_) {
    case TCcittMode::ModifiedHuffman:
      CodeOneD(out);
      PadToByte(out);
      break;
    case TCcittMode::Group3:
      Put(kEol, kEolLength, out);
      CodeOneD(out);
      break;
    case TCcittMode::Group3TwoD:
      Put(kEol, kEolLength, out);
      Put(firstRow_ ? 1 : 0, 1, out);
      if (firstRow_) {
        CodeOneD(out);
      } else {
        CodeTwoD(out);
      }
      break;
    case TCcittMode::Group4:
      CodeTwoD(out);
      break;
  }
  // This row becomes the reference of the next; Changes clears the other list before refilling it.
  std::swap(ref_, cur_);
  firstRow_ = false;
}

void TCcittEncoder::FinishStrip(std::vector<uint8_t>& out) {
  if (mode_ == TCcittMode::Group3TwoD) Put(kEol, kEolLength, out);
  if (mode_ == TCcittMode::Group4) {
    // Two EOL codes in a row end a Group 4 block.
    Put(kEol, kEolLength, out);
    Put(kEol, kEolLength, out);
  }
  PadToByte(out);
  acc_ = 0;
  bitCount_ = 0;
  firstRow_ = true;
  ref_.assign(4, width_);
}
