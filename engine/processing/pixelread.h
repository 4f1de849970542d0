// The colour of each pixel of a row, read the same way for every pixel
// format, so that conversions and colour scans need one loop per format.
#pragma once

#include <cstdint>

#include "core/pxdefs.h"

// Fills out[0..width-1] from a row of the given format: px1bit gives black or
// white, px8pal its palette entry, px8grey the level on all three channels,
// px16grey the level div 256, px24bgr the pixel itself and px32f
// trunc(255 f) limited to 0..255. pxNone reads black.
void ReadRowColors(TPixelFormat format, const TColorRec* palette, const uint8_t* row, int32_t width,
                   TColorRec* out);

// Grey levels (21 R + 71 G + 8 B) div 100 of a row read as above; colors is
// scratch space of width records.
void ReadRowGreys(TPixelFormat format, const TColorRec* palette, const uint8_t* row, int32_t width,
                  TColorRec* colors, uint8_t* greys);

// Bit x of a 1-bit row (most significant bit leftmost).
inline bool RowBit(const uint8_t* row, int32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

// Grey level 0..255 of a float sample: trunc(255 f), limited to the byte range.
uint8_t FloatToByte(float f);
