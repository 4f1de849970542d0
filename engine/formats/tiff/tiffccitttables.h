// The run-length code tables of ITU-T T.4 (modified Huffman) shared by the
// CCITT decoder and encoder: codes for white and black runs, and the
// lookup tables built from them once per process.
#pragma once

#include <cstdint>

namespace ccitt {

struct Code {
  uint16_t bits;    // the code, right-aligned
  uint8_t length;   // in bits
};

// Code of a terminating run 0..63 or a make-up run (a multiple of 64 up to
// 2560; 1792 and above are the extended codes both colours share).
Code TerminatingCode(bool black, int run);
Code MakeUpCode(bool black, int run);

// Decoding lookup: indexed by the next kPeekBits bits of the data.
constexpr int kPeekBits = 13;
enum Kind : uint8_t { kInvalid = 0, kTerminating, kMakeUp, kEol };
struct Entry {
  uint16_t run;
  uint8_t length;
  Kind kind;
};
// The table of one colour (8192 entries).
const Entry* RunTable(bool black);

}  // namespace ccitt
