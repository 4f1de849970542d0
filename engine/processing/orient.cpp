#include "processing/orient.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "core/decodebudget.h"
#include "core/progress.h"
#include "core/pxbitmap.h"

bool OrientationSwapsSides(int32_t orientation) { return orientation >= 5 && orientation <= 8; }

TPxSourcePixel OrientedSource(int32_t orientation, int32_t x, int32_t y, int32_t w, int32_t h) {
  switch (orientation) {
    case 2: return {w - 1 - x, y};              // mirrored left to right
    case 3: return {w - 1 - x, h - 1 - y};      // half turn
    case 4: return {x, h - 1 - y};              // mirrored top to bottom
    case 5: return {y, x};                      // transpose
    case 6: return {y, h - 1 - x};              // quarter turn clockwise
    case 7: return {w - 1 - y, h - 1 - x};      // transverse
    case 8: return {w - 1 - y, x};              // quarter turn counter-clockwise
    default: return {x, y};
  }
}

void FillOrientedRow(uint8_t* row, int32_t y, int32_t tw, const uint8_t* stored, size_t rowLength, int32_t bits,
                     int32_t orientation, int32_t w, int32_t h) {
  // Along a turned row the source moves by a fixed step (a pixel, or a
  // row up or down): found once per row instead of once per pixel.
  const TPxSourcePixel first = OrientedSource(orientation, 0, y, w, h);
  const TPxSourcePixel next = OrientedSource(orientation, 1, y, w, h);
  const ptrdiff_t dx = next.x - first.x, dy = next.y - first.y;
  const ptrdiff_t line = static_cast<ptrdiff_t>(rowLength);
  if (bits == 1) {
    std::memset(row, 0, static_cast<size_t>((tw + 7) / 8));
    ptrdiff_t sx = first.x, sy = first.y;
    for (int32_t x = 0; x < tw; ++x, sx += dx, sy += dy) {
      if ((stored[sy * line + (sx >> 3)] >> (7 - (sx & 7))) & 1) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
    return;
  }
  const ptrdiff_t bytes = bits / 8;
  const ptrdiff_t step = dx * bytes + dy * line;
  ptrdiff_t at = first.y * line + first.x * bytes;
  switch (bytes) {
    case 1:
      for (int32_t x = 0; x < tw; ++x, at += step) row[x] = stored[at];
      break;
    case 3:
      for (int32_t x = 0; x < tw; ++x, at += step) {
        row[3 * x] = stored[at];
        row[3 * x + 1] = stored[at + 1];
        row[3 * x + 2] = stored[at + 2];
      }
      break;
    default:
      for (int32_t x = 0; x < tw; ++x, at += step) std::memcpy(row + bytes * x, stored + at, static_cast<size_t>(bytes));
      break;
  }
}

bool OrientPixels(TPxBitmap& buffer, int32_t orientation, TProgressRec& progress) {
  if (orientation < 2 || orientation > 8 || !buffer.HasPixels()) return true;
  const TPixelFormat fmt = buffer.PixelFormat();
  const int32_t bits = buffer.BitCount();
  if (bits != 1 && bits % 8 != 0) return true;
  const int32_t w = buffer.Width(), h = buffer.Height();
  const bool swap = OrientationSwapsSides(orientation);
  const int32_t tw = swap ? h : w, th = swap ? w : h;
  // One copy of the stored rows; the buffer is then refilled from it in
  // the new orientation.
  const size_t rowLength = static_cast<size_t>(buffer.RowLength());
  TPxScratch<uint8_t> stored;
  if (!stored.Allocate(PxCheckedBytes(static_cast<int64_t>(rowLength), h), progress, "turning the picture"))
    return false;
  for (int32_t y = 0; y < h; ++y) buffer.ReadRow(y, stored.data() + rowLength * static_cast<size_t>(y));
  std::vector<TColorRec> palette;
  if (buffer.Palette()) palette.assign(buffer.Palette(), buffer.Palette() + buffer.PaletteSize());
  const bool full = buffer.IsFull;
  // Turned rows are padded differently: a thin picture can grow many times
  // over. The growth is charged like the buffer itself, and a buffer it
  // does not fit goes to a temporary file.
  const int64_t growth = (int64_t{tw} * bits + 31) / 32 * 4 * th - static_cast<int64_t>(rowLength) * h;
  bool toFile = buffer.Location() == pxTempFile;
  if (!toFile && growth > 0 && CurrentDecodeBudget()) toFile = !CurrentDecodeBudget()->Take(growth);
  buffer.AllocateImage(tw, th, fmt, toFile);
  if (!buffer.StorageError().empty()) {
    progress.Fail(buffer.StorageError());
    return false;
  }
  if (!palette.empty() && buffer.Palette()) {
    const size_t entries = std::min(palette.size(), static_cast<size_t>(buffer.PaletteSize()));
    std::memcpy(buffer.Palette(), palette.data(), entries * sizeof(TColorRec));
  }
  buffer.IsFull = full;
  for (int32_t y = 0; y < th; ++y)
    FillOrientedRow(buffer.RowPointer(y), y, tw, stored.data(), rowLength, bits, orientation, w, h);
  buffer.FlushRows();
  if (!buffer.StorageError().empty()) {
    progress.Fail(buffer.StorageError());
    return false;
  }
  return true;
}

bool OrientImage(TPxBitmap& buffer, int32_t orientation, TProgressRec& progress) {
  if (orientation < 2 || orientation > 8 || !buffer.HasPixels()) return true;
  // The alpha plane goes with the pixels; the buffer's new allocation
  // would drop it, so it is turned in a copy first.
  std::unique_ptr<TPxBitmap> alpha;
  if (buffer.HasAlphaPlane()) {
    TPxBitmap& plane = *buffer.AlphaPlane();
    alpha = std::make_unique<TPxBitmap>();
    alpha->MemoryThreshold = plane.MemoryThreshold;
    alpha->SetLocation(plane.Location());
    alpha->CopyFrom(plane);
    if (!OrientPixels(*alpha, orientation, progress)) return false;
  }
  if (!OrientPixels(buffer, orientation, progress)) return false;
  if (alpha) {
    TPxBitmap& plane = *buffer.AlphaPlane();
    plane.CopyFrom(*alpha);
    plane.IsFull = alpha->IsFull;
    if (!plane.StorageError().empty()) {
      progress.Fail(plane.StorageError());
      return false;
    }
  }
  return true;
}
