/*
 * Keeps all rows in one zero-filled vector that SetFormat reassigns on each change of shape, so
 * ScanLine pointers taken earlier must be fetched again.
 */
#include "core/platformbitmap.h"

#include <algorithm>
#include <cstring>

bool TPxPlatformBitmap::SetFormat(int32_t width, int32_t height, int32_t bits) {
  if (bits != 1 && bits != 8 && bits != 24) return false;
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  bits_ = bits;
  rowLength_ = RowBytes(width_, bits_);
  pixels_.assign(static_cast<size_t>(rowLength_) * height_, 0);
  if (bits == 1 && PaletteCount == 0) {
    Palette[0] = TColorRec{0, 0, 0};
    Palette[1] = TColorRec{255, 255, 255};
    PaletteCount = 2;
  }
  return true;
}

void TPxPlatformBitmap::Resize(int32_t width, int32_t height) {
  // SetFormat zeroes the pixels, so the content is copied back from this duplicate, limited to the
  // smaller row count and row length.
  TPxPlatformBitmap old = *this;
  SetFormat(width, height, bits_);
  int32_t rows = std::min(height_, old.height_);
  int32_t bytes = std::min(rowLength_, old.rowLength_);
  for (int32_t r = 0; r < rows; ++r) std::memcpy(ScanLine(r), old.ScanLine(r), bytes);
}

bool TPxPlatformBitmap::Monochrome() const {
  return bits_ == 1 && PaletteCount == 2 && Palette[0] == TColorRec{0, 0, 0} &&
         Palette[1] == TColorRec{255, 255, 255};
}
