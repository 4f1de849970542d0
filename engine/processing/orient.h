// Turning an image the way its EXIF/TIFF Orientation value (1..8) says it
// is meant to be seen: mirrors, quarter turns, transpose and transverse.
#pragma once

#include <cstddef>
#include <cstdint>

class TPxBitmap;
struct TProgressRec;

// True for the values 5..8, whose turn swaps width and height.
bool OrientationSwapsSides(int32_t orientation);

// Where pixel (x, y) of the turned picture comes from in the stored w x h
// picture. Values outside 2..8 leave the pixel where it is.
struct TPxSourcePixel {
  int32_t x, y;
};
TPxSourcePixel OrientedSource(int32_t orientation, int32_t x, int32_t y, int32_t w, int32_t h);

// Fills row y (of width tw) of the turned picture from the stored rows of
// a w x h picture (stored: rowLength bytes per row, top row first) whose
// pixels are bits wide: 1 (most significant bit leftmost) or a whole
// number of bytes.
void FillOrientedRow(uint8_t* row, int32_t y, int32_t tw, const uint8_t* stored, size_t rowLength, int32_t bits,
                     int32_t orientation, int32_t w, int32_t h);

// Turns the pixels of a buffer of any pixel format, keeping its palette; an
// alpha plane is dropped (OrientImage keeps it). The stored copy is charged
// to the current decode budget, and a turned buffer that outgrows it goes
// to a temporary file. False, with progress failed, when that fails.
bool OrientPixels(TPxBitmap& buffer, int32_t orientation, TProgressRec& progress);

// Turns a buffer of any pixel format together with its palette and alpha
// plane. Orientation 1 or an unknown value, or a buffer without pixels, is
// left alone. False, with progress failed, when the turn could not be made
// (the buffer may then be lost).
bool OrientImage(TPxBitmap& buffer, int32_t orientation, TProgressRec& progress);
