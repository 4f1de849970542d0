/*
 * Stores a mask plane and tracks the box around the pixels set in it. Allocation comes first,
 * because it sets the row length and height from which every row address is computed. Single-pixel
 * writes then widen the box, which starts again only with the next allocation.
 */
#include "core/pxmask.h"

#include <algorithm>
#include <cstring>

#include "core/decodebudget.h"
#include "core/pxdefs.h"

void TPxMask::AllocateMask(int32_t width, int32_t height, int32_t bits) {
  Width = std::max(width, 0);
  Height = std::max(height, 0);
  Bits = bits == 1 ? 1 : 8;
  RowLength = RowBytes(Width, Bits);
  data_.resize(static_cast<size_t>(RowLength) * Height);
  // Inverted limits let the first set pixel replace all four through min and max.
  BoxLeft = BoxTop = 2147483647;
  BoxRight = BoxBottom = 0;
  IsFull = false;
}

bool TPxMask::AllocateForDecode(int32_t width, int32_t height, int32_t bits, TProgressRec& pr, const char* what) {
  // Uses the same clamping as AllocateMask, so the bytes charged match the bytes allocated.
  const int64_t bytes = PxPlaneBytes(PxRowBytes(std::max(width, 0), bits == 1 ? 1 : 8), std::max(height, 0));
  if (!TakeDecodeMemory(bytes, pr, what)) return false;
  AllocateMask(width, height, bits);
  return true;
}

uint8_t* TPxMask::MaskRow(int32_t row) {
  // With Height 3 and RowLength 4, row 0 starts at byte 8 and row 2 at byte 0.
  return data_.data() + static_cast<size_t>(RowLength) * (Height - 1 - row);
}

const uint8_t* TPxMask::MaskRow(int32_t row) const {
  return data_.data() + static_cast<size_t>(RowLength) * (Height - 1 - row);
}

void TPxMask::FillMask(uint8_t value) {
  // The value is a raw byte: in a 1-bit mask it covers eight pixels, so all set is 0xFF, not 1.
  std::memset(data_.data(), value, data_.size());
  IsFull = Bits == 1 ? value == 0xFF : value == 255;
}

void TPxMask::SetMaskPixel(int32_t x, int32_t y, int32_t value) {
  if (x < 0 || y < 0 || x >= Width || y >= Height) return;
  uint8_t* row = MaskRow(y);
  if (Bits == 1) {
    // For x = 10 this is bit 0x20 of byte 1.
    uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
    if (value) row[x >> 3] |= bit; else row[x >> 3] &= static_cast<uint8_t>(~bit);
  } else {
    row[x] = static_cast<uint8_t>(value);
    if (value < 255) IsFull = false;
  }
  if (value) {
    BoxLeft = std::min(BoxLeft, x);
    BoxTop = std::min(BoxTop, y);
    BoxRight = std::max(BoxRight, x);
    BoxBottom = std::max(BoxBottom, y);
  }
}

int32_t TPxMask::GetMaskPixel(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= Width || y >= Height) return 0;
  const uint8_t* row = MaskRow(y);
  if (Bits == 1) return (row[x >> 3] >> (7 - (x & 7))) & 1;
  return row[x];
}
