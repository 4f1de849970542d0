// libFuzzer target: the TIFF reader on arbitrary bytes, for the first and
// second page, in parameters-only mode and with automatic orientation.
// Every row and mask row it hands back must be addressable end to end.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/ioparams.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxmask.h"
#include "core/pxstream.h"
#include "formats/enginestartup.h"
#include "core/imagelimits.h"
#include "formats/tiff/tiffcodec.h"

namespace {

void ReadOnce(const uint8_t* data, size_t size, int page, bool paramsOnly, bool orient) {
  TPxMemoryStream stream(data, size);
  TPxBitmap buffer;
  buffer.SetLocation(pxInMemory);
  TIOParams params;
  params.TiffPageIndex = page;
  params.TiffAutoOrient = orient;
  bool aborted = false;
  std::string message;
  TProgressRec progress;
  progress.aborted = &aborted;
  progress.message = &message;
  std::unique_ptr<TPxMask> mask;
  int32_t pages = 0;
  LoadTiffFromStream(buffer, stream, pages, false, false, true, mask, paramsOnly, progress, params);
  uint32_t sum = 0;
  for (int32_t y = 0; y < buffer.Height() && buffer.HasPixels(); ++y) {
    const uint8_t* row = buffer.RowPointer(y);
    sum += row[0] + row[buffer.RowLength() - 1];
    if (mask && mask->Height == buffer.Height() && mask->Width > 0)
      sum += mask->MaskRow(y)[0] + mask->MaskRow(y)[mask->RowLength - 1];
  }
  volatile uint32_t sink = sum;
  (void)sink;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartImageEngine();
  SetPxMaxImagePixels(int64_t{1} << 24);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadOnce(data, size, 0, false, size % 2 == 1);
  ReadOnce(data, size, 1, false, false);
  ReadOnce(data, size, 0, true, false);
  return 0;
}
