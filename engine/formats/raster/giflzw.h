// The variable-length-code LZW coder of GIF image data: one frame's data
// sub-blocks to one palette index per pixel and back. The GIF codec reaches
// these through the LZW slots (core/lzwslots.h), installed at start-up.
#pragma once

#include <cstdint>

class TPxStream;
struct TProgressRec;

// Decodes the image data at the stream position (the minimum-code-size
// byte) into width x height indexes, rows top to bottom, undoing the
// interlace order when asked. On success the stream is left after the
// block terminator (at the end of the stream when the data is cut short);
// on data it rejects the stream is put back where it was, the only failure
// signal. Pixels the data does not reach keep what the buffer held.
void GifLzwDecode(TPxStream& stream, int32_t height, int32_t width, uint8_t* indexes, bool interlaced);

// Receives the rows of a frame as they are decoded.
class TGifRowSink {
 public:
  virtual ~TGifRowSink() = default;
  // Row number row (0 = top) holds width indexes.
  virtual void Row(int32_t row, const uint8_t* indexes) = 0;
};

enum class TGifRowsEnd {
  Decoded,   // every row was handed on
  Rejected,  // the data is not LZW data; the stream was put back
  Refused,   // the decode budget refused the scratch (the progress record says so)
};

// Decodes like GifLzwDecode, but with one row of scratch instead of a whole
// index plane: every row of the frame goes to sink exactly once, in coded
// order (interlace passes when asked); pixels the data does not reach are
// index 0. Rows handed on before a rejection stay handed on.
TGifRowsEnd GifLzwDecodeRows(TPxStream& stream, int32_t height, int32_t width, bool interlaced, TGifRowSink& sink,
                             TProgressRec& progress);

// Writes the minimum-code-size byte, the data sub-blocks (at most 254
// bytes each) and the block terminator for width x height indexes of
// bitsPerPixel bits, in interlace order when asked. Short writes are not
// checked here: the caller checks the stream.
void GifLzwEncode(TPxStream& stream, int32_t height, int32_t width, int32_t bitsPerPixel, const uint8_t* indexes,
                  bool interlaced);

// The row that follows row in the coded order of an interlaced frame of
// the given height, advancing pass and step (start: row 0, pass 0, step
// 8); answers height when every row was visited.
int32_t NextInterlacedRow(int32_t row, int32_t height, int& pass, int& step);
