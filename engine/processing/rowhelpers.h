// Small helpers shared by the row loops of the processing operations:
// narrowing a buffer's RowAccess for a pass, per-row progress, and the
// rounding rule of the engine (halves to the even neighbour).
#pragma once

#include <cmath>
#include <cstdint>

#include "core/progress.h"
#include "core/pxbitmap.h"

// Sets a buffer's RowAccess for the life of a pass and restores it after
// writing back the row windows. Read-only passes skip the write-back of a
// temporary-file row store, write-only passes skip the read.
class TRowAccessScope {
 public:
  TRowAccessScope(TPxBitmap& buffer, uint8_t access) : buffer_(buffer), saved_(buffer.RowAccess) {
    buffer_.FlushRows();
    buffer_.RowAccess = access;
  }
  ~TRowAccessScope() {
    buffer_.FlushRows();
    buffer_.RowAccess = saved_;
  }
  TRowAccessScope(const TRowAccessScope&) = delete;
  TRowAccessScope& operator=(const TRowAccessScope&) = delete;

 private:
  TPxBitmap& buffer_;
  uint8_t saved_;
};

// Calls a progress event with done x 100 / divisor, truncated toward zero.
inline void NotifyRowProgress(const TProgressEvent& event, void* sender, int32_t done, double divisor) {
  if (event) event(sender, static_cast<int>(done * 100.0 / divisor));
}

// Nearest integer, halves to the even neighbour.
inline int RoundHalfEven(double value) {
  double lower = std::floor(value);
  double frac = value - lower;
  if (frac > 0.5 || (frac == 0.5 && std::fmod(lower, 2.0) != 0.0)) lower += 1.0;
  return static_cast<int>(lower);
}
