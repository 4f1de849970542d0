// Run-length encoding of one Targa row.
#pragma once

#include <cstddef>
#include <cstdint>

// Encodes count pixels of pixelBytes bytes each into out, which must hold
// TgaRleCapacity(count, pixelBytes) bytes; answers the bytes written.
// Two or more equal pixels make a run packet (up to 128); other pixels go
// into raw packets. Packets never reach past the row.
size_t EncodeTgaRleRow(const uint8_t* pixels, size_t count, size_t pixelBytes, uint8_t* out);
inline size_t TgaRleCapacity(size_t count, size_t pixelBytes) { return count * (pixelBytes + 1); }
