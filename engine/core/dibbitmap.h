// TPxDibBitmap: a plain 1- or 24-bit raster with rows stored bottom-up,
// the surface that vector pictures are rendered onto.
#pragma once

#include <cstdint>
#include <vector>

#include "core/pxdefs.h"

class TPxDibBitmap {
 public:
  // Allocates width x height at 1 or 24 bits; other bit counts leave it empty.
  void Allocate(int32_t width, int32_t height, int32_t bits);
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  int32_t BitCount() const { return bits_; }
  int32_t RowLength() const { return rowLength_; }
  TPixelFormat PixelFormat() const { return bits_ == 1 ? px1bit : bits_ == 24 ? px24bgr : pxNone; }
  uint8_t* Row(int32_t row) { return bits_data_.data() + static_cast<size_t>(rowLength_) * (height_ - 1 - row); }
  // Fills a 24-bit raster with a platform colour (0x00BBGGRR).
  void Fill(TColor color);

 private:
  int32_t width_ = 0, height_ = 0, bits_ = 0, rowLength_ = 0;
  std::vector<uint8_t> bits_data_;
};
