#include "formats/tiff/tifforient.h"

#include <cstring>

#include "core/decodebudget.h"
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

}  // namespace

void OrientTiffPage(TPxBitmap& buffer, TPxMask* mask, int32_t orientation, TProgressRec& progress) {
  if (orientation < 2 || orientation > 8) return;
  const TPixelFormat fmt = buffer.PixelFormat();
  if (fmt != px1bit && fmt != px24bgr) return;
  const int32_t w = buffer.Width(), h = buffer.Height();
  const bool swap = orientation >= 5;
  const int32_t tw = swap ? h : w, th = swap ? w : h;
  // One copy of the stored rows, charged to the decode; the buffer is then
  // refilled from it in the new orientation.
  const size_t rowLength = static_cast<size_t>(buffer.RowLength());
  TPxScratch<uint8_t> stored;
  if (!stored.Allocate(PxCheckedBytes(static_cast<int64_t>(rowLength), h), progress, "turning the picture")) return;
  for (int32_t y = 0; y < h; ++y) buffer.ReadRow(y, stored.data() + rowLength * static_cast<size_t>(y));
  // Turned rows are padded differently: a thin picture can grow many times
  // over. The growth is charged like the buffer itself, and a buffer it
  // does not fit goes to a temporary file.
  const int64_t bits = fmt == px24bgr ? 24 : 1;
  const int64_t growth = (int64_t{tw} * bits + 31) / 32 * 4 * th - static_cast<int64_t>(rowLength) * h;
  bool toFile = buffer.Location() == pxTempFile;
  if (!toFile && growth > 0 && CurrentDecodeBudget()) toFile = !CurrentDecodeBudget()->Take(growth);
  buffer.AllocateImage(tw, th, fmt, toFile);
  if (!buffer.StorageError().empty()) return progress.Fail(buffer.StorageError());
  for (int32_t y = 0; y < th; ++y) {
    uint8_t* row = buffer.RowPointer(y);
    if (fmt == px24bgr) {
      for (int32_t x = 0; x < tw; ++x) {
        const Source s = From(orientation, x, y, w, h);
        std::memcpy(row + 3 * static_cast<size_t>(x), stored.data() + rowLength * s.y + 3 * static_cast<size_t>(s.x), 3);
      }
    } else {
      std::memset(row, 0, static_cast<size_t>((tw + 7) / 8));
      for (int32_t x = 0; x < tw; ++x) {
        const Source s = From(orientation, x, y, w, h);
        if ((stored[rowLength * s.y + (s.x >> 3)] >> (7 - (s.x & 7))) & 1) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
    }
  }
  if (mask && mask->Width == w && mask->Height == h && mask->Bits == 8) {
    const size_t maskRow = static_cast<size_t>(mask->RowLength);
    if (!stored.Allocate(PxCheckedBytes(static_cast<int64_t>(maskRow), h), progress, "turning the alpha mask")) return;
    for (int32_t y = 0; y < h; ++y) std::memcpy(stored.data() + maskRow * y, mask->MaskRow(y), maskRow);
    const int64_t maskGrowth = (int64_t{tw} + 3) / 4 * 4 * th - static_cast<int64_t>(maskRow) * h;
    if (maskGrowth > 0 && !TakeDecodeMemory(maskGrowth, progress, "the turned alpha mask")) return;
    const bool full = mask->IsFull;
    mask->AllocateMask(tw, th, 8);
    for (int32_t y = 0; y < th; ++y) {
      uint8_t* row = mask->MaskRow(y);
      for (int32_t x = 0; x < tw; ++x) {
        const Source s = From(orientation, x, y, w, h);
        row[x] = stored[maskRow * s.y + static_cast<size_t>(s.x)];
      }
    }
    mask->IsFull = full;
  }
}
