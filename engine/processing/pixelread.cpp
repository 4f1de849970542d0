/*
 * Turns rows of differing pixel formats into colour records, choosing the format once per row so
 * that each loop stays simple. Grey levels are derived from those records, so both readings agree.
 */
#include "processing/pixelread.h"

#include <cstring>

uint8_t FloatToByte(float f) {
  double v = 255.0 * static_cast<double>(f);
  // The range tests precede the cast because converting NaN or an out-of-range double to a byte is
  // undefined; 0.5 gives 127.5, cut to 127.
  if (!(v > 0.0)) return 0;  // also NaN
  if (v >= 255.0) return 255;
  return static_cast<uint8_t>(v);
}

void ReadRowColors(TPixelFormat format, const TColorRec* palette, const uint8_t* row, int32_t width,
                   TColorRec* out) {
  auto grey = [](uint8_t v) { return TColorRec{v, v, v}; };
  switch (format) {
    case px1bit:
      for (int32_t x = 0; x < width; ++x) out[x] = grey(RowBit(row, x) ? 255 : 0);
      break;
    case px8pal:
      // Without a palette the pixels read black; otherwise it must cover every index in the row.
      for (int32_t x = 0; x < width; ++x) out[x] = palette ? palette[row[x]] : TColorRec{};
      break;
    case px8grey:
      for (int32_t x = 0; x < width; ++x) out[x] = grey(row[x]);
      break;
    case px16grey:
      // Little-endian words: the high byte is the level div 256.
      for (int32_t x = 0; x < width; ++x) out[x] = grey(row[2 * x + 1]);
      break;
    case px24bgr:
      // Relies on TColorRec being three packed bytes in the row's own channel order.
      std::memcpy(out, row, static_cast<size_t>(width) * 3);
      break;
    case px32f:
      for (int32_t x = 0; x < width; ++x) {
        float f;
        // Copying the bytes avoids a misaligned or wrongly typed float read.
        std::memcpy(&f, row + 4 * x, 4);
        out[x] = grey(FloatToByte(f));
      }
      break;
    default:
      for (int32_t x = 0; x < width; ++x) out[x] = TColorRec{};
      break;
  }
}

void ReadRowGreys(TPixelFormat format, const TColorRec* palette, const uint8_t* row, int32_t width,
                  TColorRec* colors, uint8_t* greys) {
  ReadRowColors(format, palette, row, width, colors);
  for (int32_t x = 0; x < width; ++x) greys[x] = static_cast<uint8_t>(GrayLevel(colors[x].r, colors[x].g, colors[x].b));
}
