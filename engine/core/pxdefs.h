// Shared types of the image engine: pixel formats, storage kinds, colour
// records and the small colour helpers every codec uses.
#pragma once

#include <cstddef>
#include <cstdint>

enum TPixelFormat : uint8_t {
  pxNone = 0,
  px1bit = 1,    // 8 pixels per byte, MSB leftmost, 1 = white
  px8pal = 2,    // index into a 256-entry palette
  px8grey = 3,   // grey 0..255
  px16grey = 4,  // little-endian 16-bit grey
  px24bgr = 5,   // blue, green, red
  px32f = 6,     // float grey 0.0..1.0
};

enum TPxLocation : uint8_t {
  pxInMemory = 0,  // one block, rows bottom-up
  pxTempFile = 1,  // temporary file, rows top-down, one-row window
  pxTBitmap = 2,   // a TPxPlatformBitmap's scan lines
};

// Bits per pixel of a pixel format (0 for pxNone or unknown values).
int BitsPerPixel(TPixelFormat fmt);

// Bytes of one row padded to a multiple of 4 bytes. Only for sizes already
// checked (a buffer's own); sizes read from a file go through PxRowBytes.
inline int32_t RowBytes(int32_t width, int32_t bits) {
  return static_cast<int32_t>(((static_cast<int64_t>(width) * bits + 31) / 32) * 4);
}

// The same in 64 bits for sizes a file states: -1 when the width or the
// bits are negative or the row would not fit in 32 bits, so that no
// product of it can wrap.
inline int64_t PxRowBytes(int64_t width, int64_t bits) {
  if (width < 0 || bits < 0 || (bits > 0 && width > (int64_t{INT32_MAX} * 8) / bits)) return -1;
  const int64_t bytes = (width * bits + 31) / 32 * 4;
  return bytes > INT32_MAX ? -1 : bytes;
}
// rowBytes x rows, or -1 when either is negative or the product overflows.
inline int64_t PxPlaneBytes(int64_t rowBytes, int64_t rows) {
  if (rowBytes < 0 || rows < 0 || (rows > 0 && rowBytes > INT64_MAX / rows)) return -1;
  return rowBytes * rows;
}

// Three bytes stored blue, green, red.
#pragma pack(push, 1)
struct TColorRec {
  uint8_t b = 0, g = 0, r = 0;
  friend bool operator==(const TColorRec&, const TColorRec&) = default;
};
#pragma pack(pop)
static_assert(sizeof(TColorRec) == 3);

// A platform colour value 0x00BBGGRR.
using TColor = uint32_t;

TColorRec MakeRGB(uint8_t red, uint8_t green, uint8_t blue);

// Grey level of a colour value 0x00RRGGBB: (21 R + 71 G + 8 B) div 100.
int GrayLevelOf(uint32_t rgb);
// Grey level of three samples, the same weights.
inline int GrayLevel(int r, int g, int b) { return (21 * r + 71 * g + 8 * b) / 100; }

// Swaps bytes 0 and 2 of a 32-bit colour (0x00RRGGBB <-> 0x00BBGGRR).
uint32_t RGBToColor(uint32_t value);

// Exchanges the first and third byte of count 3-byte records.
void SwapRedBlue(void* records, size_t count);

// Platform colour value (0x00BBGGRR) to a colour record and back.
inline TColorRec ColorToRec(TColor c) {
  return TColorRec{static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
}
inline TColor RecToColor(const TColorRec& c) {
  return static_cast<TColor>(c.r) | (static_cast<TColor>(c.g) << 8) | (static_cast<TColor>(c.b) << 16);
}

// The resolution given to images whose file states none; set once at start
// from the screen (96 until then).
int DefaultResolution();
void SetDefaultResolution(int dpi);
