// Run-length coding of BMP pixel data (RLE8 and RLE4): the decoders that
// fill a 24-bit buffer through a palette, and the row encoders.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/pxdefs.h"

class TPxBitmap;
struct TProgressRec;

// How a run-length block ended.
enum class TBmpRleEnd {
  EndOfBitmap,  // the end-of-bitmap escape
  RowsDone,     // every row was decoded
  DataEnded,    // the data ran out before the image was complete
  LeftImage,    // a delta pointed outside the image
  Cancelled,    // the abort flag was set while decoding
};

// Decode a block of RLE8 / RLE4 data into an allocated px24bgr buffer. File
// row 0 is the bottom row unless topDown. palette must hold 256 entries
// (indices the file does not define should map to black). Every buffer row
// is written, whatever the outcome: pixels the data does not cover (delta
// skips, rows after the end) are black. The progress callback runs and the
// abort flag is tested at each end of line.
TBmpRleEnd DecodeBmpRle8(const uint8_t* data, size_t length, TPxBitmap& buffer, const TColorRec* palette,
                         bool topDown, TProgressRec& progress);
TBmpRleEnd DecodeBmpRle4(const uint8_t* data, size_t length, TPxBitmap& buffer, const TColorRec* palette,
                         bool topDown, TProgressRec& progress);

// Encode one row of palette indices (one byte per pixel) and answer the
// byte count written to out, end-of-line escape included. out must hold
// BmpRleRowCapacity(count) bytes.
size_t EncodeBmpRle8Row(const uint8_t* indices, int32_t count, uint8_t* out);
size_t EncodeBmpRle4Row(const uint8_t* indices, int32_t count, uint8_t* out);
inline size_t BmpRleRowCapacity(int32_t count) { return 10 * static_cast<size_t>(count > 0 ? count : 0) + 2; }
