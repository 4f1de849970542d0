// The resizer of the icon writer: a two-pass area-averaging and linear
// resampler for colour images (with their alpha plane) and nearest
// neighbour for 1-bit images.
#pragma once

#include <cstdint>
#include <memory>

class TPxBitmap;

// A new image of width x height made from the source (px24bgr or px1bit);
// an alpha plane of the source is resized alongside, its fully transparent
// pixels turned grey (128, 128, 128) first. The same size is a plain copy.
std::unique_ptr<TPxBitmap> ResizeForIcon(TPxBitmap& source, int32_t width, int32_t height);

// One destination position of a pass from srcLen to dstLen elements: the
// span of source elements to average (first..last) when shrinking or
// keeping the size, or the pair (first, first + 1, clamped) and the
// fraction (of 131072) to interpolate when growing.
struct TIconSpan {
  int32_t first = 0, last = 0;
  int32_t fraction = 0;
  bool interpolate = false;
};
TIconSpan IconSpan(int32_t j, int32_t srcLen, int32_t dstLen);
