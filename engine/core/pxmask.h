// TPxMask: a 1-bit or 8-bit plane that carries transparency between a
// codec and a buffer's alpha plane. Rows are stored bottom-up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/pixelblock.h"

struct TProgressRec;

class TPxMask {
 public:
  TPxMask() = default;
  TPxMask(const TPxMask&) = delete;
  TPxMask& operator=(const TPxMask&) = delete;

  int32_t Width = 0, Height = 0;
  int32_t Bits = 0;       // 1 or 8
  int32_t RowLength = 0;  // RowBytes(Width, Bits)
  // Bounding box of set pixels; empty is left = top = INT32_MAX, right = bottom = 0.
  int32_t BoxLeft = 2147483647, BoxTop = 2147483647, BoxRight = 0, BoxBottom = 0;
  bool IsFull = false;

  void AllocateMask(int32_t width, int32_t height, int32_t bits);
  // AllocateMask for a decoder: the plane is charged to the current decode
  // budget, and held there until the decode ends (the mask outlives the
  // reader, which hands it to the dispatcher). A size that overflows or
  // does not fit fails pr with a message naming what and allocates nothing.
  bool AllocateForDecode(int32_t width, int32_t height, int32_t bits, TProgressRec& pr,
                         const char* what = "the transparency mask");
  uint8_t* MaskRow(int32_t row);
  const uint8_t* MaskRow(int32_t row) const;
  void FillMask(uint8_t value);
  void SetMaskPixel(int32_t x, int32_t y, int32_t value);
  int32_t GetMaskPixel(int32_t x, int32_t y) const;

 private:
  // Large masks live in a block the system can back with huge pages: a
  // 12-megapixel mask then costs a few page faults, not thousands.
  TPxByteArray data_;
};
