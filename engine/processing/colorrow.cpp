/*
 * Converts pixel rows between colour, CMYK and Lab through a replaceable process-wide function
 * pointer. The pointer starts as ConvertColorRow, which picks the row loop for the given pair of
 * spaces.
 */
#include "processing/colorrow.h"

#include <algorithm>
#include <atomic>

#include "core/pxdefs.h"
#include "processing/cielab.h"

namespace {
std::atomic<TConvertColorRowProc> g_convertColorRow{&ConvertColorRow};
}  // namespace

TConvertColorRowProc ConvertColorRowProc() { return g_convertColorRow.load(std::memory_order_acquire); }
// Release here pairs with the acquire load above: a thread that gets proc also sees what was
// written before it was set.
void SetConvertColorRowProc(TConvertColorRowProc proc) { g_convertColorRow.store(proc, std::memory_order_release); }

void ColorToCmykRow(const uint8_t* bgr, uint8_t* cmyk, int32_t count) {
  for (int32_t i = 0; i < count; ++i, bgr += 3, cmyk += 4) {
    unsigned b = bgr[0], g = bgr[1], r = bgr[2];
    unsigned k = std::max({r, g, b});
    // Black would divide by zero; it becomes 0, 0, 0, 1, which CmykToColorRow turns back into
    // black.
    if (k == 0) k = 1;
    // Scales the largest component to 255, truncating: 100 with k = 200 gives 127, which converts
    // back to 99.
    cmyk[0] = static_cast<uint8_t>(r * 255 / k);
    cmyk[1] = static_cast<uint8_t>(g * 255 / k);
    cmyk[2] = static_cast<uint8_t>(b * 255 / k);
    cmyk[3] = static_cast<uint8_t>(k);
  }
}

void CmykToColorRow(const uint8_t* cmyk, uint8_t* bgr, int32_t count) {
  for (int32_t i = 0; i < count; ++i, bgr += 3, cmyk += 4) {
    unsigned k = cmyk[3];
    bgr[0] = static_cast<uint8_t>(cmyk[2] * k / 255);
    bgr[1] = static_cast<uint8_t>(cmyk[1] * k / 255);
    bgr[2] = static_cast<uint8_t>(cmyk[0] * k / 255);
  }
}

// Any other pair, equal spaces included, leaves dst untouched.
void ConvertColorRow(const void* src, int srcSpace, void* dst, int32_t count, int dstSpace) {
  auto* in = static_cast<const uint8_t*>(src);
  auto* out = static_cast<uint8_t*>(dst);
  if (srcSpace == csColor && dstSpace == csCMYK) {
    ColorToCmykRow(in, out, count);
  } else if (srcSpace == csCMYK && dstSpace == csColor) {
    CmykToColorRow(in, out, count);
  } else if (srcSpace == csColor && dstSpace == csLab) {
    auto* colors = static_cast<const TColorRec*>(src);
    auto* labs = static_cast<TLabRec*>(dst);
    for (int32_t i = 0; i < count; ++i) labs[i] = ColorToLab(colors[i]);
  } else if (srcSpace == csLab && dstSpace == csColor) {
    auto* labs = static_cast<const TLabRec*>(src);
    auto* colors = static_cast<TColorRec*>(dst);
    for (int32_t i = 0; i < count; ++i) colors[i] = LabToColor(labs[i]);
  }
}
