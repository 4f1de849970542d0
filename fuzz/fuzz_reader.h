// The shared body of the raster reader fuzz targets: one read of the bytes
// in full or parameters-only mode, then every row the buffer hands out
// touched from end to end (and every mask row).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/ioparams.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxmask.h"
#include "core/pxstream.h"
#include "fuzz_budget.h"

template <typename Read>
void FuzzReadOnce(const uint8_t* data, size_t size, bool paramsOnly, Read read) {
  FuzzDecodeScope budget(size);
  TPxMemoryStream stream(data, size);
  TPxBitmap buffer;
  buffer.SetLocation(pxInMemory);
  TIOParams params;
  std::unique_ptr<TPxMask> mask;
  bool aborted = false;
  std::string message;
  TProgressRec progress;
  progress.aborted = &aborted;
  progress.message = &message;
  read(stream, buffer, params, mask, paramsOnly, progress);
  uint32_t sum = 0;
  for (int32_t y = 0; y < buffer.Height() && buffer.HasPixels(); ++y) {
    const uint8_t* row = buffer.RowPointer(y);
    sum += row[0] + row[buffer.RowLength() - 1];
  }
  for (int32_t y = 0; mask && y < mask->Height && mask->RowLength > 0; ++y) {
    const uint8_t* row = mask->MaskRow(y);
    sum += row[0] + row[mask->RowLength - 1];
  }
  volatile uint32_t sink = sum;
  (void)sink;
}
