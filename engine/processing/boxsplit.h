// The box-split palette builder: a 32 x 32 x 32 histogram of the image's
// colours (top 5 bits per channel) is cut into boxes, always splitting the
// box with the largest colour variance where the two halves have the least
// variance. Used for palettes of fewer than 128 colours.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/pxbitmap.h"

class TBoxSplitQuantizer {
 public:
  // Builds at most colors boxes (1..256) from a px24bgr buffer with at least
  // one pixel and writes palette entries 0 .. BoxCount()-1.
  TBoxSplitQuantizer(TPxBitmap& buffer, int32_t colors, TColorRec* palette);

  int32_t BoxCount() const { return static_cast<int32_t>(boxes_.size()); }
  int MapColor(uint8_t r, uint8_t g, uint8_t b) const { return inverse_[CellOf(r >> 3, g >> 3, b >> 3)]; }

  static int CellOf(int r5, int g5, int b5) { return (r5 * 32 + g5) * 32 + b5; }

 private:
  // Channels are numbered red 0, green 1, blue 2; values in 5-bit units.
  struct Box {
    double error = 0.0;
    double mean[3] = {0.0, 0.0, 0.0};
    int64_t count = 0;
    int64_t hist[3][32] = {};
    int32_t lower[3] = {0, 0, 0};
    int32_t upper[3] = {32, 32, 32};
  };
  struct Split {
    Box left, right;
  };

  void ComputeStats(Box& box) const;
  void CountMarginals(Box& box) const;
  static void Narrow(Box& box);
  bool SplitAxis(const Box& box, int axis, Split& parts) const;
  bool SplitBox(int index);
  void BuildInverseMap();

  std::vector<int32_t> histogram_;  // 32768 cells
  std::vector<Box> boxes_;
  std::array<uint8_t, 32768> inverse_{};
  int64_t pixels_ = 0;
};
