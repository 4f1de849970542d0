// Black-and-white conversions of the image buffer: the 8 x 8 ordered
// dither, the threshold at the mean grey level, and the exact conversion of
// an image that holds only two colours.
#pragma once

#include <cstdint>
#include <memory>

#include "core/progress.h"
#include "core/pxbitmap.h"

// The ordered-dither matrix, used as kDitherMatrix[x mod 8][y mod 8].
extern const uint8_t kDitherMatrix[8][8];

// Packs one 1-bit row: pixel x is white when levels[x] (0..64) is above
// kDitherMatrix[x mod 8][y mod 8]. Padding bits become 0.
void DitherRow(const uint8_t* levels, int32_t width, int32_t y, uint8_t* bits);
// Packs one 1-bit row: pixel x is white when greys[x] >= threshold.
void ThresholdRow(const uint8_t* greys, int32_t width, int threshold, uint8_t* bits);

// The grey level of the image's mean colour; 128 when the image is empty.
// When all but at most 1 in 100 pixels share one level, that level decides
// instead: one above it when it is dark (below 128), so that it stays
// black, and the level itself when it is light.
int MeanGreyThreshold(TPxBitmap& source);

// Fills dest as a px1bit image of the source's size: white where the grey
// level of the pixel is at least threshold (-1: the mean grey level). A
// 1-bit source is copied. Any source pixel format.
void ThresholdConvert(TPxBitmap& source, TPxBitmap& dest, int threshold, TProgressRec& progress);
// Fills dest as a px1bit image of the source's size (any format but
// px1bit): pixel (x, y) is white when kDitherMatrix[x mod 8][y mod 8] is
// below the pixel's grey level div 4 (for px32f pixels the grey level is
// trunc(255 f)).
void OrderedDitherConvert(TPxBitmap& source, TPxBitmap& dest, TProgressRec& progress);
// Threshold conversion of a px24bgr buffer in place; other formats are left alone.
void ThresholdToBilevel(TPxBitmap& buffer, int threshold, TProgressRec& progress);
// Ordered dither of a px24bgr buffer in place (pixels with every component
// above 250 always become white); other formats are left alone.
void OrderedDitherToBilevel(TPxBitmap& buffer, TProgressRec& progress);

// When the source (any format) holds exactly two distinct colours: a new
// px1bit image where bit 0 is the darker colour, returned in first, and bit 1
// the lighter, in second (equal grey values keep the top-left colour as
// first). Otherwise none. The source is not changed.
std::unique_ptr<TPxBitmap> TwoColorsToBilevel(TPxBitmap& source, TColorRec& first, TColorRec& second);

// Makes buffer a copy of the 1-bit pixels of bits: its alpha plane is
// released, its BilevelMethod kept.
void TakeBilevelPixels(TPxBitmap& buffer, TPxBitmap& bits);
