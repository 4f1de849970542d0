#include "formats/tiff/tifforient.h"

#include <cstring>
#include <vector>

#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxmask.h"

namespace {

// Where destination pixel (x, y) of a w' x h' result comes from in a
// w x h source, for each orientation.
struct Source {
  int32_t x, y;
};
Source From(int32_t orientation, int32_t x, int32_t y, int32_t w, int32_t h) {
  switch (orientation) {
    case 2: return {w - 1 - x, y};
    case 3: return {w - 1 - x, h - 1 - y};
    case 4: return {x, h - 1 - y};
    case 5: return {y, x};                      // transpose
    case 6: return {y, h - 1 - x};              // 90 degrees clockwise
    case 7: return {w - 1 - y, h - 1 - x};      // transverse
    case 8: return {w - 1 - y, x};              // 90 degrees counter-clockwise
    default: return {x, y};
  }
}

// A plane of whole-byte pixels (3 for colour, 1 for bilevel and masks).
struct Plane {
  int32_t w = 0, h = 0, bpp = 1;
  std::vector<uint8_t> px;
  uint8_t* At(int32_t x, int32_t y) { return px.data() + (static_cast<size_t>(y) * w + x) * bpp; }
};

Plane Turn(Plane& src, int32_t orientation) {
  const bool swap = orientation >= 5;
  Plane dst;
  dst.w = swap ? src.h : src.w;
  dst.h = swap ? src.w : src.h;
  dst.bpp = src.bpp;
  dst.px.resize(src.px.size());
  for (int32_t y = 0; y < dst.h; ++y)
    for (int32_t x = 0; x < dst.w; ++x) {
      const Source s = From(orientation, x, y, src.w, src.h);
      std::memcpy(dst.At(x, y), src.At(s.x, s.y), static_cast<size_t>(src.bpp));
    }
  return dst;
}

}  // namespace

void OrientTiffPage(TPxBitmap& buffer, TPxMask* mask, int32_t orientation, TProgressRec& progress) {
  if (orientation < 2 || orientation > 8) return;
  const TPixelFormat fmt = buffer.PixelFormat();
  if (fmt != px1bit && fmt != px24bgr) return;
  Plane p;
  p.w = buffer.Width();
  p.h = buffer.Height();
  p.bpp = fmt == px24bgr ? 3 : 1;
  p.px.resize(static_cast<size_t>(p.w) * p.h * p.bpp);
  for (int32_t y = 0; y < p.h; ++y) {
    const uint8_t* row = buffer.RowPointer(y);
    if (fmt == px24bgr) {
      std::memcpy(p.At(0, y), row, static_cast<size_t>(p.w) * 3);
    } else {
      for (int32_t x = 0; x < p.w; ++x) *p.At(x, y) = (row[x >> 3] >> (7 - (x & 7))) & 1;
    }
  }
  const Plane t = Turn(p, orientation);
  buffer.AllocateImage(t.w, t.h, fmt);
  if (!buffer.StorageError().empty()) return progress.Fail(buffer.StorageError());
  for (int32_t y = 0; y < t.h; ++y) {
    uint8_t* row = buffer.RowPointer(y);
    const uint8_t* in = t.px.data() + static_cast<size_t>(y) * t.w * t.bpp;
    if (fmt == px24bgr) {
      std::memcpy(row, in, static_cast<size_t>(t.w) * 3);
    } else {
      std::memset(row, 0, static_cast<size_t>((t.w + 7) / 8));
      for (int32_t x = 0; x < t.w; ++x)
        if (in[x]) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
  }
  if (mask && mask->Width == p.w && mask->Height == p.h && mask->Bits == 8) {
    Plane m;
    m.w = p.w;
    m.h = p.h;
    m.px.resize(static_cast<size_t>(p.w) * p.h);
    for (int32_t y = 0; y < p.h; ++y) std::memcpy(m.At(0, y), mask->MaskRow(y), static_cast<size_t>(p.w));
    const Plane tm = Turn(m, orientation);
    const bool full = mask->IsFull;
    mask->AllocateMask(tm.w, tm.h, 8);
    for (int32_t y = 0; y < tm.h; ++y)
      std::memcpy(mask->MaskRow(y), tm.px.data() + static_cast<size_t>(y) * tm.w, static_cast<size_t>(tm.w));
    mask->IsFull = full;
  }
}
