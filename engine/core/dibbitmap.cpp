/*
 * Sets up a zero-filled raster, or an empty one for sizes and depths it does not take, and fills
 * 24-bit rasters pixel by pixel.
 */
#include "core/dibbitmap.h"

void TPxDibBitmap::Allocate(int32_t width, int32_t height, int32_t bits) {
  if ((bits != 1 && bits != 24) || width <= 0 || height <= 0) {
    width_ = height_ = bits_ = rowLength_ = 0;
    bits_data_.clear();
    return;
  }
  width_ = width;
  height_ = height;
  bits_ = bits;
  rowLength_ = RowBytes(width, bits);
  // Widened before multiplying, so the product is not computed in 32 bits.
  bits_data_.assign(static_cast<size_t>(rowLength_) * height, 0);
}

void TPxDibBitmap::Fill(TColor color) {
  if (bits_ != 24) return;
  TColorRec c = ColorToRec(color);
  for (int32_t y = 0; y < height_; ++y) {
    auto* p = reinterpret_cast<TColorRec*>(Row(y));
    for (int32_t x = 0; x < width_; ++x) p[x] = c;
  }
}
