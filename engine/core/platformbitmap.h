// A small device-independent bitmap of 1, 8 or 24 bits per pixel with
// addressable rows: the bitmap object a TPxBitmap can wrap or own.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/pxdefs.h"

class TPxPlatformBitmap {
 public:
  TPxPlatformBitmap() = default;
  TPxPlatformBitmap(int32_t width, int32_t height, int32_t bits) { SetFormat(width, height, bits); }

  // Gives the bitmap a size and bit count (1, 8 or 24; others are refused
  // with false). Pixels become zero; the palette is kept.
  bool SetFormat(int32_t width, int32_t height, int32_t bits);
  // Changes the size keeping the top-left content.
  void Resize(int32_t width, int32_t height);

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  int32_t Bits() const { return bits_; }
  int32_t RowLength() const { return rowLength_; }
  uint8_t* ScanLine(int32_t row) { return pixels_.data() + static_cast<size_t>(rowLength_) * row; }
  const uint8_t* ScanLine(int32_t row) const { return pixels_.data() + static_cast<size_t>(rowLength_) * row; }

  // For 1- and 8-bit bitmaps: the palette and its used entries. A 1-bit
  // bitmap whose palette is black, white is monochrome.
  std::array<TColorRec, 256> Palette{};
  int32_t PaletteCount = 0;
  bool Monochrome() const;

 private:
  int32_t width_ = 0, height_ = 0, bits_ = 24, rowLength_ = 0;
  std::vector<uint8_t> pixels_;
};
