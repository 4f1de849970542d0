// A deterministic photograph-like test picture for the benchmarks: smooth
// colour gradients and waves in every channel with fine pixel noise, so that
// it has hundreds of thousands of distinct colours like a real photograph.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/pxbitmap.h"

inline void PaintTestPicture(TPxBitmap& picture, int32_t width, int32_t height) {
  picture.AllocateImage(width, height, px24bgr);
  // Per-channel waves along x, along y and along the diagonal.
  std::vector<float> alongX(3 * static_cast<size_t>(width)), alongY(3 * static_cast<size_t>(height)),
      diagonal(3 * static_cast<size_t>(width + height));
  for (int c = 0; c < 3; ++c) {
    for (int32_t x = 0; x < width; ++x) alongX[3 * x + c] = 70.0f * std::sin(x * (0.0013f + 0.0007f * c) + 1.1f * c);
    for (int32_t y = 0; y < height; ++y) alongY[3 * y + c] = 60.0f * std::cos(y * (0.0017f - 0.0004f * c) + 0.7f * c);
    for (int32_t d = 0; d < width + height; ++d) diagonal[3 * d + c] = 30.0f * std::sin(d * (0.009f + 0.002f * c));
  }
  uint32_t noise = 2463534242u;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* p = picture.RowPointer(y);
    for (int32_t x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        float v = 128.0f + alongX[3 * x + c] + alongY[3 * y + c] + diagonal[3 * (x + y) + c] +
                  static_cast<float>(static_cast<int>(noise % 17) - 8);
        // Channel 0 of a pixel is blue; the waves are numbered red, green, blue.
        p[3 * x + (2 - c)] = static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
      }
    }
  }
  picture.FlushRows();
}
