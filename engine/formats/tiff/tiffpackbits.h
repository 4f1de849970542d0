// PackBits (TIFF compression 32773): the byte-oriented run-length coding of
// Macintosh origin, decoded and encoded one row at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Decodes one row of rowSize bytes from data[*pos, length). A header n of
// 0..127 copies n + 1 bytes, -127..-1 repeats the next byte 1 - n times and
// -128 does nothing. Bytes of a run that reach past the row are dropped,
// but the position moves past the whole run. Answers false when the data
// ends before the row is complete; the missing bytes are then 0.
bool DecodeRowPackBits(const uint8_t* data, size_t length, size_t* pos, uint8_t* row, int32_t rowSize);

// Appends one row packed on its own: runs of 4 or more equal bytes (up to
// 128) as a repeat, everything else as literals of up to 128 bytes.
void EncodeRowPackBits(const uint8_t* row, int32_t count, std::vector<uint8_t>& out);
