// FillOrder 2: the bits of each byte stored least significant first.
#pragma once

#include <cstddef>
#include <cstdint>

inline uint8_t ReverseTiffByte(uint8_t b) {
  b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// Turns FillOrder 2 data into the usual order in place.
inline void ReverseTiffBits(uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; ++i) data[i] = ReverseTiffByte(data[i]);
}
