/*
 * Gives pixel sizes, converts between colour byte orders and keeps one process-wide default
 * resolution.
 */
#include "core/pxdefs.h"

#include <atomic>

int BitsPerPixel(TPixelFormat fmt) {
  switch (fmt) {
    case px1bit: return 1;
    case px8pal:
    case px8grey: return 8;
    case px16grey: return 16;
    case px24bgr: return 24;
    case px32f: return 32;
    default: return 0;
  }
}

TColorRec MakeRGB(uint8_t red, uint8_t green, uint8_t blue) { return TColorRec{blue, green, red}; }

// Pure red 0x00FF0000 gives 21 * 255 / 100 = 53, the fraction dropped.
int GrayLevelOf(uint32_t rgb) {
  return GrayLevel((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// Green and the top byte stay in place: 0x00112233 becomes 0x00332211.
uint32_t RGBToColor(uint32_t value) {
  return (value & 0xFF00FF00u) | ((value >> 16) & 0xFF) | ((value & 0xFF) << 16);
}

void SwapRedBlue(void* records, size_t count) {
  auto* p = static_cast<uint8_t*>(records);
  for (size_t i = 0; i < count; ++i, p += 3) {
    uint8_t t = p[0];
    p[0] = p[2];
    p[2] = t;
  }
}

namespace {
// Relaxed order is enough because no other data is published through this number.
std::atomic<int> g_defaultResolution{96};
}

int DefaultResolution() { return g_defaultResolution.load(std::memory_order_relaxed); }
void SetDefaultResolution(int dpi) { g_defaultResolution.store(dpi, std::memory_order_relaxed); }
