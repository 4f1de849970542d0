// The variable-length-code LZW coder of GIF image data: one frame's data
// sub-blocks to one palette index per pixel and back. The GIF codec reaches
// these through the LZW slots (core/lzwslots.h), installed at start-up.
#pragma once

#include <cstdint>

class TPxStream;

// Decodes the image data at the stream position (the minimum-code-size
// byte) into width x height indexes, rows top to bottom, undoing the
// interlace order when asked. On success the stream is left after the
// block terminator (at the end of the stream when the data is cut short);
// on data it rejects the stream is put back where it was, the only failure
// signal. Pixels the data does not reach keep what the buffer held.
void GifLzwDecode(TPxStream& stream, int32_t height, int32_t width, uint8_t* indexes, bool interlaced);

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
