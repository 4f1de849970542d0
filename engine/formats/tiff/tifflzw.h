// LZW of TIFF compression 5: codes of 9 to 12 bits, most significant bit
// first, Clear 256, EOI 257, and the width growing one code earlier than in
// GIF. The TIFF codecs call these row by row through the LZW slots
// (core/lzwslots.h); each strip is one LZW stream from Clear to EOI.
#pragma once

#include <cstddef>
#include <cstdint>

class TPxStream;

// Decodes the next row of rowSize bytes from a strip's data. *state is null
// before the strip's first row; the coder creates it over the data (which
// must stay valid until the strip ends) and the row size of that first
// call holds for the strip. Answers the row's bytes, valid until the next
// call, or null on corrupt data. Data that ends (or an EOI) before a row is
// complete answers the row with its missing bytes set to 0; see
// TiffLzwRowWasShort. The state is charged to the current decode budget:
// when the budget refuses it, the first call answers null and *state stays
// null. Called with null data, it releases the state (and answers null).
const uint8_t* DecodeLzwRow(const uint8_t* data, size_t dataLength, int32_t rowSize, void** state);

// True when the row last answered for this state was cut short by the end
// of the data or an EOI.
bool TiffLzwRowWasShort(const void* state);

// Compresses count bytes of one row to out, continuing the strip's current
// string. *state is null before the strip's first row (the coder creates it
// and writes Clear). Called with no bytes (null row or count 0) it ends the
// strip: the pending string, EOI, the last bits padded with 0, and releases
// the state. Short writes are not checked here.
void EncodeLzwRow(const uint8_t* row, int32_t count, TPxStream* out, void** state);
