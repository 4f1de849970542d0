// Helpers of the colour-processing tests: buffers in a chosen storage kind,
// pixel access that works in every storage, and a photograph-like picture.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/pxbitmap.h"

inline const char* LocationName(TPxLocation loc) {
  return loc == pxInMemory ? "memory" : loc == pxTempFile ? "temporary file" : "platform bitmap";
}

// Allocates a buffer in the given storage kind.
inline void AllocateIn(TPxBitmap& b, int32_t w, int32_t h, TPixelFormat format, TPxLocation loc) {
  b.MemoryThreshold = loc == pxTempFile ? 0 : std::numeric_limits<int64_t>::max();
  b.SetLocation(loc == pxTempFile ? pxTempFile : pxInMemory);
  b.AllocateImage(w, h, format);
  if (loc == pxTBitmap) b.ChangeLocation(pxTBitmap);
}

inline std::vector<uint8_t> RowBytesOf(TPxBitmap& b, int32_t y) {
  std::vector<uint8_t> row(b.RowLength());
  b.ReadRow(y, row.data());
  return row;
}

inline TColorRec PixelAt(TPxBitmap& b, int32_t x, int32_t y) {
  TColorRec c;
  std::memcpy(&c, RowBytesOf(b, y).data() + 3 * x, 3);
  return c;
}

inline bool BitAt(TPxBitmap& b, int32_t x, int32_t y) {
  return (RowBytesOf(b, y)[x >> 3] >> (7 - (x & 7))) & 1;
}

// The bits of one row of a 1-bit buffer as "0"/"1" characters.
inline std::string BitString(TPxBitmap& b, int32_t y) {
  std::string s;
  std::vector<uint8_t> row = RowBytesOf(b, y);
  for (int32_t x = 0; x < b.Width(); ++x) s += ((row[x >> 3] >> (7 - (x & 7))) & 1) ? '1' : '0';
  return s;
}

// Sets every pixel of a px24bgr buffer from colour(x, y).
inline void Paint(TPxBitmap& b, const std::function<TColorRec(int32_t, int32_t)>& colour) {
  for (int32_t y = 0; y < b.Height(); ++y) {
    std::vector<uint8_t> row(b.RowLength(), 0);
    for (int32_t x = 0; x < b.Width(); ++x) {
      TColorRec c = colour(x, y);
      std::memcpy(row.data() + 3 * x, &c, 3);
    }
    b.WriteRow(y, row.data());
  }
}

inline void Fill(TPxBitmap& b, TColorRec c) {
  Paint(b, [c](int32_t, int32_t) { return c; });
}

// A colourful picture with smooth gradients and pixel noise: thousands of
// distinct colours spread over the whole colour cube.
inline TColorRec PhotoLike(int32_t x, int32_t y) {
  uint32_t n = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u;
  n ^= n >> 13;
  n *= 0x5bd1e995u;
  n ^= n >> 15;
  auto channel = [&](int base, int shift) {
    int v = base + static_cast<int>((n >> shift) & 15) - 8;
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  };
  return MakeRGB(channel((x * 255) / 63, 0), channel((y * 255) / 63, 4), channel(((x + y) * 255) / 126, 8));
}

// Distinct colours of a px24bgr buffer.
inline size_t CountColours(TPxBitmap& b) {
  std::vector<bool> seen(1u << 24);
  size_t count = 0;
  for (int32_t y = 0; y < b.Height(); ++y) {
    std::vector<uint8_t> row = RowBytesOf(b, y);
    for (int32_t x = 0; x < b.Width(); ++x) {
      uint32_t key = row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
      if (!seen[key]) {
        seen[key] = true;
        ++count;
      }
    }
  }
  return count;
}
