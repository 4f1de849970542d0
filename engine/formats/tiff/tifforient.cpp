/*
 * Turns a page's pixels first, then its 8-bit mask from a temporary copy, since the mask is
 * reallocated to its new size before its rows are refilled.
 */
#include "formats/tiff/tifforient.h"

#include <cstring>

#include "core/decodebudget.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxmask.h"
#include "processing/orient.h"

void OrientTiffPage(TPxBitmap& buffer, TPxMask* mask, int32_t orientation, TProgressRec& progress) {
  if (orientation < 2 || orientation > 8) return;
  const int32_t w = buffer.Width(), h = buffer.Height();
  if (!OrientPixels(buffer, orientation, progress)) return;
  // w and h date from before the turn, so the mask is matched against the unturned size.
  if (!mask || mask->Width != w || mask->Height != h || mask->Bits != 8) return;
  const bool swap = OrientationSwapsSides(orientation);
  const int32_t tw = swap ? h : w, th = swap ? w : h;
  const size_t maskRow = static_cast<size_t>(mask->RowLength);
  TPxScratch<uint8_t> stored;
  if (!stored.Allocate(PxCheckedBytes(static_cast<int64_t>(maskRow), h), progress, "turning the alpha mask")) return;
  for (int32_t y = 0; y < h; ++y) std::memcpy(stored.data() + maskRow * y, mask->MaskRow(y), maskRow);
  // Only growth is charged: with 8-byte stored rows, 5 x 2 turned to 2 x 5 goes from 16 to 20
  // bytes, so 4.
  const int64_t maskGrowth = (int64_t{tw} + 3) / 4 * 4 * th - static_cast<int64_t>(maskRow) * h;
  if (maskGrowth > 0 && !TakeDecodeMemory(maskGrowth, progress, "the turned alpha mask")) return;
  const bool full = mask->IsFull;
  mask->AllocateMask(tw, th, 8);
  for (int32_t y = 0; y < th; ++y) FillOrientedRow(mask->MaskRow(y), y, tw, stored.data(), maskRow, 8, orientation, w, h);
  mask->IsFull = full;
}
