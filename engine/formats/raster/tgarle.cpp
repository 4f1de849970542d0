/*
 * Packs a row of pixels into Targa run and raw packets, choosing a template instance by pixel size
 * so that comparisons and copies have a fixed width.
 */
#include "formats/raster/tgarle.h"

#include <cstring>

namespace {

template <size_t N>
size_t Encode(const uint8_t* px, size_t count, uint8_t* out) {
  auto same = [px](size_t a, size_t b) { return std::memcmp(px + a * N, px + b * N, N) == 0; };
  uint8_t* o = out;
  size_t i = 0;
  while (i < count) {
    size_t n = 1;
    while (i + n < count && n < 128 && same(i, i + n)) ++n;
    // With one-byte pixels, the row A A A B C becomes 82 A 01 B C in hex.
    if (n >= 2) {
      *o++ = static_cast<uint8_t>(0x80 | (n - 1));
      std::memcpy(o, px + i * N, N);
      o += N;
    } else {
      // A raw packet takes pixels while each differs from the one after it.
      while (i + n < count && n < 128 && !(i + n + 1 < count && same(i + n, i + n + 1))) ++n;
      if (n == 128 && i + n < count) n = 127;
      *o++ = static_cast<uint8_t>(n - 1);
      std::memcpy(o, px + i * N, n * N);
      o += n * N;
    }
    i += n;
  }
  return static_cast<size_t>(o - out);
}

}  // namespace

size_t EncodeTgaRleRow(const uint8_t* pixels, size_t count, size_t pixelBytes, uint8_t* out) {
  switch (pixelBytes) {
    case 1: return Encode<1>(pixels, count, out);
    case 3: return Encode<3>(pixels, count, out);
    // Any size other than 1 or 3 is taken as four bytes.
    default: return Encode<4>(pixels, count, out);
  }
}
