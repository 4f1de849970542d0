// Little-endian numbers in byte buffers, for the codecs of formats that
// store their headers that way (PCX, Targa, icons).
#pragma once

#include <cstdint>

inline uint16_t LeU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t LeU32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void LePut16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void LePut32(uint8_t* p, uint32_t v) {
  LePut16(p, v);
  LePut16(p + 2, v >> 16);
}
